; Register loop: ADD, INC and SOB on registers only.
; 1 + 2000 * (1 + 50000 * 3 + 1) + 1 = 300004002 instructions, HALT included.
        . = 1000
start:  mov     #2000., r3
outer:  mov     #50000., r0
1$:     add     r1, r2
        inc     r1
        sob     r0, 1$
        sob     r3, outer
        halt
        .end    start
