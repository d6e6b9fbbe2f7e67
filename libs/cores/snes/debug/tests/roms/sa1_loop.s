; An SA-1 cartridge whose S-CPU starts the SA-1 at `sa1_loop` and then waits; the SA-1 runs a loop
; of eight NOPs and a branch back, several of them per S-CPU instruction.
.p816
.smart
.include "header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    sep #$20
    lda #<sa1_loop
    sta $2203               ; CRV: the SA-1's reset vector
    lda #>sa1_loop
    sta $2204
    stz $2200               ; CCNT: the SA-1 leaves reset
forever:
    bra forever

stub:
    rti

sa1_loop:
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    bra sa1_loop

SNES_HEADER "ZELVO SA1 LOOP", $23, $34, $07, $00, $01
SNES_VECTORS reset, stub, stub, stub
