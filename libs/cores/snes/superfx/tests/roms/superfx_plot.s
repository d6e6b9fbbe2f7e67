; SuperFX plotting. The S-CPU copies its wait loop into work RAM (while the GSU runs it owns the
; ROM, which then reads as the fixed vector bytes), starts the GSU program below and waits. The
; GSU plots a 16 x 16 pattern, colour (x + y) & 15, into a 4-bit bitmap of height 128 at the start
; of Game Pak RAM, flushes its pixel caches with RPIX and stops. The S-CPU's IRQ handler
; acknowledges the interrupt; the S-CPU then copies the first 1 KiB of the bitmap into VRAM from
; word 0, shows it on BG1 and sets $0301.
.p816
.include "header.inc"

; GSU opcodes.
.macro GSU_IWT reg, value
    .byte $F0 | reg, <(value), >(value)
.endmacro
.macro GSU_IBT reg, value
    .byte $A0 | reg, value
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
    stz $3038           ; SCBR: bitmap at RAM 0
    lda #$19
    sta $303A           ; SCMR: RON, RAN, 4 bits per pixel, height 128
    stz $3034           ; PBR: the GSU program is in bank 0
    cli
    ldx #gsu_program
    jml $000200         ; the GSU is started from work RAM

after_wait:
    lda #$80
    sta $2115           ; VMAIN: word steps after the high byte
    stz $2116
    stz $2117
    ldx #$0000
copy_bitmap:
    lda $700000,x
    sta $2118
    inx
    lda $700000,x
    sta $2119
    inx
    cpx #$0400
    bne copy_bitmap
    jsr show_bitmap
    lda #$01
    sta COPIED
forever:
    bra forever

; STOP has cleared GO by the time the S-CPU takes the interrupt, so the ROM vector is read.
irq_rom:
    lda $3031           ; SFR high: acknowledges the interrupt
    lda #$01
    sta DONE
stub:
    rti

; BG1 in mode 1 shows the bitmap at the top left: characters from VRAM word 0, the tilemap at
; word $1000 with character 2 (blank) everywhere but the four characters of the pattern, which
; the bitmap stores column by column (character x * 16 + y). Colour k is grey level k.
show_bitmap:
    lda #$01
    sta $2105           ; BGMODE: mode 1
    lda #$10
    sta $2107           ; BG1SC: tilemap at word $1000, 32 x 32
    stz $210B           ; BG12NBA: BG1 characters at word 0
    lda #$FF
    sta $210E
    lda #$03
    sta $210E           ; BG1VOFS = -1: frame row 0 shows tilemap row 0
    ldx #$1000
    stx $2116
    ldx #$0400
fill_map:
    lda #$02
    sta $2118
    stz $2119
    dex
    bne fill_map
    ldx #$1000          ; tile (0, 0): character 0
    stx $2116
    stz $2118
    stz $2119
    lda #$10            ; tile (1, 0): character 16
    sta $2118
    stz $2119
    ldx #$1020          ; tile (0, 1): character 1
    stx $2116
    lda #$01
    sta $2118
    stz $2119
    lda #$11            ; tile (1, 1): character 17
    sta $2118
    stz $2119
    stz $2121           ; CGADD
    ldx #$0000
palette:
    lda grey_levels,x
    sta $2122
    inx
    cpx #$0020
    bne palette
    lda #$01
    sta $212C           ; TM: BG1 on the main screen
    lda #$0F
    sta $2100           ; INIDISP: screen on, full brightness
    rts

grey_levels:            ; BGR555 k * $0421 for k = 0 to 15
    .word $0000, $0421, $0842, $0C63, $1084, $14A5, $18C6, $1CE7
    .word $2108, $2529, $294A, $2D6B, $318C, $35AD, $39CE, $3DEF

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
    GSU_IWT 2, 0            ; y
outer:
    GSU_IWT 1, 0            ; x
    GSU_IBT 12, 16          ; pixels per row
    GSU_IWT 13, inner
inner:
    GSU_FROM 1
    GSU_ADD 2               ; R0 = x + y
    .byte GSU_COLOR
    .byte GSU_LOOP
    .byte GSU_PLOT          ; delay slot: plots and moves x on every pass
    GSU_INC 2
    GSU_IBT 0, 16
    GSU_FROM 2
    GSU_CMP 0
    GSU_BNE outer
    .byte GSU_NOP
    .byte GSU_ALT1, GSU_PLOT  ; RPIX flushes both pixel caches
    .byte GSU_STOP, GSU_NOP

SNES_HEADER_EXT "ZELVO SUPERFX PLOT", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, stub, irq_rom, stub
