; SuperFX bitmap layouts. The test writes a screen configuration into work RAM before the first
; instruction; the GSU then plots every pixel of the screen, colour x + 3y (colour 0 plotted
; too), flushes its pixel caches with RPIX and stops. The S-CPU copies the bitmap from Game Pak
; RAM into VRAM from word 0 by DMA, lays out a BG1 map at word $6000 that shows the bitmap's
; characters where the screen layout puts them, loads a palette (colour k: low byte k, high byte
; k AND $7F) and turns the screen on.
.p816
.include "header.inc"

; GSU opcodes.
.macro GSU_IWT reg, value
    .byte $F0 | reg, <(value), >(value)
.endmacro
.macro GSU_FROM reg
    .byte $B0 | reg
.endmacro
.macro GSU_ADD reg
    .byte $50 | reg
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
GSU_LOOP  = $3C
GSU_ALT1  = $3D
GSU_PLOT  = $4C
GSU_COLOR = $4E

; The configuration the test writes.
CFG_SCMR   = $0010      ; RON, RAN, height and depth bits
CFG_POR    = $0011      ; plot options for CMODE
CFG_SCBR   = $0012
CFG_BGMODE = $0013
CFG_BASE   = $0014      ; word: SCBR * 1024, where the DMA starts
CFG_COUNT  = $0016      ; word: bytes to copy
CFG_ROWS   = $0018      ; word: characters per column (16, 20, 24), 0 for the OBJ layout
CFG_HEIGHT = $001A      ; word: lines the GSU plots

ROW = $0020
COL = $0022
TMP = $0024

DONE = $0300
COPIED = $0301

.segment "CODE"

reset:
    SNES_START $01FF
    lda #$80
    sta $2100           ; forced blank: VRAM is writable
    stz DONE
    stz COPIED
    ldx #$0000
copy_wait:
    lda wait_routine,x
    sta $0200,x
    inx
    cpx #wait_end - wait_routine
    bne copy_wait
    stz $3037           ; CFGR: the STOP interrupt is not masked
    lda #$01
    sta $3039           ; CLSR: fast clock
    lda CFG_SCBR
    sta $3038
    lda CFG_SCMR
    sta $303A
    stz $3034           ; PBR: the GSU program is in bank 0
    lda CFG_POR         ; R0: the plot options
    sta $3000
    stz $3001
    lda CFG_HEIGHT      ; R3: lines to plot
    sta $3006
    lda CFG_HEIGHT + 1
    sta $3007
    cli
    ldx #gsu_program
    jml $000200         ; the GSU is started from work RAM

after_wait:
    sei
    lda #$80
    sta $2115           ; VMAIN: word steps after the high byte
    ldx #$0000
    stx $2116
    lda #$01
    sta $4300           ; DMAP0: A to B, two registers
    lda #$18
    sta $4301           ; BBAD0: VMDATAL
    ldx CFG_BASE
    stx $4302
    lda #$70
    sta $4304           ; from Game Pak RAM
    ldx CFG_COUNT
    stx $4305
    lda #$01
    sta $420B
    jsr build_map
    jsr load_palette
    lda CFG_BGMODE
    sta $2105
    lda #$60
    sta $2107           ; BG1SC: map at word $6000, 32 x 32
    stz $210B           ; BG12NBA: BG1 characters at word 0
    lda #$FF
    sta $210E
    lda #$03
    sta $210E           ; BG1VOFS = -1: frame row 0 shows map row 0
    lda #$01
    sta $212C           ; TM: BG1 on the main screen
    lda #$0F
    sta $2100           ; INIDISP: screen on, full brightness
    lda #$01
    sta COPIED
forever:
    bra forever

; Map entry (col, row): col * rows + row in the column layouts; in the OBJ layout
; (row / 16) * 512 + (col / 16) * 256 + (row mod 16) * 16 + col mod 16.
build_map:
    rep #$20
    ldx #$6000
    stx $2116
    stz ROW
map_row:
    stz COL
map_col:
    lda CFG_ROWS
    beq obj_entry
    ldx COL
    lda ROW
multiply:
    cpx #$0000
    beq write_entry
    clc
    adc CFG_ROWS
    dex
    bra multiply
obj_entry:
    lda ROW
    and #$0010
    asl
    asl
    asl
    asl
    asl
    sta TMP
    lda COL
    and #$0010
    asl
    asl
    asl
    asl
    ora TMP
    sta TMP
    lda ROW
    and #$000F
    asl
    asl
    asl
    asl
    ora TMP
    sta TMP
    lda COL
    and #$000F
    ora TMP
write_entry:
    and #$03FF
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
    sta $2122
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

; Runs from work RAM $0200.
wait_routine:
    stx $301E           ; R15: starts the GSU, which takes the ROM
wait_loop:
    lda DONE
    beq wait_loop       ; relative: the same at $0203
    jml after_wait
wait_end:

gsu_program:
    .byte GSU_CACHE         ; run from the instruction cache
    .byte GSU_ALT1, GSU_COLOR  ; CMODE R0
    GSU_IWT 2, 0            ; y
outer:
    GSU_IWT 1, 0            ; x
    GSU_IWT 12, 256         ; pixels per line
    GSU_IWT 13, inner
inner:
    GSU_FROM 2
    GSU_ADD 2               ; R0 = 2y
    GSU_ADD 2               ; R0 = 3y
    GSU_ADD 1               ; R0 = x + 3y
    .byte GSU_COLOR
    .byte GSU_LOOP
    .byte GSU_PLOT          ; delay slot: plots and moves x on every pass
    GSU_INC 2
    GSU_FROM 2
    GSU_CMP 3
    GSU_BNE outer
    .byte GSU_NOP
    .byte GSU_ALT1, GSU_PLOT  ; RPIX flushes both pixel caches
    .byte GSU_STOP, GSU_NOP

SNES_HEADER_EXT "ZELVO SUPERFX SCREENS", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, stub, irq_rom, stub
