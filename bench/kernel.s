; Slow paths, as an operating system takes them: EMT and TRAP into handlers
; that return with RTI, JSR and RTS, byte moves, MUL and DIV, the line
; clock's interrupt at 60 Hz, and a one-sector disk read every 4096 rounds.
; 32 instructions a round, 2290 x 4096 rounds, plus the clock's handler.
        . = 1000
start:  mov     #157000, sp
        mov     #emth, @#30             ; vectors, handlers at priority 7
        mov     #340, @#32
        mov     #traph, @#34
        mov     #340, @#36
        mov     #clkh, @#100
        mov     #340, @#102
        mtps    #0
        mov     #100, @#177546          ; line clock interrupts on
        mov     #2290., r4
outer:  mov     #4096., r5
round:  emt     1
        trap    2
        mov     #text, r0
        jsr     pc, copy
        mov     r5, r1
        mul     #13., r1
        clr     r0
        div     #7., r0                 ; quotient r0, remainder r1
        sob     r5, round
        jsr     pc, disk
        sob     r4, outer
        halt

copy:   mov     #buf, r2                ; eight bytes from r0 to buf
        mov     #8., r3
1$:     movb    (r0)+, (r2)+
        sob     r3, 1$
        rts     pc

disk:   mov     #sector, @#177410       ; RKBA
        mov     #-256., @#177406        ; RKWC: one sector
        clr     @#177412                ; RKDA: drive 0, sector 0
        mov     #5, @#177404            ; read, GO
        rts     pc

emth:   inc     emts
        rti
traph:  add     #2, traps
        rti
clkh:   inc     ticks
        rti

emts:   .word   0
traps:  .word   0
ticks:  .word   0
text:   .ascii  /TAVRO-11/
buf:    .blkb   8.
sector: .blkw   256.
        .end    start
