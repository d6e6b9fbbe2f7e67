; Smallest HiROM image of the kit: an endless loop behind a full header.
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
SNES_HEADER "ZELVO KIT HIROM", $21, $02, $07, $03, $01
SNES_VECTORS reset, stub, stub, stub
