; A short loop for the debugger's run control: it enables the vblank NMI, stores $42 to work-RAM
; byte 0 once through the low mirror and once through bank $7E, then jumps back to its start
; through the mirror bank $80, so from the second pass on it runs at 80:8000 and never at 00:8000.
.p816
.smart
.include "header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$30
    lda #$80
    sta $4200               ; NMITIMEN: NMI at vblank, no timer IRQ
    lda #$42
    sta a:$0000             ; 00:0000, work RAM through the low mirror
    sta f:$7E0000           ; 7E:0000, the same byte in its own bank
    jml $808000

nmi:
    rti

stub:
    rti

SNES_HEADER "ZELVO RUN CONTROL", $20, $00, $07, $00, $01
SNES_VECTORS reset, nmi, stub, stub
