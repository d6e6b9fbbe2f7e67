; A LoROM cartridge with 2 KiB of battery-backed SRAM: every frame it counts the frames in the
; first SRAM byte and keeps a fixed signature in the next three, so a saved image is recognisable.
.p816
.smart
.include "header.inc"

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
    pla
stub:
    rti

SNES_HEADER "ZELVO BATTERY", $20, $02, $07, $01, $01
SNES_VECTORS reset, nmi, stub, stub
