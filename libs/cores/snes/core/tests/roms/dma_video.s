; DMA into video memory: the palette goes to CGRAM through $2122 (mode 0), two 4-bit tiles to VRAM
; through $2118/$2119 (mode 1), and the BG1 map is filled with tile 1 by a fixed-source DMA to
; $2118 alone (VMAIN increments after the low byte). Then the screen shows tile 1 everywhere.
.p816
.smart
.include "header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$38
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta $2100               ; forced blank

    stz $2121               ; CGRAM address 0
    stz $4300               ; channel 0: A to B, one register, incrementing
    lda #$22
    sta $4301
    ldx #palette
    stx $4302
    lda #^palette
    sta $4304
    ldx #(palette_end - palette)
    stx $4305
    lda #$01
    sta $420B

    lda #$80
    sta $2115               ; VMAIN: step after the high byte
    ldx #$0000
    stx $2116
    lda #$01
    sta $4310               ; channel 1: two registers, $2118 then $2119
    lda #$18
    sta $4311
    ldx #tiles
    stx $4312
    lda #^tiles
    sta $4314
    ldx #(tiles_end - tiles)
    stx $4315
    lda #$02
    sta $420B

    stz $2115               ; VMAIN: step after the low byte
    ldx #$0400
    stx $2116
    lda #$08
    sta $4320               ; channel 2: fixed source, one register
    lda #$18
    sta $4321
    ldx #one
    stx $4322
    lda #^one
    sta $4324
    ldx #1024
    stx $4325
    lda #$04
    sta $420B

    lda #$01
    sta $2105               ; mode 1
    lda #$04
    sta $2107               ; BG1 map at word $0400
    stz $210B               ; BG1 tiles at word 0
    lda #$01
    sta $212C               ; BG1 on the main screen
    lda #$0F
    sta $2100
forever:
    bra forever

stub:
    rti

.segment "RODATA"
palette:
    .word $0000, $001F, $03E0, $7C00, $7FFF, $0210, $4010, $1084, $56B5, $0000, $0000, $0000, $0000, $0000, $0000, $0000
palette_end:
tiles:
    .res 32, $00
    .byte $AA, $66, $AA, $66, $AA, $66, $AA, $66, $AA, $66, $AA, $66, $AA, $66, $AA, $66, $1E, $01, $1E, $01, $1E, $01, $1E, $01, $1E, $01, $1E, $01, $1E, $01, $1E, $01
tiles_end:
one:
    .byte $01

SNES_HEADER "ZELVO DMA VIDEO", $20, $00, $07, $00, $01
SNES_VECTORS reset, stub, stub, stub
