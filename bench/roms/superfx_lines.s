; A SuperFX scene for the benchmarks: after every vertical blank the S-CPU starts the GSU, which
; plots a band of 16 lines of 256 pixels into its 4-bit bitmap (height 128), a row lower and a
; colour further each frame, flushes its pixel caches and stops. The S-CPU waits in work RAM
; (while the GSU runs it owns the ROM), polling GO in SFR, and then waits for the next NMI.
.p816
.include "header.inc"

.include "roms/gsu.inc"

FRAME = $0010               ; 16 bits

.segment "CODE"

reset:
    SNES_START $01FF
    ldx #$0000
    stx FRAME
copy_wait:
    lda wait_routine,x
    sta $0200,x
    inx
    cpx #wait_end - wait_routine
    bne copy_wait
    lda #$80
    sta $3037               ; CFGR: the STOP interrupt masked; the S-CPU polls GO
    stz $3038               ; SCBR: bitmap at RAM 0
    lda #$19
    sta $303A               ; SCMR: RON, RAN, 4 bits per pixel, height 128
    stz $3034               ; PBR: the GSU program is in bank 0
    lda #$01
    sta $3039               ; CLSR: 21 MHz
    lda #$0F
    sta $2100               ; INIDISP: screen on
    lda #$80
    sta $4200               ; NMITIMEN: NMI at every vertical blank
frame:
    wai
    rep #$20
    inc FRAME
    lda FRAME
    and #$006F
    sta $3004               ; R2: the band's first row
    lda FRAME
    and #$000F
    sta $3006               ; R3: its first colour
    sep #$20
    ldx #gsu_program
    jml $7E0200             ; the GSU is started from work RAM

after_wait:
    bra frame

nmi:
stub:
    rti

; Runs from work RAM $0200.
wait_routine:
    stx $301E               ; R15: starts the GSU, which takes the ROM
wait_loop:
    lda $3030               ; SFR low: GO is bit 5
    and #$20
    bne wait_loop           ; relative: the same at $0200
    jml after_wait
wait_end:

gsu_program:
    .byte GSU_CACHE         ; run from the instruction cache
    GSU_IBT 4, 16           ; rows
row:
    GSU_FROM 3
    .byte GSU_COLOR
    GSU_IWT 1, 0            ; x
    GSU_IWT 12, 256         ; pixels per row
    GSU_IWT 13, inner
inner:
    .byte GSU_LOOP
    .byte GSU_PLOT          ; delay slot: plots and moves x on every pass
    GSU_INC 2
    GSU_INC 3
    GSU_DEC 4
    GSU_BNE row
    .byte GSU_NOP
    .byte GSU_ALT1, GSU_PLOT  ; RPIX flushes both pixel caches
    .byte GSU_STOP, GSU_NOP

SNES_HEADER_EXT "ZELVO SUPERFX LINES", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, nmi, stub, stub
