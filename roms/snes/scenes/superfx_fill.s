; A SuperFX fill scene for the benchmarks and the frame-by-frame comparisons. Without end, the GSU
; fills a trapezoid into its 256 x 128 4-bit bitmap, one span per line in a colour that moves on
; with every pass, and stops; the S-CPU then copies the bitmap into VRAM a quarter per vertical
; blank and starts the GSU again. The S-CPU sleeps in work RAM while the GSU owns the ROM, until
; the GSU's STOP interrupt, and sleeps until each vertical blank's NMI while it copies.
.p816
.include "header.inc"

.macro GSU_IWT reg, value
    .byte $F0 | reg, <(value), >(value)
.endmacro
.macro GSU_FROM reg
    .byte $B0 | reg
.endmacro
.macro GSU_TO reg
    .byte $10 | reg
.endmacro
.macro GSU_WITH reg
    .byte $20 | reg
.endmacro
.macro GSU_ADD reg
    .byte $50 | reg
.endmacro
.macro GSU_SUB reg
    .byte $60 | reg
.endmacro
.macro GSU_INC reg
    .byte $D0 | reg
.endmacro
.macro GSU_CMP reg          ; ALT3 prefix and SUB Rn
    .byte $3F, $60 | reg
.endmacro
.macro GSU_BNE target       ; from the delay slot; * is the displacement byte here
    .byte $08, <(target - (* + 1))
.endmacro
GSU_STOP  = $00
GSU_NOP   = $01
GSU_CACHE = $02
GSU_LSR   = $03
GSU_LOOP  = $3C
GSU_ALT1  = $3D
GSU_PLOT  = $4C
GSU_COLOR = $4E

ROW = $0020
COL = $0022
BASE = $0024
CHUNK = $0026
DONE = $0300

.segment "CODE"

reset:
    SNES_START $01FF
    lda #$80
    sta $2100           ; forced blank while the picture is set up
    stz DONE
    ldx #$0000
    stx BASE
copy_wait:
    lda wait_routine,x
    sta $0200,x
    inx
    cpx #wait_end - wait_routine
    bne copy_wait
    jsr build_map
    jsr load_palette
    lda #$01
    sta $2105           ; mode 1
    lda #$60
    sta $2107           ; BG1 map at word $6000, 32 x 32
    stz $210B           ; BG1 characters at word 0
    lda #$FF
    sta $210E
    lda #$03
    sta $210E           ; BG1VOFS = -1: frame row 0 shows map row 0
    lda #$01
    sta $212C
    lda #$0F
    sta $2100
    stz $3037           ; CFGR: the STOP interrupt is not masked
    lda #$01
    sta $3039           ; CLSR: fast clock
    stz $3038           ; SCBR: the bitmap at Game Pak RAM 0
    lda #$19
    sta $303A           ; SCMR: GSU owns ROM and RAM, 128 lines, 4 bits
    stz $3034           ; PBR: the GSU program in bank 0
pass:
    rep #$20
    lda BASE
    sta $3008           ; R4: the colour of the first span
    lda #128
    sta $3006           ; R3: lines
    sep #$20
    stz DONE
    cli
    ldx #gsu_program
    jml $000200

after_wait:
    sei
    ; A quarter of the bitmap per vertical blank, from word 0; the NMI only while the GSU is
    ; stopped, as its vector is in ROM.
    lda #$80
    sta $2115
    ldx #$0000
    stx CHUNK
    lda #$80
    sta $4200
copy_chunk:
    wai
    rep #$20
    lda CHUNK
    lsr
    sta $2116
    lda CHUNK
    sta $4302
    lda #$1000
    sta $4305
    clc
    lda CHUNK
    adc #$1000
    sta CHUNK
    sep #$20
    lda #$01
    sta $4300           ; A to B, two registers
    lda #$18
    sta $4301
    lda #$70
    sta $4304           ; from Game Pak RAM
    lda #$01
    sta $420B
    ldx CHUNK
    cpx #$4000
    bne copy_chunk
    stz $4200
    rep #$20
    inc BASE
    sep #$20
    jmp pass

; The bitmap's characters in columns of 16: entry (col, row) = col * 16 + row for the top 16 rows.
build_map:
    rep #$20
    ldx #$6000
    stx $2116
    stz ROW
map_row:
    stz COL
map_col:
    lda ROW
    cmp #16
    bcs blank_entry
    lda COL
    asl
    asl
    asl
    asl
    ora ROW
    bra write_entry
blank_entry:
    lda #$03FF
write_entry:
    sta $2118
    inc COL
    lda COL
    cmp #32
    bne map_col
    inc ROW
    lda ROW
    cmp #32
    bne map_row
    sep #$20
    rts

load_palette:
    stz $2121
    ldx #$0000
palette:
    txa
    asl
    asl
    sta $2122
    txa
    and #$7F
    sta $2122
    inx
    cpx #$0100
    bne palette
    rts

; STOP has cleared GO by the time the S-CPU takes the interrupt, so the ROM vector is read.
irq_rom:
    lda $3031           ; SFR high: acknowledges the interrupt
    lda #$01
    sta DONE
stub:
    rti

nmi:
    bit $4210           ; acknowledges the NMI; A is left as it is
    rti

; Runs from work RAM $0200.
wait_routine:
    stx $301E           ; R15: starts the GSU, which takes the ROM
wait_loop:
    wai
    lda DONE
    beq wait_loop
    jml after_wait
wait_end:

; Line y spans x = y / 2 to 255 - y / 2 (256 - y pixels) in colour R4 + y.
gsu_program:
    .byte GSU_CACHE
    GSU_IWT 2, 0            ; y
outer:
    GSU_FROM 2
    GSU_TO 1
    .byte GSU_LSR           ; x = y / 2
    GSU_IWT 12, 256
    GSU_WITH 12
    GSU_SUB 2               ; pixels
    GSU_FROM 4
    GSU_ADD 2
    .byte GSU_COLOR
    GSU_IWT 13, inner
inner:
    .byte GSU_LOOP
    .byte GSU_PLOT          ; delay slot: plots and moves x on every pass
    GSU_INC 2
    GSU_FROM 2
    GSU_CMP 3
    GSU_BNE outer
    .byte GSU_NOP
    .byte GSU_ALT1, GSU_PLOT  ; RPIX flushes both pixel caches
    .byte GSU_STOP, GSU_NOP

SNES_HEADER_EXT "ZELVO SCENE SUPERFX", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, nmi, irq_rom, stub
