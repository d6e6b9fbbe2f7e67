; Reads that nothing drives: they give the last byte on the data bus, usually the last operand
; byte fetched (the high byte of an absolute address, the bank of a long one) or the last byte
; of a pointer. First the status form: PHP/PLP around REP/SEP width changes, BIT RDNMI and BIT
; TIMEUP as acknowledges (their bit 6 is undriven, so V comes from the $42 of the address), then
; PHP/PLA. Then single reads of unused addresses and undriven register bits in several addressing
; forms, and two general DMAs that read unused addresses.
;
; Results (bank 0 work RAM), one byte each unless said:
;   $0400 status read by PHP/PLA        $0401 LDA $4210      $0402 LDA $304210
;   $0403 LDA $4211      $0404 LDA $3F4211    $0405 LDA $4212      $0406 LDA $2E4212
;   $0407 LDA $2000      $0408 LDA $1FF0,X (X = $20)          $0409 LDA ($10),Y ($5000 + $123)
;   $040A LDA $304000,X (X = 5)               $040B LDA $6000 (no cartridge memory there)
;   $040C-$040D LDA $2000 with a 16-bit A     $040E LDA [$12] ($3B:4100)
;   $040F LDA $4016      $0410 LDA $4017      $0411 LDA $4200      $0412 LDA $2181
;   $0413 LDA $430C      $0414 LDA $2100      $0415 LDA $2137
;   $04FF $A5 when the program has finished.
; DMA: CGRAM colours 0-1 from $00:1FFE-$00:2001 (two work-RAM bytes $12 $34, then two unused
; addresses), colour 2 from $00:6000-$00:6001 (unused only).

.p816
.smart
.include "header.inc"

RESULT = $0400
DONE   = $04FF

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$FF            ; every flag clear: 16-bit A and index
    lda #$0000
    tcd
    ldx #$1FFF
    txs
    sep #$20
    pha
    plb                 ; DB = 0

    ; The status form. P = M I C, 16-bit index.
    sep #$25
    php
    rep #$20
    sep #$10
    php
    sep #$30
    rep #$30
    plp                 ; M clear, X set
    plp                 ; M I C, X clear
    .a8
    .i16
    lda #$00
    bit $4210           ; RDNMI: V is bit 6 of the $42 left on the bus
    bit $4211           ; TIMEUP: the same
    lda #$01            ; N and Z clear, V kept
    php
    pla
    sta RESULT + $00    ; $65: N- V M X- D- I Z- C

    ldx #$0000
    ldy #$0000
    lda $4210
    sta RESULT + $01
    lda $304210
    sta RESULT + $02
    lda $4211
    sta RESULT + $03
    lda $3F4211
    sta RESULT + $04
    lda $4212
    sta RESULT + $05
    lda $2E4212
    sta RESULT + $06
    lda $2000
    sta RESULT + $07
    ldx #$0020
    lda $1FF0,x
    sta RESULT + $08
    ldx #$5000
    stx $10
    ldy #$0123
    lda ($10),y
    sta RESULT + $09
    ldx #$0005
    lda $304000,x
    sta RESULT + $0A
    lda $6000
    sta RESULT + $0B
    rep #$20
    lda $2000
    sta RESULT + $0C
    sep #$20
    ldx #$4100
    stx $12
    lda #$3B
    sta $14
    lda [$12]
    sta RESULT + $0E
    lda $4016
    sta RESULT + $0F
    lda $4017
    sta RESULT + $10
    lda $4200
    sta RESULT + $11
    lda $2181
    sta RESULT + $12
    lda $430C
    sta RESULT + $13
    lda $2100
    sta RESULT + $14
    lda $2137
    sta RESULT + $15

    ; DMA channel 0, A to B, step +1, to CGDATA.
    lda #$12
    sta $1FFE
    lda #$34
    sta $1FFF
    stz $2121           ; CGADD = 0
    stz $4300
    lda #$22
    sta $4301
    ldx #$1FFE
    stx $4302
    stz $4304
    ldx #$0004
    stx $4305
    lda #$01
    sta $420B
    ldx #$6000          ; colour 2 from unused addresses only
    stx $4302
    ldx #$0002
    stx $4305
    lda #$01
    sta $420B

    lda #$A5
    sta DONE
forever:
    bra forever

stub:
    rti

SNES_HEADER "ZELVO OPEN BUS", $20, $00, $07, $00, $01
SNES_VECTORS reset, stub, stub, stub
