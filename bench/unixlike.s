; Shaped like compiled C under a Unix: C functions entered by JSR PC with
; their arguments pushed by MOV -(SP), frames kept by R5 through the csv and
; cret routines of the C library (R2-R4 saved, one word reserved for a call's
; argument), compare-and-branch pairs, short loops over strings, a recursive
; function, MUL and DIV once a round, the line clock's interrupt at 60 Hz
; with a handler that counts ticks and seconds, and a swap every 512 rounds:
; one of two routines, each 64 words, copied by a MOV loop into the overlay
; area from which every round calls it.
;
; Instructions, counted by hand: a C call's frame costs 15 (csv 7, cret 8);
; a round is 625 plus, by the word it takes, strlen 2L+6, hash 25+5L,
; lookup 51 to 105 and 1 for a hit, plus the overlay (A 70, B 50): 8
; rounds, one of each word, 6744 with A, 6584 with B. A swap period is 64
; such, the swap (148 for A, 149 for B) and main's 7: 431771 with A,
; 421532 with B. 352 periods of each, and 23 to start and stop:
; 300362679 instructions, HALT included, plus the clock's handler: 6 a
; tick, 9 once a second (the program never reads what it writes).
        . = 1000
SWAPS = 704.                            ; swap periods
ROUNDS = 512.                           ; rounds between swaps
OVLEN = 64.                             ; words of an overlay
start:  mov     #157000, sp
        mov     #clock, @#100           ; line clock vector, handler at
        mov     #300, @#102             ; priority 6 as a Unix runs it
        mtps    #0
        mov     #100, @#177546          ; line clock interrupts on
        jsr     pc, _main
        halt

; The C library's frame: `jsr r5, csv` at a function's entry saves R5, makes
; R5 the frame pointer (arguments at 4(r5) up), saves R4, R3 and R2 below it
; and reserves one word at (sp); `jmp cret` undoes it and returns.
csv:    mov     r5, r0
        mov     sp, r5
        mov     r4, -(sp)
        mov     r3, -(sp)
        mov     r2, -(sp)
        jsr     pc, (r0)
cret:   mov     r5, r1
        mov     -(r1), r4
        mov     -(r1), r3
        mov     -(r1), r2
        mov     r5, sp
        mov     (sp)+, r5
        rts     pc

; main() { register s, n;
;   for (s = SWAPS; s; --s) { swap(s & 1); for (n = ROUNDS; n; --n) round(n); } }
_main:  jsr     r5, csv
        mov     #SWAPS, r4
1$:     mov     r4, r0
        bic     #177776, r0
        mov     r0, (sp)
        jsr     pc, _swap
        mov     #ROUNDS, r3
2$:     mov     r3, (sp)
        jsr     pc, _round
        dec     r3
        bne     2$
        dec     r4
        bne     1$
        jmp     cret

; swap(b) { register *p, *q, n;
;   p = b ? ovlb : ovla; q = ovl; n = OVLEN; do *q++ = *p++; while (--n); }
_swap:  jsr     r5, csv
        mov     #ovla, r2
        tst     4(r5)
        beq     1$
        mov     #ovlb, r2
1$:     mov     #ovl, r3
        mov     #OVLEN, r4
2$:     mov     (r2)+, (r3)+
        sob     r4, 2$
        jmp     cret

; round(n) { register char *p; register h;
;   p = words[n & 7]; h = hash(p, strlen(p)); counts[h]++;
;   total += fib(6); total += ovl(n); if (lookup(p) >= 0) hits++; }
_round: jsr     r5, csv
        mov     4(r5), r0
        bic     #177770, r0
        asl     r0
        mov     words(r0), r4
        mov     r4, (sp)
        jsr     pc, _strlen
        mov     r0, -(sp)
        mov     r4, -(sp)
        jsr     pc, _hash
        cmp     (sp)+, (sp)+
        mov     r0, r3
        asl     r3
        inc     counts(r3)
        mov     #6, (sp)
        jsr     pc, _fib
        add     r0, total
        mov     4(r5), (sp)
        jsr     pc, ovl
        add     r0, total
        mov     r4, (sp)
        jsr     pc, _lookup
        tst     r0
        blt     1$
        inc     hits
