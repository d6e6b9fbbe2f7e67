; The self-test as a 128 KiB HiROM image with 2 KiB of battery-backed save memory.
.p816
.smart
.include "header.inc"
.include "roms/selftest.inc"
SNES_HEADER "ZELVO SELFTEST HIROM", $21, $02, $07, $01, $01
