; A SuperFX program for the GSU listing: prefixes, register moves, the ALT forms, a loop and a
; branch with their delay slots. The test lists bank $00 from $8000 through the GSU's map and
; compares the lines with the source as written here.
.p816
.include "header.inc"

.macro GSU_IWT reg, value
    .byte $F0 | reg, <(value), >(value)
.endmacro
.macro GSU_IBT reg, value
    .byte $A0 | reg, value
.endmacro
.macro GSU_WITH reg
    .byte $20 | reg
.endmacro
.macro GSU_TO reg
    .byte $10 | reg
.endmacro
.macro GSU_FROM reg
    .byte $B0 | reg
.endmacro
.macro GSU_ADD reg
    .byte $50 | reg
.endmacro
.macro GSU_DEC reg
    .byte $E0 | reg
.endmacro
.macro GSU_LINK count
    .byte $90 | count
.endmacro
.macro GSU_JMP reg
    .byte $90 | reg
.endmacro
.macro GSU_BNE target
    .byte $08
    .byte <(target - (* + 1))   ; * is the displacement byte: relative to the next instruction
.endmacro
GSU_STOP = $00
GSU_NOP  = $01
GSU_LOOP = $3C
GSU_ALT1 = $3D
GSU_ALT2 = $3E
GSU_ALT3 = $3F

.segment "CODE"

gsu_program:                ; $00:8000
    GSU_IWT 1, $1234
    GSU_IBT 12, $10
    GSU_WITH 3
    GSU_TO 4                ; after "with": move r4
    .byte GSU_ALT1
    GSU_ADD 5               ; adc r5
    .byte GSU_ALT2
    GSU_IBT 2, $40          ; sms ($40*2), r2
    .byte GSU_ALT1
    GSU_FROM 6              ; "from" keeps ALT1
    GSU_ADD 7               ; adc r7
    .byte GSU_ALT3
    GSU_IWT 8, $5678        ; lm r8, ($5678)
loop_top:
    GSU_DEC 12
    .byte GSU_LOOP, GSU_NOP
    GSU_BNE loop_top
    .byte GSU_NOP
    GSU_LINK 4
    GSU_JMP 11
    .byte GSU_NOP
    .byte GSU_STOP, GSU_NOP

reset:
    sei
idle:
    bra idle
stub:
    rti

SNES_HEADER_EXT "ZELVO GSU LISTING", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, stub, stub, stub
