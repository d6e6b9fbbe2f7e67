; A mode 7 perspective scene for the benchmarks and the frame-by-frame comparisons: HDMA gives
; every line its own matrix (a fixed turn, the scale falling towards the bottom), the NMI moves
; the plane forward and sideways, 24 objects stand over it, and the colour window lets half-add
; colour math of BG1 and the backdrop with a fixed colour through between two edges.
.p816
.include "header.inc"

SCROLL_Y = $0010
SCROLL_X = $0012

.segment "CODE"

reset:
    SNES_START $01FF
    lda #$80
    sta $2100           ; forced blank while VRAM is written
    ldx #$0000
    stx SCROLL_Y
    stx SCROLL_X
    jsr load_plane
    jsr load_objects
    jsr load_palette
    jsr set_hdma
    lda #$07
    sta $2105           ; mode 7
    stz $211A           ; M7SEL: the plane wraps
    lda #$80
    sta $211F
    stz $211F           ; M7X = 128
    lda #$80
    sta $2120
    stz $2120           ; M7Y = 128
    lda #$02
    sta $2101           ; OBSEL: 8x8 and 16x16 objects at word $4000
    lda #$11
    sta $212C           ; TM: BG1 and objects
    stz $212D           ; TS: nothing; math takes the fixed colour
    lda #$20
    sta $2126           ; WH0
    lda #$DF
    sta $2127           ; WH1
    lda #$20
    sta $2125           ; WOBJSEL: the colour window is window 1
    lda #$10
    sta $2130           ; CGWSEL: no math outside the colour window
    lda #$61
    sta $2131           ; CGADSUB: half add for BG1 and the backdrop
    lda #$E6
    sta $2132           ; COLDATA: blue 6
    lda #$48
    sta $2132           ; green 8
    lda #$0F
    sta $2100
    lda #$0F
    sta $420C           ; HDMA channels 0-3
    lda #$80
    sta $4200           ; NMI on
forever:
    wai
    bra forever

; The map (low bytes of words 0-$3FFF): diagonal bands of characters 0-15. The characters (high
; bytes of words 0-$3FF): 16 characters of 64 pixels, never colour 0.
load_plane:
    stz $2115           ; VMAIN: word steps after the low byte
    ldx #$0000
    stx $2116
    ldx #$0000
plane_map:
    rep #$20
    txa
    lsr
    lsr
    sta $00
    txa
    xba
    and #$00FF
    clc
    adc $00
    sep #$20
    and #$0F
    sta $2118
    inx
    cpx #$4000
    bne plane_map
    lda #$80
    sta $2115           ; VMAIN: word steps after the high byte
    ldx #$0000
    stx $2116
plane_chars:
    rep #$20
    txa
    lsr
    lsr
    lsr
    sep #$20
    sta $00
    txa
    eor $00
    ora #$01
    sta $2119
    inx
    cpx #$0400
    bne plane_chars
    rts

; Object characters at word $4000, and 24 objects of 16x16 on a diagonal with palettes 0-7.
load_objects:
    lda #$80
    sta $2115
    ldx #$4000
    stx $2116
    ldx #$0000
obj_chars:
    rep #$20
    txa
    xba
    sta $00
    txa
    eor $00
    sep #$20
    sta $2118
    xba
    sta $2119
    inx
    cpx #$0800
    bne obj_chars
    stz $2102
    stz $2103
    ldx #$0000
obj_entries:
    txa
    asl
    asl
    asl
    asl
    sta $2104           ; x = 16n (wraps past 255)
    txa
    asl
    asl
    asl
    adc #$10
    sta $2104           ; y = 8n + 16
    txa
    asl
    sta $2104           ; character 2n
    txa
    and #$07
    asl
    ora #$30
    sta $2104           ; priority 3, palette n mod 8
    inx
    cpx #24
    bne obj_entries
    ; The rest stays below the picture.
hide:
    stz $2104
    lda #$E8
    sta $2104
    stz $2104
    stz $2104
    inx
    cpx #128
    bne hide
    ldx #$0000
obj_high:
    lda #$AA            ; large objects, x below 256
    sta $2104
    inx
    cpx #32
    bne obj_high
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

; HDMA channels 0-3 write one register twice (mode 2) from the tables in bank 0.
set_hdma:
    lda #$02
    sta $4300
    sta $4310
    sta $4320
    sta $4330
    lda #$1B
    sta $4301
    inc
    sta $4311
    inc
    sta $4321
    inc
    sta $4331
    lda #^m7_a
    sta $4304
    sta $4314
    sta $4324
    sta $4334
    ldx #m7_a
    stx $4302
    ldx #m7_b
    stx $4312
    ldx #m7_c
    stx $4322
    ldx #m7_d
    stx $4332
    rts

nmi:
    rep #$20
    lda SCROLL_Y
    clc
    adc #$0003
    and #$03FF
    sta SCROLL_Y
    lda SCROLL_X
    inc
    and #$03FF
    sta SCROLL_X
    sep #$20
    lda SCROLL_X
    sta $210D
    lda SCROLL_X + 1
    sta $210D
    lda SCROLL_Y
    sta $210E
    lda SCROLL_Y + 1
    sta $210E
    rep #$20
    lda SCROLL_X
    clc
    adc #$0080
    sep #$20
    sta $211F
    xba
    sta $211F
    rep #$20
    lda SCROLL_Y
    clc
    adc #$0080
    sep #$20
    sta $2120
    xba
    sta $2120
    lda $4210
stub:
    rti

; Per line n: scale 16384 / (n + 16) in 8.8, turned by cos 236/256 and sin 98/256.
.macro M7_TABLE term
    .repeat 224, n
        .byte 1
        .word (term) & $FFFF
    .endrepeat
    .byte 0
.endmacro

m7_a: M7_TABLE (16384 / (n + 16)) * 236 / 256
m7_b: M7_TABLE (16384 / (n + 16)) * 98 / 256
m7_c: M7_TABLE -((16384 / (n + 16)) * 98 / 256)
m7_d: M7_TABLE (16384 / (n + 16)) * 236 / 256

SNES_HEADER "ZELVO SCENE MODE 7", $20, $00, $07, $00, $01
SNES_VECTORS reset, nmi, stub, stub
