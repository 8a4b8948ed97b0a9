; TAVRO monitor: the small guest that the bundled disk image boots.
;
; It serves two terminals at once, the console window (line 1) and the
; second serial line (standard input and output of the emulator), both
; interrupt-driven. The two lines share the receiver vector 060 and the
; transmitter vector 064; the processor adds the line number minus 1 to
; the new status word, so a handler finds C clear for the console and C
; set for the second line.
;
; Memory:
;   000000-000377  vectors (all set at start)
;   001000-001021  the emulator's bootstrap loader, left alone
;   001022-003777  stack, growing down from 004000
;   004000-        this program, its rings and line buffers
;   040000-040777  the sector buffer of READ
;
; Numbers typed to the monitor are octal; a trailing "." makes one decimal.

; ---- the machine's registers -------------------------------------------------

RCSR8   = 177560                ; console receiver status
RBUF8   = 177562
XCSR8   = 177564
XBUF8   = 177566
RCSR9   = 176500                ; second line
RBUF9   = 176502
XCSR9   = 176504
XBUF9   = 176506
IE      = 100

LKS     = 177546                ; line clock, 60 Hz
RTCHI   = 175260                ; seconds since 2010-01-01 UTC: reading the
RTCLO   = 175262                ; high word latches the low word
RANDOM  = 175420
POWER   = 175274
PWRKEY  = 123456

ADC0    = 175440                ; four analog inputs, word read = value
PWM0    = 175460                ; four outputs, word write = value
DIN     = 175454
DOUT    = 175474

RKER    = 177402
RKCS    = 177404
RKWC    = 177406
RKBA    = 177410
RKDA    = 177412
RKREAD  = 5                     ; function read, GO
RKWRIT  = 3                     ; function write, GO

; ---- sizes and characters ----------------------------------------------------

STACK   = 4000
SECBUF  = 40000                 ; where READ puts the sector
ORSIZE  = 256.                  ; output ring, a power of two
IRSIZE  = 64.                   ; input ring, a power of two
LINSIZ  = 72.                   ; longest command line; the rest is cut off
SECTRS  = 4872.                 ; sectors per drive

BS      = 10
LF      = 12
CR      = 15
ESC     = 33
SPACE   = 40
DEL     = 177

; ---- line control block: one per line ------------------------------------------

