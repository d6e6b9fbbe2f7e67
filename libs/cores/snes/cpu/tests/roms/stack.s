; The emulation-mode stack rule: the old 6502 pushes and pulls wrap within page 1, the 65C816
; additions step S as a 16-bit value during the instruction. S and the touched bytes are stored
; from $0300 on.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU STACK", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    ldx #$00
    txs                 ; S = $0100
    lda #$55
    pha                 ; writes $0100, S wraps to $01FF
    tsx
    stx $0300

    ldx #$00
    txs
    pea $1234           ; writes $0100 and $00FF, S = $01FE
    tsx
    stx $0301

    lda #$7E
    sta $0200
    ldx #$FF
    txs
    plb                 ; reads $0200, S = $0100
    tsx
    txa
    sta f:$000302       ; long stores: DB is $7E now
    phb                 ; writes $0100
    pla                 ; reads $0100 again (page 1)
    sta f:$000303
    ldx #$F0
    txs
    lda #$00
    pha
    plb                 ; DB back to 0 (inside page 1, so PLB reads what PHA wrote)

    ldx #$00
    txs
    jsr sub             ; return address at $0100 and $01FF
back:
    tsx
    stx $0306
    lda $00FF
    sta $0307
    lda #<(back - 1)
    sta $0308
    lda #>(back - 1)
    sta $0309
    stp

sub:
    tsx
    stx $0304
    lda $0100
    sta $0305
    lda $01FF
    sta $030A
    rts

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
