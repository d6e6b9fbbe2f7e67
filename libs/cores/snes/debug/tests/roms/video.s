; A still picture for the video inspector: in BG mode 1, BG1 shows character 1 (its top row holds
; colour indices 3, 2, 1, 0, then zeros) at map entry 0 in palette 1, whose colours 17-19 are red,
; green and blue; window 1 covers columns 16-79 and masks BG1 on the main screen. A line shows
; the map row one below its vertical scroll, so the scroll is $3FF. Then the program waits with
; the screen on.

.p816
.smart
.include "header.inc"

INIDISP = $2100
BGMODE  = $2105
BG1SC   = $2107
BG12NBA = $210B
BG1VOFS = $210E
VMAIN   = $2115
VMADDL  = $2116
VMDATAL = $2118
VMDATAH = $2119
CGADD   = $2121
CGDATA  = $2122
W12SEL  = $2123
WH0     = $2126
WH1     = $2127
TM      = $212C
TMW     = $212E

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    sep #$20
    ldx #$1FFF
    txs
    lda #$80
    sta INIDISP             ; forced blank while the memories are filled

    lda #$01
    sta BGMODE
    lda #$04
    sta BG1SC               ; map at word $0400, 32 x 32
    stz BG12NBA             ; characters at word 0
    lda #$FF                ; vertical scroll $3FF: the first line shows map row 0
    sta BG1VOFS
    lda #$03
    sta BG1VOFS

    lda #$80
    sta VMAIN               ; step after the high byte
    ldx #$0010              ; character 1, row 0, planes 0 and 1
    stx VMADDL
    lda #$A0
    sta VMDATAL
    lda #$C0
    sta VMDATAH
    ldx #$0400              ; map entry (0, 0): character 1, palette 1
    stx VMADDL
    lda #$01
    sta VMDATAL
    lda #$04
    sta VMDATAH

    lda #17
    sta CGADD
    lda #$1F                ; red
    sta CGDATA
    stz CGDATA
    lda #$E0                ; green
    sta CGDATA
    lda #$03
    sta CGDATA
    stz CGDATA              ; blue
    lda #$7C
    sta CGDATA

    lda #$02
    sta W12SEL              ; window 1 on BG1
    lda #16
    sta WH0
    lda #79
    sta WH1
    lda #$01
    sta TM
    sta TMW
    lda #$0F
    sta INIDISP

forever:
    bra forever

stub:
    rti

SNES_HEADER "ZELVO VIDEO TEST", $20, $00, $07, $00, $01
SNES_VECTORS reset, stub, stub, stub