LRCSR   = 0                     ; address of the receiver status
LRBUF   = 2                     ; receiver buffer
LXCSR   = 4                     ; transmitter status
LXBUF   = 6                     ; transmitter buffer
LOBUF   = 10                    ; output ring: buffer, write index, read index,
LOPUT   = 12                    ;   bytes held
LOGET   = 14
LOCNT   = 16
LBUSY   = 20                    ; 1 while a character is on its way out
LIBUF   = 22                    ; input ring, filled by the receiver interrupt
LIPUT   = 24
LIGET   = 26
LICNT   = 30
LLBUF   = 32                    ; command line being typed
LLLEN   = 34
LLCR    = 36                    ; the last line ended with CR: skip one LF
LWPR    = 40                    ; words per row in dumps (fits the line's width)

        . = 4000

; ---- start ---------------------------------------------------------------------

START:  MTPS    #340
        MOV     #STACK,SP
        CLR     R0                      ; every vector: the stray-trap handler
1$:     MOV     #TRAPH,(R0)+
        MOV     #340,(R0)+
        CMP     R0,#400
        BLO     1$
        MOV     #RXINT,@#60             ; line interrupts at priority 4
        MOV     #200,@#62
        MOV     #TXINT,@#64
        MOV     #200,@#66
        MOV     #CLKINT,@#100           ; the clock at priority 6
        MOV     #300,@#102
        MOV     #LCB0,R1
        JSR     PC,LINIT
        MOV     #LCB1,R1
        JSR     PC,LINIT
        CLR     TICKS
        CLR     TICKS+2
        MOV     #IE,@#LKS
        MTPS    #0
        MOV     #LCB0,CUR
        JSR     PC,BANNER
        MOV     #LCB1,CUR
        JSR     PC,BANNER

; The main loop takes one typed character per line and pass, so neither
; line can shut the other out; while a command runs, what is typed on the
; other line waits in that line's input ring.
LOOP:   CLR     ACTIVE
        MOV     #LCB0,R1
        JSR     PC,POLL
        MOV     #LCB1,R1
        JSR     PC,POLL
        TST     ACTIVE
        BNE     LOOP
        WAIT                            ; the 60 Hz clock wakes it at the latest
        BR      LOOP

; Line set-up, R1 = the line. At start the transmitters are not yet ready:
; the emulator sets READY at its first service step. Setting IE while READY
; is already set requests nothing, so the first character of every output
; burst is written straight to the buffer (see PUTC).
LINIT:  CLR     R0
1$:     TSTB    @LXCSR(R1)
        BMI     2$
        SOB     R0,1$
2$:     TST     @LRBUF(R1)              ; drop a character typed before now
        MOV     #IE,@LRCSR(R1)
        MOV     #IE,@LXCSR(R1)
        CLR     LBUSY(R1)
        RTS     PC

BANNER: MOV     #TBANN,R0
        JSR     PC,PUTS
        MOV     #TPROM,R0
        JMP     PUTS

; ---- interrupt handlers ------------------------------------------------------

; Receiver, both lines. Reading the buffer clears DONE.
RXINT:  MOV     R0,-(SP)                ; MOV keeps C, the line
        MOV     #LCB0,R0
        BCC     1$
        MOV     #LCB1,R0
1$:     MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     @LRBUF(R0),R1
        CMP     LICNT(R0),#IRSIZE
        BHIS    2$                      ; ring full: the character is lost
        MOV     LIPUT(R0),R2
        ADD     LIBUF(R0),R2
        MOVB    R1,(R2)
        INC     LIPUT(R0)
        BIC     #-IRSIZE,LIPUT(R0)
        INC     LICNT(R0)
2$:     MOV     (SP)+,R2
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTI

; Transmitter, both lines: the last character has gone; send the next one
; from the ring, or mark the line idle.
TXINT:  MOV     R0,-(SP)
        MOV     #LCB0,R0
        BCC     1$
        MOV     #LCB1,R0
1$:     MOV     R1,-(SP)
        TST     LOCNT(R0)
        BEQ     2$
        MOV     LOGET(R0),R1
        ADD     LOBUF(R0),R1
        MOVB    (R1),@LXBUF(R0)
        INC     LOGET(R0)
        BIC     #-ORSIZE,LOGET(R0)
        DEC     LOCNT(R0)
        BR      3$
2$:     CLR     LBUSY(R0)
3$:     MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTI

CLKINT: INC     TICKS+2
        BNE     1$
        INC     TICKS
1$:     RTI

; Any other vector: a reserved instruction, a software trap, or a jump into
; nowhere after a bad DEPOSIT. Report it and take the next command.
TRAPH:  MOV     (SP),R2
        MOV     #STACK,SP
        MTPS    #0
        MOV     #TTRAP,R0
        JSR     PC,PUTS
        MOV     R2,R0
        SUB     #2,R0
        JSR     PC,PUTOCT
        JSR     PC,CRLF
        MOV     CUR,R1
        CLR     LLLEN(R1)
        MOV     #TPROM,R0
        JSR     PC,PUTS
        JMP     LOOP

; ---- character input and output ------------------------------------------------

; PUTC: R0 = the character, to the line CUR. Waits while the ring is full,
; so it must not be called with the line interrupts held off.
PUTC:   MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     CUR,R1
1$:     MFPS    -(SP)
        MTPS    #200
        TST     LBUSY(R1)
        BNE     2$
        MOVB    R0,@LXBUF(R1)           ; idle: this character starts the line
        INC     LBUSY(R1)
        BR      4$
2$:     CMP     LOCNT(R1),#ORSIZE
        BLO     3$
        MTPS    (SP)+
        BR      1$
3$:     MOV     LOPUT(R1),R2
        ADD     LOBUF(R1),R2
        MOVB    R0,(R2)
        INC     LOPUT(R1)
        BIC     #-ORSIZE,LOPUT(R1)
        INC     LOCNT(R1)
4$:     MTPS    (SP)+
        MOV     (SP)+,R2
        MOV     (SP)+,R1
        RTS     PC

; GETC: R1 = the line; R0 = the next typed character, or -1 if none.
GETC:   MFPS    -(SP)
        MTPS    #200
        MOV     #-1,R0
        TST     LICNT(R1)
        BEQ     1$
        MOV     LIGET(R1),R0
        ADD     LIBUF(R1),R0
        MOVB    (R0),R0
        BIC     #177400,R0
        INC     LIGET(R1)
        BIC     #-IRSIZE,LIGET(R1)
        DEC     LICNT(R1)
1$:     MTPS    (SP)+
        RTS     PC

; DRAIN: wait until both lines have sent everything (before HALT, power-off).
DRAIN:  MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     #LCB0,R1
        JSR     PC,1$
        MOV     #LCB1,R1
        JSR     PC,1$
        MOV     (SP)+,R2
        MOV     (SP)+,R1
        RTS     PC
1$:     MOV     #40.,R2
        CLR     R0
2$:     TST     LBUSY(R1)
        BEQ     3$
        SOB     R0,2$
        SOB     R2,2$
3$:     RTS     PC

PUTS:   MOV     R0,-(SP)                ; R0 = an ASCIZ string
        MOV     R1,-(SP)
        MOV     R0,R1
1$:     MOVB    (R1)+,R0
        BEQ     2$
        JSR     PC,PUTC
        BR      1$
2$:     MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTS     PC

CRLF:   MOV     R0,-(SP)
        MOV     #CR,R0
        JSR     PC,PUTC
        MOV     #LF,R0
        JSR     PC,PUTC
        MOV     (SP)+,R0
        RTS     PC

PUTSP:  MOV     R0,-(SP)
        MOV     #SPACE,R0
        JSR     PC,PUTC
        MOV     (SP)+,R0
        RTS     PC

; PUTOCT: R0 as six octal digits. The first digit is bit 15 alone.
PUTOCT: MOV     R0,-(SP)
        MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     R0,R1
        MOV     #6,R2
        CLR     R0
        ASL     R1
        ROL     R0
        BR      2$
1$:     CLR     R0
        ASL     R1
        ROL     R0
        ASL     R1
        ROL     R0
        ASL     R1
        ROL     R0
2$:     ADD     #'0,R0
        JSR     PC,PUTC
        SOB     R2,1$
        MOV     (SP)+,R2
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTS     PC

; PUTDEC: R0 unsigned, in decimal.
PUTDEC: MOV     R0,-(SP)
        MOV     R1,-(SP)
        MOV     R0,R1
        CLR     R0
        JSR     PC,PUTD32
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTS     PC

; PUTD32: R0:R1 (high:low) unsigned, in decimal. Keeps every register.
PUTD32: MOV     R0,-(SP)
        MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     R3,-(SP)
        MOV     R4,-(SP)
        MOV     R5,-(SP)
        CLR     -(SP)                   ; below the digits
1$:     MOV     #10.,R2
        JSR     PC,DIV32
        ADD     #'0,R3
        MOV     R3,-(SP)
        MOV     R0,R3
        BIS     R1,R3
        BNE     1$
2$:     MOV     (SP)+,R0
        BEQ     3$
        JSR     PC,PUTC
        BR      2$
3$:     MOV     (SP)+,R5
        MOV     (SP)+,R4
        MOV     (SP)+,R3
        MOV     (SP)+,R2
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTS     PC

; PUT2: R0 (0-99) as two decimal digits.
PUT2:   MOV     R0,-(SP)
        MOV     R1,-(SP)
        MOV     R0,R1
        CLR     R0
        DIV     #10.,R0
        ADD     #'0,R0
        JSR     PC,PUTC
        MOV     R1,R0
        ADD     #'0,R0
        JSR     PC,PUTC
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        RTS     PC

; ---- 32-bit arithmetic ---------------------------------------------------------

; DIV32: R0:R1 (high:low, unsigned) / R2 (4..32767) -> quotient R0:R1,
; remainder R3; R2 kept, R4 and R5 used.
; DIV wants a quotient that fits 15 bits, so the dividend is cut as
; A * 2^15 + B (B the low 15 bits, A at most 17 bits): A / R2 fits, and
; the remainder of it times 2^15, plus B, is below R2 * 2^15, so its
; quotient fits as well.
DIV32:  MOV     R1,-(SP)
        ASHC    #1,R0                   ; R0 = A bits 15-0, C = A bit 16
        MOV     R0,R5
        CLR     R4
        ADC     R4
        DIV     R2,R4                   ; R4 = A / d, R5 = A mod d
        MOV     R4,R0
        MOV     R5,R4
        CLR     R5
        ASHC    #-1,R4                  ; R4:R5 = (A mod d) * 2^15
        MOV     (SP)+,R3
        BIC     #100000,R3
        BIS     R3,R5                   ; + B
        DIV     R2,R4                   ; R4 = low 15 bits of the quotient
        MOV     R5,R3
        CLR     R1
        ASHC    #-1,R0                  ; R0:R1 = (A / d) * 2^15
        BIS     R4,R1
        RTS     PC

; ---- the command line ------------------------------------------------------------

; POLL: R1 = the line. Takes one typed character, edits the line with it,
; and runs the line when it ends.
POLL:   JSR     PC,GETC
        TST     R0
        BMI     9$
        INC     ACTIVE
        MOV     R1,CUR
        CMP     R0,#LF
        BNE     1$
        TST     LLCR(R1)                ; CR LF ends one line, not two
        BEQ     2$
        CLR     LLCR(R1)
        RTS     PC
1$:     CLR     LLCR(R1)
        CMP     R0,#CR
        BNE     3$
        INC     LLCR(R1)
2$:     JSR     PC,CRLF
        MOV     LLBUF(R1),R5
        ADD     LLLEN(R1),R5
        CLRB    (R5)
        MOV     R1,-(SP)
        MOV     LLBUF(R1),R5
        JSR     PC,EXEC
        MOV     (SP)+,R1
        MOV     R1,CUR
        CLR     LLLEN(R1)
        MOV     #TPROM,R0
        JMP     PUTS
3$:     CMP     R0,#BS
        BEQ     4$
        CMP     R0,#DEL
        BNE     5$
4$:     TST     LLLEN(R1)
        BEQ     9$
        DEC     LLLEN(R1)
        MOV     #TRUB,R0
        JMP     PUTS
5$:     CMP     R0,#SPACE
        BLO     9$                      ; other control characters: ignored
        CMP     R0,#DEL
        BHIS    9$
        CMP     LLLEN(R1),#LINSIZ
        BHIS    9$                      ; the line is full: cut here
        MOV     LLBUF(R1),R2
        ADD     LLLEN(R1),R2
        MOVB    R0,(R2)
        INC     LLLEN(R1)
        JSR     PC,PUTC
9$:     RTS     PC

; EXEC: R5 = the line (ASCIZ). Finds the command word and runs its routine,
; which returns with C set when its arguments were wrong.
EXEC:   JSR     PC,SKIPSP
        TSTB    (R5)
        BEQ     9$                      ; an empty line
        MOV     #CMDWRD,R2
        MOV     #8.,R3
1$:     MOVB    (R5),R0
        CMP     R0,#'a
        BLO     2$
        CMP     R0,#'z
        BHI     2$
        SUB     #'a-'A,R0
2$:     CMP     R0,#'A
        BLO     4$
        CMP     R0,#'Z
        BHI     4$
        INC     R5
        TST     R3
        BEQ     3$                      ; too long for any command
        MOVB    R0,(R2)+
        DEC     R3
        BR      1$
3$:     MOV     #CMDWRD,R2                ; a word that cannot match
        MOVB    #'*,(R2)+
        BR      1$
4$:     CLRB    (R2)
        TSTB    (R5)
        BEQ     5$
        CMPB    (R5),#SPACE
        BNE     8$
5$:     MOV     #CMDTAB,R4
6$:     MOV     (R4),R2
        BEQ     8$
        MOV     #CMDWRD,R3
7$:     CMPB    (R2)+,(R3)
        BNE     10$
        TSTB    (R3)+
        BNE     7$
        JSR     PC,@2(R4)
        BCS     8$
9$:     RTS     PC
10$:    ADD     #4,R4
        BR      6$
8$:     MOV     #TWHAT,R0
        JMP     PUTS

SKIPSP: CMPB    (R5)+,#SPACE
        BEQ     SKIPSP
        DEC     R5
        RTS     PC

; ENDARG: C clear when nothing but spaces is left on the line.
ENDARG: JSR     PC,SKIPSP
        TSTB    (R5)
        BEQ     1$
        SEC
        RTS     PC
1$:     CLC
        RTS     PC

; GETNUM: the next number on the line into R0; C set if there is none or
; it is malformed. Octal, or decimal with a trailing "."; a leading "-"
; negates. The number must end at a space or the end of the line.
GETNUM: JSR     PC,SKIPSP
        MOV     R1,-(SP)
        MOV     R2,-(SP)
        MOV     R3,-(SP)
        CLR     R1                      ; the value read as octal
        CLR     R2                      ; 1 digit seen, 2 an 8 or 9, 4 minus,
                                        ; 10 too big as octal, 20 as decimal
        CLR     R3                      ; the value read as decimal
        CMPB    (R5),#'-
        BNE     1$
        INC     R5
        BIS     #4,R2
1$:     MOVB    (R5),R0
        SUB     #'0,R0
        CMP     R0,#9.
        BHI     3$
        INC     R5
        BIS     #1,R2
        CMP     R0,#7
        BLOS    2$
        BIS     #2,R2
2$:     BIT     #160000,R1              ; a 17th bit would be lost: refuse
        BEQ     10$                     ; the number rather than wrap it
        BIS     #10,R2
10$:    ASH     #3,R1
        ADD     R0,R1
        CMP     R3,#6553.
        BLOS    11$
        BIS     #20,R2
11$:    MUL     #10.,R3
        ADD     R0,R3
        BCC     1$
        BIS     #20,R2
        BR      1$
3$:     BIT     #1,R2
        BEQ     8$
        CMPB    (R5),#'.
        BNE     4$
        INC     R5
        BIT     #20,R2
        BNE     8$
        MOV     R3,R1
        BR      5$
4$:     BIT     #12,R2                  ; an 8 or 9, or too big
        BNE     8$
5$:     TSTB    (R5)
        BEQ     6$
        CMPB    (R5),#SPACE
        BNE     8$
6$:     MOV     R1,R0
        BIT     #4,R2
        BEQ     7$
        NEG     R0
7$:     CLC
        BR      9$
8$:     SEC
9$:     MOV     (SP)+,R3                ; MOV leaves C alone
        MOV     (SP)+,R2
        MOV     (SP)+,R1
        RTS     PC

; OPTNUM: like GETNUM, but an absent number gives R0 = the default in R0.
OPTNUM: MOV     R0,-(SP)
        JSR     PC,SKIPSP
        TSTB    (R5)
        BEQ     1$
        TST     (SP)+
        BR      GETNUM
1$:     MOV     (SP)+,R0
        CLC
        RTS     PC

; ---- commands ------------------------------------------------------------------------

CMDTAB: .WORD   NHELP,CHELP
        .WORD   NDATE,CDATE
        .WORD   NUPTIM,CUPTIM
        .WORD   NRAND,CRAND
        .WORD   NEXAM,CEXAM
        .WORD   NDEPO,CDEPO
        .WORD   NREAD,CREAD
        .WORD   NWRITE,CWRITE
        .WORD   NADC,CADC
        .WORD   NPWM,CPWM
        .WORD   NDIN,CDIN
        .WORD   NDOUT,CDOUT
        .WORD   NBENCH,CBENCH
        .WORD   NDEMO,CDEMO
        .WORD   NPOWER,CPOWER
        .WORD   NHALT,CHALT
        .WORD   0

CHELP:  JSR     PC,ENDARG
        BCS     1$
        MOV     #THELP,R0
        JSR     PC,PUTS
        CLC
1$:     RTS     PC

; DATE: the real-time clock counts seconds since 2010-01-01 00:00:00 UTC.
CDATE:  JSR     PC,ENDARG
        BCS     9$
        MOV     @#RTCHI,R0              ; high word first: it latches the low
        MOV     @#RTCLO,R1
        MOV     #60.,R2
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; seconds
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; minutes
        MOV     #24.,R2
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; hours
        ; R1 = days since 2010-01-01 (at most 49710, R0 = 0)
        MOV     #2010.,R2
1$:     JSR     PC,LEAP
        ADD     #365.,R0
        CMP     R1,R0
        BLO     2$
        SUB     R0,R1
        INC     R2
        BR      1$
2$:     MOV     #MDAYS,R3
        MOV     #1,R4                   ; month
3$:     MOVB    (R3)+,R0
        CMP     R4,#2
        BNE     4$
        MOV     R0,-(SP)
        JSR     PC,LEAP
        ADD     (SP)+,R0
4$:     CMP     R1,R0
        BLO     5$
        SUB     R0,R1
        INC     R4
        BR      3$
5$:     INC     R1                      ; day of the month
        MOV     R2,R0
        JSR     PC,PUTDEC
        MOV     #'-,R0
        JSR     PC,PUTC
        MOV     R4,R0
        JSR     PC,PUT2
        MOV     #'-,R0
        JSR     PC,PUTC
        MOV     R1,R0
        JSR     PC,PUT2
        JSR     PC,PUTSP
        MOV     (SP),R0                 ; hours
        JSR     PC,PUT2
        MOV     #':,R0
        JSR     PC,PUTC
        MOV     2(SP),R0                ; minutes
        JSR     PC,PUT2
        MOV     #':,R0
        JSR     PC,PUTC
        MOV     4(SP),R0                ; seconds
        JSR     PC,PUT2
        ADD     #6,SP
        MOV     #TUTC,R0
        JSR     PC,PUTS
        CLC
9$:     RTS     PC

; LEAP: R0 = 1 if the year in R2 is a leap year, else 0.
LEAP:   MOV     R4,-(SP)
        MOV     R5,-(SP)
        JSR     PC,1$
        MOV     (SP)+,R5
        MOV     (SP)+,R4
        RTS     PC
1$:     MOV     R2,R5
        CLR     R4
        DIV     #4,R4
        TST     R5
        BNE     3$                      ; not a multiple of 4
        MOV     R2,R5
        CLR     R4
        DIV     #100.,R4
        TST     R5
        BNE     2$                      ; not a century: leap
        MOV     R2,R5
        CLR     R4
        DIV     #400.,R4
        TST     R5
        BNE     3$
2$:     MOV     #1,R0
        RTS     PC
3$:     CLR     R0
        RTS     PC

; UPTIME: ticks of the 60 Hz line clock since start.
CUPTIM: JSR     PC,ENDARG
        BCS     9$
        MFPS    -(SP)
        MTPS    #340
        MOV     TICKS,R0
        MOV     TICKS+2,R1
        MTPS    (SP)+
        MOV     R0,-(SP)
        MOV     R1,-(SP)
        MOV     #60.,R2
        JSR     PC,DIV32                ; R0:R1 = seconds
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; seconds
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; minutes
        MOV     #24.,R2
        JSR     PC,DIV32
        MOV     R3,-(SP)                ; hours; R0:R1 = days
        MOV     #TUP,R0
        JSR     PC,PUTS
        MOV     R1,R0
        JSR     PC,PUTDEC
        MOV     #TDAYS,R0
        JSR     PC,PUTS
        MOV     (SP)+,R0
        JSR     PC,PUT2
        MOV     #':,R0
        JSR     PC,PUTC
        MOV     (SP)+,R0
        JSR     PC,PUT2
        MOV     #':,R0
        JSR     PC,PUTC
        MOV     (SP)+,R0
        JSR     PC,PUT2
        MOV     #TTICKS,R0
        JSR     PC,PUTS
        MOV     (SP)+,R1
        MOV     (SP)+,R0
        JSR     PC,PUTD32
        MOV     #TTICK2,R0
        JSR     PC,PUTS
        CLC
9$:     RTS     PC

; RANDOM [n]: n fresh values of the random-number register.
CRAND:  MOV     #1,R0
        JSR     PC,OPTNUM
        BCS     9$
        MOV     R0,R2
        JSR     PC,ENDARG
        BCS     9$
        MOV     CUR,R1
        MOV     LWPR(R1),R3
        MOV     R3,R4
        TST     R2
        BEQ     8$
1$:     MOV     @#RANDOM,R0
        JSR     PC,PUTOCT
        DEC     R2
        BEQ     2$
        DEC     R4
        BNE     3$
        JSR     PC,CRLF
        MOV     R3,R4
        BR      1$
3$:     JSR     PC,PUTSP
        BR      1$
2$:     JSR     PC,CRLF
8$:     CLC
9$:     RTS     PC

; EXAMINE addr [n]: n words from addr, in octal.
CEXAM:  JSR     PC,GETNUM
        BCS     9$
        MOV     R0,R2
        MOV     #1,R0
        JSR     PC,OPTNUM
        BCS     9$
        MOV     R0,R3
        JSR     PC,ENDARG
        BCS     9$
        BIC     #1,R2
        JSR     PC,DUMP
        CLC
9$:     RTS     PC

; DUMP: R3 words from R2, as rows "address: word word ...".
DUMP:   MOV     CUR,R1
        TST     R3
        BEQ     4$
1$:     MOV     LWPR(R1),R4
        MOV     R2,R0
        JSR     PC,PUTOCT
        MOV     #':,R0
        JSR     PC,PUTC
2$:     JSR     PC,PUTSP
        MOV     (R2)+,R0
        JSR     PC,PUTOCT
        DEC     R3
        BEQ     3$
        SOB     R4,2$
        JSR     PC,CRLF
        BR      1$
3$:     JSR     PC,CRLF
4$:     RTS     PC

; DEPOSIT addr value [value ...]: the values into consecutive words.
CDEPO:  JSR     PC,GETNUM
        BCS     9$
        BIC     #1,R0
        MOV     R0,R2
        JSR     PC,GETNUM               ; at least one value
        BCS     9$
1$:     MOV     R0,(R2)+
        JSR     PC,ENDARG
        BCC     9$
        JSR     PC,GETNUM
        BCC     1$
9$:     RTS     PC

; READ drive sector: the sector into SECBUF, shown in octal.
CREAD:  JSR     PC,DISKAR
        BCS     9$
        JSR     PC,ENDARG
        BCS     9$
        MOV     #SECBUF,R3
        MOV     #RKREAD,R0
        JSR     PC,DISKIO
        BCS     8$
        MOV     #SECBUF,R2
        MOV     #256.,R3
        JSR     PC,DUMP
        CLC
        RTS     PC
8$:     JSR     PC,DISKER
        CLC
9$:     RTS     PC

; WRITE drive sector addr: 512 bytes from addr onto the sector.
CWRITE: JSR     PC,DISKAR
        BCS     9$
        JSR     PC,GETNUM
        BCS     9$
        MOV     R0,R3
        JSR     PC,ENDARG
        BCS     9$
        MOV     #RKWRIT,R0
        JSR     PC,DISKIO
        BCS     8$
        MOV     #TOK,R0
        JSR     PC,PUTS
        CLC
        RTS     PC
8$:     JSR     PC,DISKER
        CLC
9$:     RTS     PC

; DISKAR: drive into R1 (0-2) and sector into R2 (0-4871) from the line.
DISKAR: JSR     PC,GETNUM
        BCS     9$
        MOV     R0,R1
        CMP     R1,#2
        BHI     8$
        JSR     PC,GETNUM
        BCS     9$
        MOV     R0,R2
        CMP     R2,#SECTRS
        BHIS    8$
        CLC
        RTS     PC
8$:     SEC
9$:     RTS     PC

; DISKIO: one sector, R0 = function, R1 = drive, R2 = sector, R3 = memory.
; C set on an error, with RKER in R0. RDY stays clear after an error, so
; the wait watches RKER as well. The controller advances the disk address
; after every sector, the last one included, so a transfer of the last
; sector of a drive ends with the overrun code although it is complete.
DISKIO: MOV     R0,-(SP)
        MOV     R2,R5
        CLR     R4
        DIV     #12.,R4                 ; R4 = track, R5 = sector in the track
        ASH     #4,R4
        BIS     R5,R4
        MOV     R1,R5
        ASH     #13.,R5
        BIS     R5,R4
        MOV     R4,@#RKDA
        MOV     R3,@#RKBA
        MOV     #-256.,@#RKWC
        MOV     (SP)+,@#RKCS
        CLR     R4
1$:     TSTB    @#RKCS
        BMI     2$
        TST     @#RKER
        BNE     3$
        SOB     R4,1$
3$:     MOV     @#RKER,R0
        CMP     R0,#40000
        BNE     4$
        TST     @#RKWC                  ; overrun with the whole sector moved:
        BEQ     2$                      ; the address only ran past the drive
4$:     SEC                             ; after the last sector
        RTS     PC
2$:     CLC
        RTS     PC

DISKER: MOV     R0,-(SP)
        MOV     #TDERR,R0
        JSR     PC,PUTS
        MOV     (SP)+,R0
        JSR     PC,PUTOCT
        JMP     CRLF

; ADC: the four analog inputs, in decimal.
CADC:   JSR     PC,ENDARG
        BCS     9$
        MOV     #ADC0,R2
        MOV     #'0,R3
1$:     MOV     #TADC,R0
        JSR     PC,PUTS
        MOV     R3,R0
        JSR     PC,PUTC
        JSR     PC,PUTSP
        MOV     (R2)+,R0
        JSR     PC,PUTDEC
        INC     R3
        CMP     R3,#'4
        BHIS    2$
        JSR     PC,PUTSP
        BR      1$
2$:     JSR     PC,CRLF
        CLC
9$:     RTS     PC

; PWM n value: value to output n (0-3).
CPWM:   JSR     PC,GETNUM
        BCS     9$
        CMP     R0,#3
        BHI     8$
        ASL     R0
        ADD     #PWM0,R0
        MOV     R0,R2
        JSR     PC,GETNUM
        BCS     9$
        MOV     R0,R3
        JSR     PC,ENDARG
        BCS     9$
        MOV     R3,(R2)
        CLC
        RTS     PC
8$:     SEC
9$:     RTS     PC

CDIN:   JSR     PC,ENDARG
        BCS     9$
        MOV     #TDIN,R0
        JSR     PC,PUTS
        MOV     @#DIN,R0
        JSR     PC,PUTOCT
        JSR     PC,CRLF
        CLC
9$:     RTS     PC

; DOUT value: the 8-bit digital output.
CDOUT:  JSR     PC,GETNUM
        BCS     9$
        CMP     R0,#377
        BHI     8$
        MOV     R0,R2
        JSR     PC,ENDARG
        BCS     9$
        MOV     R2,@#DOUT
        CLC
        RTS     PC
8$:     SEC
9$:     RTS     PC

; BENCH: a loop of four instructions runs for 60 clock ticks (one second);
; four times its count is the instruction rate. The clock interrupts taken
; meanwhile are not counted.
CBENCH: JSR     PC,ENDARG
        BCS     9$
        MOV     #TBENCH,R0
        JSR     PC,PUTS
        JSR     PC,DRAIN                ; no output traffic during the run
        MOV     TICKS+2,R3
        CLR     R4
        CLR     R5
1$:     CMP     TICKS+2,R3              ; wait for a tick to begin at
        BNE     2$
        INC     R4
        BNE     1$
        INC     R5
        CMP     R5,#400
        BLO     1$
        BR      7$
2$:     MOV     TICKS+2,R3
        ADD     #60.,R3
        CLR     R0
        CLR     R1
3$:     INC     R1                      ; the measured loop: INC, BEQ, CMP, BNE
        BEQ     5$
4$:     CMP     TICKS+2,R3
        BNE     3$
        ASHC    #2,R0
        JSR     PC,PUTD32
        MOV     #TIPS,R0
        JSR     PC,PUTS
        CLC
        RTS     PC
5$:     INC     R0
        CMP     R0,#10000               ; 2^28 turns without 60 ticks
        BLO     4$
7$:     MOV     #TNOCLK,R0
        JSR     PC,PUTS
        CLC
9$:     RTS     PC

; DEMO: escape sequences, inverse video and block graphics on the console.
CDEMO:  JSR     PC,ENDARG
        BCS     9$
        MOV     CUR,-(SP)
        MOV     #LCB0,CUR
        MOV     #TDEMO1,R0
        JSR     PC,PUTS
        MOV     #4,R2                   ; the frame: rows 4-17, columns 2-50
        MOV     #2,R3
        MOV     #49.,R4
        JSR     PC,HBAR
        MOV     #17.,R2
        JSR     PC,HBAR
        MOV     #5,R2
1$:     MOV     #2,R3
        MOV     #1,R4
        JSR     PC,HBAR
        MOV     #50.,R3
        JSR     PC,HBAR
        INC     R2
        CMP     R2,#17.
        BLO     1$
        MOV     #BARS,R1                ; a bar chart standing on row 16
        MOV     #5,R3
2$:     MOVB    (R1)+,R4
        BEQ     4$
        MOV     #16.,R2
3$:     MOV     R4,-(SP)
        MOV     #2,R4
        JSR     PC,HBAR
        MOV     (SP)+,R4
        DEC     R2
        SOB     R4,3$
        ADD     #3,R3
        BR      2$
4$:     MOV     #TDEMO2,R0
        JSR     PC,PUTS
        MOV     (SP)+,CUR
        CMP     CUR,#LCB0
        BEQ     5$
        MOV     #TDEMON,R0
        JSR     PC,PUTS
5$:     CLC
9$:     RTS     PC

; HBAR: R4 inverse spaces from row R2, column R3.
HBAR:   MOV     R4,-(SP)
        JSR     PC,ATRC
        MOV     #TINVON,R0
        JSR     PC,PUTS
        MOV     #SPACE,R0
1$:     JSR     PC,PUTC
        SOB     R4,1$
        MOV     #TINVOF,R0
        JSR     PC,PUTS
        MOV     (SP)+,R4
        RTS     PC

; ATRC: the cursor to row R2, column R3 (ESC Y row+32 column+32).
ATRC:   MOV     #ESC,R0
        JSR     PC,PUTC
        MOV     #'Y,R0
        JSR     PC,PUTC
        MOV     R2,R0
        ADD     #SPACE,R0
        JSR     PC,PUTC
        MOV     R3,R0
        ADD     #SPACE,R0
        JMP     PUTC

CPOWER: JSR     PC,ENDARG
        BCS     9$
        MOV     #TPOWER,R0
        JSR     PC,PUTS
        JSR     PC,DRAIN
        MOV     #PWRKEY,@#POWER         ; the emulator stops after this
1$:     BR      1$
9$:     RTS     PC

CHALT:  JSR     PC,ENDARG
        BCS     9$
        MOV     #THALT,R0
        JSR     PC,PUTS
        JSR     PC,DRAIN
        HALT
9$:     RTS     PC

; ---- data ------------------------------------------------------------------------

CUR:    .WORD   LCB0                    ; the line that output goes to
ACTIVE: .WORD   0
TICKS:  .WORD   0,0                     ; 60 Hz ticks, high word first

LCB0:   .WORD   RCSR8,RBUF8,XCSR8,XBUF8
        .WORD   OBUF0,0,0,0,0
        .WORD   IBUF0,0,0,0
        .WORD   LBUF0,0,0,4
LCB1:   .WORD   RCSR9,RBUF9,XCSR9,XBUF9
        .WORD   OBUF1,0,0,0,0
        .WORD   IBUF1,0,0,0
        .WORD   LBUF1,0,0,8.

BARS:   .BYTE   3,6,9.,11.,10.,7,4,2,1,2,5,8.,10.,11.,9.,0
MDAYS:  .BYTE   31.,28.,31.,30.,31.,30.,31.,31.,30.,31.,30.,31.

NHELP:  .ASCIZ  /HELP/
NDATE:  .ASCIZ  /DATE/
NUPTIM: .ASCIZ  /UPTIME/
NRAND:  .ASCIZ  /RANDOM/
NEXAM:  .ASCIZ  /EXAMINE/
NDEPO:  .ASCIZ  /DEPOSIT/
NREAD:  .ASCIZ  /READ/
NWRITE: .ASCIZ  /WRITE/
NADC:   .ASCIZ  /ADC/
NPWM:   .ASCIZ  /PWM/
NDIN:   .ASCIZ  /DIN/
NDOUT:  .ASCIZ  /DOUT/
NBENCH: .ASCIZ  /BENCH/
NDEMO:  .ASCIZ  /DEMO/
NPOWER: .ASCIZ  /POWEROFF/
NHALT:  .ASCIZ  /HALT/

TBANN:  .BYTE   CR,LF
        .ASCII  /TAVRO MONITOR 1.0/
        .BYTE   CR,LF
        .ASCII  /TYPE HELP FOR THE COMMANDS/
        .BYTE   CR,LF,0
TPROM:  .ASCIZ  /> /
TRUB:   .BYTE   BS,SPACE,BS,0
TWHAT:  .ASCII  /?/
        .BYTE   CR,LF,0
TOK:    .ASCII  /OK/
        .BYTE   CR,LF,0
TTRAP:  .ASCIZ  /?TRAP AT /
TUTC:   .ASCII  / UTC/
        .BYTE   CR,LF,0
TUP:    .ASCIZ  /UP /
TDAYS:  .ASCIZ  / DAYS /
TTICKS: .ASCIZ  / (/
TTICK2: .ASCII  / TICKS)/
        .BYTE   CR,LF,0
TDERR:  .ASCIZ  /?DISK ERROR /
TADC:   .ASCIZ  /ADC/
TDIN:   .ASCIZ  /DIN /
TBENCH: .ASCII  /BENCH.../
        .BYTE   CR,LF,0
TIPS:   .ASCII  / INSTRUCTIONS PER SECOND/
        .BYTE   CR,LF,0
TNOCLK: .ASCII  /?NO CLOCK/
        .BYTE   CR,LF,0
TPOWER: .ASCII  /POWER OFF/
        .BYTE   CR,LF,0
THALT:  .ASCII  /HALT/
        .BYTE   CR,LF,0
TINVON: .BYTE   ESC,'p,0
TINVOF: .BYTE   ESC,'q,0
TDEMON: .ASCII  /DEMO SHOWN ON THE CONSOLE/
        .BYTE   CR,LF,0

THELP:  .ASCII  /NUMBERS ARE OCTAL, 10. IS DECIMAL/
        .BYTE   CR,LF
        .ASCII  /HELP  DATE  UPTIME  RANDOM [N]/
        .BYTE   CR,LF
        .ASCII  /EXAMINE ADDR [N]  DEPOSIT ADDR VALUE.../
        .BYTE   CR,LF
        .ASCII  /READ DRIVE SECTOR  WRITE DRIVE SECTOR ADDR/
        .BYTE   CR,LF
        .ASCII  /ADC  PWM N VALUE  DIN  DOUT VALUE/
        .BYTE   CR,LF
        .ASCII  /BENCH  DEMO  POWEROFF  HALT/
        .BYTE   CR,LF,0

; The demonstration screen. ESC E clears, ESC f hides the cursor, ESC Y
; addresses a cell, ESC p and ESC q switch inverse video, ESC w and ESC v
; switch line wrap, ESC K erases to the end of the line, ESC M deletes a
; line, ESC e shows the cursor again.
TDEMO1: .BYTE   ESC,'E,ESC,'f
        .BYTE   ESC,'Y,SPACE+0,SPACE+15.,ESC,'p
        .ASCII  / TAVRO TERMINAL DEMO /
        .BYTE   ESC,'q
        .BYTE   ESC,'Y,SPACE+2,SPACE+2
        .ASCII  /NORMAL /
        .BYTE   ESC,'p
        .ASCII  / INVERSE /
        .BYTE   ESC,'q
        .ASCII  / ARROW /
        .BYTE   DEL
        .ASCII  /  ERASE: GONE/
        .BYTE   ESC,'D,ESC,'D,ESC,'D,ESC,'D,ESC,'K
        .BYTE   0
TDEMO2: .BYTE   ESC,'Y,SPACE+19.,SPACE+2
        .ASCII  /THIS LINE IS DELETED BY ESC M/
        .BYTE   ESC,'Y,SPACE+20.,SPACE+2
        .ASCII  /ESC Y, ESC P, ESC Q, ESC K, ESC M, ESC W/
        .BYTE   ESC,'Y,SPACE+19.,SPACE+0,ESC,'M
        .BYTE   ESC,'Y,SPACE+20.,SPACE+2,ESC,'w
        .ASCII  /WRAP OFF: THIS TEXT STOPS AT THE RIGHT EDGE >>>>>>>>>>>>/
        .BYTE   ESC,'v,ESC,'e
        .BYTE   ESC,'Y,SPACE+22.,SPACE+0
        .BYTE   0
        .EVEN

; ---- buffers ------------------------------------------------------------------------

CMDWRD: .BLKB   10.
        .EVEN
OBUF0:  .BLKB   ORSIZE
OBUF1:  .BLKB   ORSIZE
IBUF0:  .BLKB   IRSIZE
IBUF1:  .BLKB   IRSIZE
LBUF0:  .BLKB   LINSIZ+2
LBUF1:  .BLKB   LINSIZ+2

        .END    START
