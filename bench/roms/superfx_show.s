; A SuperFX scene whose picture changes every frame, for counting the distinct pictures the debugger
; shows: each frame the GSU plots a vertical line 4 pixels wide and 128 high into its 256 x 128 4-bit
; bitmap, 4 pixels further right than the last, in a colour that moves on with each pass over the
; bitmap; in the next vertical blank the S-CPU copies the bitmap's character column that holds it
; (512 bytes) to VRAM, where BG1 shows the bitmap in the screen's top 128 lines. The S-CPU waits
; in work RAM while the GSU owns the ROM, polling GO in SFR, and then waits for the next NMI.
.p816
.include "header.inc"

.include "roms/gsu.inc"

FRAME = $0010               ; 16 bits: the line of this frame is at x = FRAME * 4 mod 256
COLUMN = $0012              ; 16 bits: the bitmap offset of the character column last plotted
ROW = $0020
COL = $0022

.segment "CODE"

reset:
    SNES_START $01FF
    lda #$80
    sta $2100               ; forced blank while the picture is set up
    ldx #$0000
    stx FRAME
    stx COLUMN
copy_wait:
    lda wait_routine,x
    sta $0200,x
    inx
    cpx #wait_end - wait_routine
    bne copy_wait
    jsr build_map
    jsr load_palette
    lda #$01
    sta $2105               ; mode 1
    lda #$60
    sta $2107               ; BG1 map at word $6000, 32 x 32
    stz $210B               ; BG1 characters at word 0
    lda #$FF
    sta $210E
    lda #$03
    sta $210E               ; BG1VOFS = -1: frame row 0 shows map row 0
    lda #$01
    sta $212C               ; BG1 on the main screen
    lda #$80
    sta $2115               ; VMAIN: word steps after the high byte
    lda #$80
    sta $3037               ; CFGR: the STOP interrupt masked; the S-CPU polls GO
    stz $3038               ; SCBR: bitmap at Game Pak RAM 0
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
    ; In the vertical blank: the column the GSU plotted last, from Game Pak RAM to the same place in VRAM
    ; (128 lines high, a character column is 16 characters of 32 bytes, one after the other).
    rep #$20
    lda COLUMN
    lsr
    sta $2116               ; VMADD: word address
    lda COLUMN
    sta $4302               ; A1T0: source offset
    lda #$0200
    sta $4305               ; DAS0: 512 bytes
    sep #$20
    lda #$01
    sta $4300               ; DMAP0: A to B, two registers
    lda #$18
    sta $4301               ; BBAD0: VMDATA
    lda #$70
    sta $4304               ; A1B0: Game Pak RAM
    lda #$01
    sta $420B               ; MDMAEN
    ; The next line: x, its column's offset and its colour.
    rep #$20
    inc FRAME
    lda FRAME
    asl
    asl
    and #$00FC
    sta $300A               ; R5: x
    and #$00F8
    xba
    lsr
    lsr                     ; (x / 8) * 512
    sta COLUMN
    lda FRAME
    lsr
    lsr
    lsr
    lsr
    lsr
    lsr                     ; passes of 64 frames over the bitmap
    and #$0007
    ora #$0008
    sta $3006               ; R3: colours 8 to 15 (colour 0 would not be plotted)
    sep #$20
    ldx #gsu_program
    jml $7E0200             ; the GSU is started from work RAM

after_wait:
    bra frame

; The bitmap's characters in columns of 16: entry (col, row) = col * 16 + row for the top 16 rows; the
; rest show a character past the bitmap, which stays blank.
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

; Palette 0: black, then the eight colours the lines take, each its own.
load_palette:
    stz $2121
    ldx #$0000
palette:
    lda colours,x
    sta $2122
    inx
    cpx #32
    bne palette
    rts

colours:
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
    .word $001F, $03E0, $7C00, $03FF, $7FE0, $7C1F, $7FFF, $2D6B

nmi:
    bit $4210               ; acknowledges the NMI; A is left as it is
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

; One line: 128 rows of 4 pixels from (R5, 0) in colour R3.
gsu_program:
    .byte GSU_CACHE         ; run from the instruction cache
    GSU_FROM 3
    .byte GSU_COLOR
    GSU_IWT 2, 0            ; y
    GSU_IWT 12, 128         ; rows
    GSU_IWT 13, row
row:
    GSU_WITH 5
    GSU_TO 1                ; MOVE R1, R5: x back at the line's left
    .byte GSU_PLOT, GSU_PLOT, GSU_PLOT, GSU_PLOT
    .byte GSU_LOOP
    GSU_INC 2               ; delay slot: the next row
    .byte GSU_ALT1, GSU_PLOT  ; RPIX flushes both pixel caches
    .byte GSU_STOP, GSU_NOP

SNES_HEADER_EXT "ZELVO SUPERFX SHOW", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, nmi, stub, stub
