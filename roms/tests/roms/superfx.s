; Smallest SuperFX image of the kit: an extended header gives 64 KiB of work RAM.
.p816
.include "header.inc"
.segment "CODE"
reset:
    sei
    clc
    xce
forever:
    bra forever
stub:
    rti
SNES_HEADER_EXT "ZELVO KIT SUPERFX", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, stub, stub, stub
