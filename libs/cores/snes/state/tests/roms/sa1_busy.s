; Both processors of an SA-1 cartridge busy at once, for savestates taken mid-run. The S-CPU
; releases the SA-1, then counts in work RAM and copies the SA-1's I-RAM counter beside it and to
; the APU ports; the SA-1 counts in I-RAM and multiplies the count by itself, forever.
.p816
.include "header.inc"

.segment "CODE"

; ---- S-CPU ----
reset:
    SNES_START $01FF
    ldx #sa1_main
    stx $2203           ; CRV
    lda #$FF
    sta $2229           ; SIWP: the S-CPU may write all of I-RAM
    stz $2228           ; BWPA
    stz $2200           ; CCNT: release the SA-1
    rep #$20
cpu_loop:
    inc $0010
    lda $3000           ; the SA-1's count in I-RAM
    sta $0012
    sta $2140           ; APU ports 0 and 1
    bra cpu_loop

stub:
    rti

; ---- SA-1 ----
sa1_main:
    clc
    xce
    sep #$20
    lda #$FF
    sta $222A           ; CIWP: the SA-1 may write all of I-RAM
    rep #$30
    stz $3000
    stz $2250           ; MCNT: multiply
sa1_loop:
    inc $3000
    lda $3000
    sta $2251           ; MA
    sta $2253           ; MB; the write of MBH runs the multiplication
    bra sa1_loop

SNES_HEADER "ZELVO STATE SA-1", $23, $35, $07, $03, $01
SNES_VECTORS reset, stub, stub, stub