1$:     jmp     cret

; strlen(s), as the library has it in assembly
_strlen: mov    2(sp), r0
1$:     tstb    (r0)+
        bne     1$
        sub     2(sp), r0
        dec     r0
        rts     pc

; hash(p, n) char *p; { register h, c;
;   h = 0; while (n--) h = (h << 1) + *p++; return (h * 13 & 077777) % 17; }
_hash:  jsr     r5, csv
        clr     r4
        mov     4(r5), r3
        mov     6(r5), r2
        beq     2$
1$:     asl     r4
        movb    (r3)+, r0
        add     r0, r4
        dec     r2
        bne     1$
2$:     mov     r4, r1
        mul     #13., r1
        bic     #100000, r1
        clr     r0
        div     #17., r0
        mov     r1, r0
        jmp     cret

; fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
_fib:   jsr     r5, csv
        mov     4(r5), r4
        cmp     r4, #2
        bge     1$
        mov     r4, r0
        jmp     cret
1$:     mov     r4, r0
        dec     r0
        mov     r0, (sp)
        jsr     pc, _fib
        mov     r0, r3
        mov     r4, r0
        sub     #2, r0
        mov     r0, (sp)
        jsr     pc, _fib
        add     r3, r0
        jmp     cret

; lookup(s) { register char **k;
;   for (k = keys; *k; k++) if (strcmp(s, *k) == 0) return k - keys; return -1; }
_lookup: jsr    r5, csv
        mov     #keys, r4
1$:     tst     (r4)
        beq     3$
        mov     (r4), -(sp)
        mov     4(r5), -(sp)
        jsr     pc, _strcmp
        cmp     (sp)+, (sp)+
        tst     r0
        beq     2$
        add     #2, r4
        br      1$
2$:     mov     r4, r0
        sub     #keys, r0
        asr     r0
        jmp     cret
3$:     mov     #-1, r0
        jmp     cret

; strcmp(a, b), from the library: <0, 0 or >0
_strcmp: mov    2(sp), r0
        mov     4(sp), r1
1$:     cmpb    (r0), (r1)+
        bne     2$
        tstb    (r0)+
        bne     1$
        clr     r0
        rts     pc
2$:     movb    (r0), r0
        movb    -(r1), r1
        sub     r1, r0
        rts     pc

; The line clock's handler, as a Unix's clock counts ticks and seconds
clock:  mov     r0, -(sp)
        inc     lbolt
        cmp     lbolt, #60.
        blt     1$
        clr     lbolt
        inc     time+2
        bne     1$
        inc     time
1$:     mov     (sp)+, r0
        rti

; The two overlays, swapped into ovl in turn. They run at ovl, not where
; they are assembled, so they address only by registers, immediates,
; absolute addresses and branches.
; A: sum(n) { register *p, s, i; s = n; p = counts;
;      for (i = 17; i; --i) s += *p++; return s; }
ovla:   jsr     r5, @#csv
        mov     4(r5), r3
        mov     #counts, r4
        mov     #17., r2
1$:     add     (r4)+, r3
        dec     r2
        bne     1$
        mov     r3, r0
        jmp     @#cret
        .blkw   OVLEN - <. - ovla / 2>
; B: mix(n) { register r, i; r = n; for (i = 8; i; --i) r = rol(r) + i; return r; }
ovlb:   jsr     r5, @#csv
        mov     4(r5), r3
        mov     #8., r2
1$:     asl     r3
        adc     r3
        add     r2, r3
        sob     r2, 1$
        mov     r3, r0
        jmp     @#cret
        .blkw   OVLEN - <. - ovlb / 2>
ovl:    .blkw   OVLEN

words:  .word   w0, w1, w2, w3, w4, w5, w6, w7
keys:   .word   w3, w4, w2, w7, 0
w0:     .asciz  /main/
w1:     .asciz  /printf/
w2:     .asciz  /exit/
w3:     .asciz  /read/
w4:     .asciz  /write/
w5:     .asciz  /open/
w6:     .asciz  /close/
w7:     .asciz  /fork/
        .even
counts: .blkw   17.
total:  .word   0
hits:   .word   0
lbolt:  .word   0
time:   .word   0, 0
        .end    start
