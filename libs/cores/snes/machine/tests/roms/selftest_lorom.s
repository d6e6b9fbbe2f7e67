; The self-test as a 128 KiB LoROM image.
.p816
.smart
.include "header.inc"
.include "roms/selftest.inc"
SNES_HEADER "ZELVO SELFTEST LOROM", $20, $00, $07, $00, $01
