; SA-1 arithmetic without end, for the benchmarks and the frame-by-frame comparisons. The SA-1
; multiplies, divides and multiply-sums through MCNT/MA/MB with operands that change on every
; pass, keeps the results in I-RAM and a running sum in BW-RAM. The S-CPU sleeps between frames;
; each NMI copies the SA-1's newest product into the backdrop colour and BG1's scroll, so the
; picture shows the arithmetic.
.p816
.include "header.inc"

FRAMES = $0010

.segment "CODE"

; ---- S-CPU ----
reset:
    SNES_START $01FF
    lda #$80
    sta $2100           ; forced blank while the picture is set up
    ldx #$0000
    stx FRAMES
    ldx #sa1_main
    stx $2203           ; CRV
    lda #$FF
    sta $2229           ; SIWP: the S-CPU may write all of I-RAM
    stz $2228           ; BWPA: only the first 256 bytes of BW-RAM are protected
    jsr load_picture
    stz $2200           ; CCNT: release the SA-1; it starts at CRV
    lda #$0F
    sta $2100
    lda #$80
    sta $4200           ; NMI on
forever:
    wai
    bra forever

; Mode 1 with BG1 of 4 characters of stripes over the whole map, and a ramp palette.
load_picture:
    lda #$80
    sta $2115
    ldx #$0000
    stx $2116
    ldx #$0000
chars:
    txa
    sta $2118
    eor #$5A
    sta $2119
    inx
    cpx #$0040          ; 4 characters of 16 words
    bne chars
    ldx #$1000
    stx $2116
    ldx #$0000
map:
    txa
    and #$03
    sta $2118
    txa
    and #$1C
    sta $2119           ; palettes 0-7 and flips
    inx
    cpx #$0400
    bne map
    stz $2121
    ldx #$0000
palette:
    txa
    asl
    sta $2122
    txa
    lsr
    sta $2122
    inx
    cpx #$0100
    bne palette
    lda #$01
    sta $2105           ; mode 1
    lda #$10
    sta $2107           ; BG1 map at word $1000
    stz $210B
    lda #$01
    sta $212C
    rts

nmi:
    rep #$20
    inc FRAMES
    sep #$20
    stz $2121
    lda $3000           ; the newest product
    sta $2122
    lda $3001
    and #$7F
    sta $2122
    lda $3002
    sta $210D
    stz $210D
    lda $3005
    sta $210E
    stz $210E
    lda $4210
stub:
    rti

; ---- SA-1 ----
; Direct page at I-RAM 0: $00-$0F results, $10 pass counter.
sa1_main:
    clc
    xce
    rep #$10
    sep #$20
    lda #$FF
    sta $222A           ; CIWP: the SA-1 may write all of I-RAM
    lda #$80
    sta $2227           ; CBWE: the SA-1 may write all of BW-RAM
    ldx #$0000
    stx $10
sa1_loop:
    ; Multiply: pass * $0123.
    stz $2250
    ldx $10
    stx $2251
    ldx #$0123
    stx $2253
    ldx $2306
    stx $00
    ldx $2308
    stx $02
    ; Divide: (pass ^ $5555) / (pass & $FF | 1).
    lda #$01
    sta $2250
    rep #$20
    lda $10
    eor #$5555
    sta $2251
    lda $10
    and #$00FF
    ora #$0001
    sta $2253
    lda $2306
    sta $04
    lda $2308
    sta $06
    ; Four multiply-sums into a 40-bit total.
    sep #$20
    lda #$02
    sta $2250
    rep #$20
    ldy #$0004
sums:
    lda $10
    sta $2251
    tya
    ora #$7F00
    sta $2253
    dey
    bne sums
    lda $2306
    sta $08
    lda $2308
    sta $0A
    ; The running sum of products in BW-RAM (a 5 MHz device: the SA-1 waits there).
    clc
    lda $6100
    adc $00
    sta $6100
    lda $6102
    adc $02
    sta $6102
    inc $10
    sep #$20
    bra sa1_loop

SNES_HEADER "ZELVO SCENE SA-1", $23, $35, $07, $03, $01
SNES_VECTORS reset, nmi, stub, stub
