; Sieve of Eratosthenes over 8192 flag bytes, repeated; counts the primes.
        . = 1000
SIZE = 8192.
start:  mov     #2000., r5              ; rounds
round:  mov     #flags, r0              ; all flags set
        mov     #SIZE/2, r1
1$:     mov     #401, (r0)+
        sob     r1, 1$
        clr     r4                      ; prime count
        mov     #2, r2                  ; candidate
2$:     tstb    flags(r2)
        beq     4$
        inc     r4
        mov     r2, r3                  ; strike multiples
        add     r2, r3
3$:     cmp     r3, #SIZE
        bhis    4$
        clrb    flags(r3)
        add     r2, r3
        br      3$
4$:     inc     r2
        cmp     r2, #SIZE
        blo     2$
        mov     r4, @#primes
        sob     r5, round
        halt
primes: .word   0
flags:  .blkb   SIZE
        .end    start
