; SA-1 arithmetic and messages. The S-CPU sets CRV, enables the SA-1's interrupt towards it and
; releases the SA-1 from reset. The SA-1 multiplies, divides and multiply-sums through
; MCNT/MA/MB, keeps the results in I-RAM, writes a marker into BW-RAM and raises its message; the
; S-CPU's IRQ handler copies I-RAM, the BW-RAM marker and the message to work RAM at $0100.
;
; Work RAM after the run:
;   $0100-$0104  MR of $FFFF * $0002          (FE FF FF FF 00)
;   $0105-$0109  MR of $FFF9 / $0002          (FC FF 01 00 00)
;   $010A-$010E  MR of two $7FFF * $7FFF sums (02 00 FE 7F 00)
;   $010F        OF after the sums            (00)
;   $0110        BW-RAM $00:6000 as the S-CPU reads it (A5)
;   $0111        SFR message bits             (05)
;   $0112        1 when the handler has run
.p816
.include "header.inc"

.segment "CODE"

; ---- S-CPU ----
reset:
    SNES_START $01FF
    stz $0112
    ldx #sa1_main
    stx $2203           ; CRV
    lda #$80
    sta $2201           ; SIE: the SA-1's interrupt reaches the S-CPU
    lda #$FF
    sta $2229           ; SIWP: the S-CPU may write all of I-RAM
    stz $2228           ; BWPA: only the first 256 bytes of BW-RAM are protected
    stz $2200           ; CCNT: release the SA-1; it starts at CRV
    cli
wait:
    lda $0112
    beq wait
forever:
    bra forever

irq:
    sep #$20
    rep #$10
    ldx #$0000
copy:
    lda $3000,x         ; I-RAM
    sta $0100,x
    inx
    cpx #$0010
    bne copy
    lda $6000           ; BW-RAM block 0
    sta $0110
    lda $2300           ; SFR
    and #$0F
    sta $0111
    lda #$80
    sta $2202           ; SIC: acknowledge
    lda #$01
    sta $0112
stub:
    rti

; ---- SA-1 ----
.macro MATH mcnt, ma, mb
    lda #mcnt
    sta $2250
    ldx #ma
    stx $2251
    ldx #mb
    stx $2253           ; MBH write runs the operation
.endmacro

.macro KEEP_MR dest
    ldx $2306
    stx dest
    ldx $2308
    stx dest + 2
    lda $230A
    sta dest + 4
.endmacro

sa1_main:
    clc
    xce
    rep #$10
    sep #$20
    lda #$FF
    sta $222A           ; CIWP: the SA-1 may write all of I-RAM
    MATH $00, $FFFF, $0002
    KEEP_MR $0000
    MATH $01, $FFF9, $0002
    KEEP_MR $0005
    MATH $02, $7FFF, $7FFF
    ldx #$7FFF
    stx $2251
    stx $2253
    KEEP_MR $000A
    lda $230B           ; OF
    sta $000F
    lda #$A5
    sta $6100           ; above the protected 256 bytes: stored
    lda #$80
    sta $2227           ; CBWE: the SA-1 may write all of BW-RAM
    lda #$A5
    sta $6000
    lda #$85
    sta $2209           ; SCNT: interrupt the S-CPU with message 5
    stp

SNES_HEADER "ZELVO SA-1 ARITH", $23, $35, $07, $03, $01
SNES_VECTORS reset, stub, irq, stub
