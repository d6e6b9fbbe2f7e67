; 513 nested JSRs; at the deepest one a WDM marks the moment the test inspects the call stack,
; then every call returns and the program stops.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU CALLS", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    ldy #513
    jsr recurse
    stp

recurse:
    dey
    beq bottom
    jsr recurse
    rts
bottom:
    .byte $42, $00      ; wdm
    rts

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
