; Memory mix: block copy with MOV (R1)+,(R2)+, CMP and BNE, byte operations,
; JSR and RTS, MUL and DIV, absolute addressing.
        . = 1000
start:  mov     #157000, sp
        mov     #20., r4                ; 20 x 65000 rounds
outer:  mov     #65000., r5
round:  mov     #src, r1                ; copy 64 words
        mov     #dst, r2
1$:     mov     (r1)+, (r2)+
        cmp     r1, #src+128.
        bne     1$
        mov     #bytes, r1              ; 16 byte operations
        mov     #8., r0
2$:     movb    (r1)+, r3
        incb    -1(r1)
        sob     r0, 2$
        jsr     pc, arith
        inc     @#counter
        sob     r5, round
        sob     r4, outer
        halt

arith:  mov     @#counter, r1           ; r0:r1 = counter * 7
        mul     #7., r1
        mov     r1, r3                  ; keep the product
        clr     r0
        div     #13., r0                ; quotient r0, remainder r1
        add     r1, @#sum
        rts     pc

counter: .word  0
sum:    .word   0
src:    .blkw   64.
dst:    .blkw   64.
bytes:  .blkb   8.
        .end    start
