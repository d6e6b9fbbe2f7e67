; A listing of the disassembler's addressing modes, register names and destinations; the test
; compares the lines of bank $00 from $8000 with the source as written here.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO DISASM LIST", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    lda #$1234
    ldx #$00ff
    sta a:$2100
    sta f:$7e2105
    lda a:$4300,x
    stz a:$2300
    lda z:$10
    lda ($12),y
    lda [$14]
    lda $03,s
    lda ($05,s),y
    mvn #$7e,#$7f       ; source bank, destination bank
    jsr sub
    jsl f:sub
    bne back
    brl forward
back:
    jmp ($8000)
forward:
    jml [$fffc]
    pea $2100
    per back
    sep #$20
    wai
    stp
sub:
    rts

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
