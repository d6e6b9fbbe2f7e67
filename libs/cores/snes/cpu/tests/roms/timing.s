; A few instructions whose master cycles the test checks one by one, with the register page
; $21xx at 6 master cycles per access and everything else at 8.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU TIMING", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    lda $2100           ; 6 x 4 + 2 + 2 + 2 + 0
    nop                 ; 6 x 2 + 2
    lda #$12            ; 6 x 2 + 2 + 2
    sta $0010           ; 6 x 3 + 2 + 2 + 2
    clc
    xce
    rep #$20
    lda $2100           ; 16-bit: 6 x 5 + 2 + 2 + 2 + 0 + 0
    stp

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
