; I/O block, DMA and HDMA through the machine. At start: a serial read of both pads into
; $0240-$0250 and $0260, a general DMA of 16 ROM bytes into $7E:1000 through WMDATA, then NMI with
; automatic joypad reading and an HDMA channel writing WMDATA on lines 0-9. The NMI handler counts
; frames at $0220, copies JOY1 to $0222 and points the work-RAM port back at $2000.

.p816
.smart
.include "header.inc"

JOYSER0  = $4016
JOYSER1  = $4017
NMITIMEN = $4200
MDMAEN   = $420B
HDMAEN   = $420C
RDNMI    = $4210
JOY1L    = $4218
WMADDL   = $2181
WMADDM   = $2182
WMADDH   = $2183

NMI_COUNT = $0220
JOY_COPY  = $0222
SERIAL    = $0240
SERIAL2   = $0260

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$1FFF
    txs
    lda #$00
    pha
    plb
    stz NMI_COUNT
    stz NMI_COUNT+1

    ; Serial read: latch on the strobe's falling edge, then 17 reads of port 1.
    lda #$01
    sta JOYSER0
    stz JOYSER0
    ldx #$0000
@serial:
    lda JOYSER0
    sta SERIAL,x
    inx
    cpx #17
    bne @serial
    lda JOYSER1
    sta SERIAL2

    ; General DMA: 16 bytes of ROM to WMDATA, the port at $01000.
    stz WMADDL
    lda #$10
    sta WMADDM
    stz WMADDH
    stz $4300               ; A to B, step +1, mode 0
    lda #$80
    sta $4301               ; B = $2180
    ldx #.loword(dma_source)
    stx $4302
    stz $4304
    ldx #16
    stx $4305
    lda #$01
    sta MDMAEN

    ; HDMA channel 1: direct, mode 0, to WMDATA from the table below.
    stz $4310
    lda #$80
    sta $4311
    ldx #.loword(hdma_table)
    stx $4312
    stz $4314
    lda #$00
    sta WMADDL
    lda #$20
    sta WMADDM
    stz WMADDH
    lda #$02
    sta HDMAEN

    lda RDNMI               ; clear a stale flag
    lda #$81                ; NMI and automatic joypad reading
    sta NMITIMEN
forever:
    bra forever

nmi:
    rep #$20
    pha
    inc NMI_COUNT
    lda JOY1L
    sta JOY_COPY
    sep #$20
    stz WMADDL
    lda #$20
    sta WMADDM
    stz WMADDH
    lda RDNMI
    rep #$20
    pla
    rti

stub:
    rti

dma_source:
    .byte $10, $21, $32, $43, $54, $65, $76, $87, $98, $A9, $BA, $CB, $DC, $ED, $FE, $0F

hdma_table:
    .byte $8A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10
    .byte $00

SNES_HEADER "ZELVO IO TEST", $20, $00, $07, $00, $01
SNES_VECTORS reset, nmi, stub, stub
