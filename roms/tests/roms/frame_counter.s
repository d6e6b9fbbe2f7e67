; A LoROM cartridge with 2 KiB of battery-backed SRAM that counts its frames: every vertical blank adds one to the
; first SRAM byte and paints the backdrop in a colour made of that count, while the next three bytes keep a fixed
; signature. A running game shows a new picture every frame, a paused one holds still, and a saved image is
; recognisable.
.p816
.smart
.include "header.inc"

INIDISP  = $2100
CGADD    = $2121
CGDATA   = $2122
NMITIMEN = $4200
RDNMI    = $4210
SRAM     = $700000

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
    lda #$5A
    sta SRAM+1
    lda #$A5
    sta SRAM+2
    lda #$C3
    sta SRAM+3
    lda #$0F
    sta INIDISP             ; display on at full brightness: only the backdrop shows
    lda RDNMI
    lda #$80
    sta NMITIMEN            ; NMI at every vertical blank
forever:
    wai
    bra forever

nmi:
    sep #$20
    pha
    lda RDNMI
    lda SRAM
    inc a
    sta SRAM
    stz CGADD
    sta CGDATA              ; colour 0, low byte: red and the low green bits
    eor #$FF
    and #$7F
    sta CGDATA              ; high byte: blue and the high green bits
    pla
stub:
    rti

SNES_HEADER "ZELVO FRAME COUNTER", $20, $02, $07, $01, $01
SNES_VECTORS reset, nmi, stub, stub
