; MVN copies a 16-byte message from ROM to $7E:2000 one byte per step; MVP then moves it four
; bytes up within bank $7E, back to front. The registers afterwards are stored from $0200 on.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU BLOCK MOVE", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs

    lda #15                     ; bytes to move, minus one
    ldx #.loword(message)
    ldy #$2000
forward:
    mvn #^message, #$7E         ; source bank, destination bank
    phb                         ; DB after the move
    phk
    plb                         ; bank 0 again for the stores
    sta $0200
    stx $0202
    sty $0204
    sep #$20
    pla
    sta $0206
    rep #$20

    lda #15
    ldx #$200F
    ldy #$2013
backward:
    mvp #$7E, #$7E
    phk
    plb
    sta $0208
    stx $020A
    sty $020C
    stp

unused:
    rti

.segment "RODATA"
message:
    .byte "ZELVO BLOCK MOVE"

SNES_VECTORS reset, unused, unused, unused
