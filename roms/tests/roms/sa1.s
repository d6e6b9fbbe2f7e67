; Smallest SA-1 image of the kit: the S-CPU side waits forever.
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
SNES_HEADER "ZELVO KIT SA-1", $23, $35, $07, $03, $01
SNES_VECTORS reset, stub, stub, stub
