; Zelvo demo for the SNES: a background that scrolls on its own, a ball that the pad moves and a
; beep on the A button. LoROM, mode 1, BG1 with 4-bit tiles, one 16x16 sprite. All PPU writes
; happen during vertical blank, in the NMI handler. The sound driver is uploaded to the SPC700
; through the boot ROM's transfer protocol; each new value on APUIO0 keys its voice on again.

.p816
.smart
.include "header.inc"

INIDISP  = $2100
OBSEL    = $2101
OAMADDL  = $2102
OAMADDH  = $2103
OAMDATA  = $2104
BGMODE   = $2105
BG1SC    = $2107
BG12NBA  = $210B
BG1HOFS  = $210D
BG1VOFS  = $210E
VMAIN    = $2115
VMADDL   = $2116
VMDATAL  = $2118
CGADD    = $2121
CGDATA   = $2122
TM       = $212C
NMITIMEN = $4200
RDNMI    = $4210
HVBJOY   = $4212
JOY1L    = $4218
APUIO0   = $2140
APUIO1   = $2141
APUIO2   = $2142
APUIO3   = $2143
SPC_DEST = $0200
SPC_ENTRY = $0216
PAD_A     = $0080

PAD_UP    = $0800
PAD_DOWN  = $0400
PAD_LEFT  = $0200
PAD_RIGHT = $0100

.segment "ZEROPAGE"
pos_x:   .res 2
pos_y:   .res 2
scroll:  .res 2
pad:     .res 2
tmp:     .res 2
last_pad: .res 2
beeps:   .res 1

.segment "CODE"

reset:
    sei
    clc
    xce                     ; native mode
    rep #$38                ; 16-bit A, X and Y, binary arithmetic
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    lda #$80
    sta INIDISP             ; forced blank while video memory is filled
    stz NMITIMEN

    ; Mode 1, BG1 map at word $0400 (32x32), BG1 tiles at word $0000, sprites at word $4000.
    lda #$01
    sta BGMODE
    lda #$04
    sta BG1SC
    stz BG12NBA
    lda #$02
    sta OBSEL
    stz BG1HOFS
    stz BG1HOFS
    stz BG1VOFS
    stz BG1VOFS

    ; Palette: background colours 0-15, sprite colours 128-143.
    stz CGADD
    ldx #$0000
@bg_palette:
    lda bg_palette,x
    sta CGDATA
    inx
    cpx #(bg_palette_end - bg_palette)
    bne @bg_palette
    lda #$80
    sta CGADD
    ldx #$0000
@obj_palette:
    lda obj_palette,x
    sta CGDATA
    inx
    cpx #(obj_palette_end - obj_palette)
    bne @obj_palette

    ; Video memory: words, address incremented after the high byte.
    lda #$80
    sta VMAIN
    rep #$20
    lda #$0000
    sta VMADDL
    ldx #$0000
@bg_tiles:
    lda bg_tiles,x
    sta VMDATAL
    inx
    inx
    cpx #(bg_tiles_end - bg_tiles)
    bne @bg_tiles

    ; Tilemap: a checkerboard of 4x4-tile squares, ((x / 4) xor (y / 4)) and 1.
    lda #$0400
    sta VMADDL
    ldx #$0000
@map:
    txa
    lsr a
    lsr a
    sta tmp
    lsr a
    lsr a
    lsr a
    lsr a
    lsr a
    eor tmp
    and #$0001
    sta VMDATAL
    inx
    cpx #1024
    bne @map

    ; The ball: names 0-1 on the first tile row, 16-17 on the second.
    lda #$4000
    sta VMADDL
    ldx #$0000
@ball_top:
    lda ball_top,x
    sta VMDATAL
    inx
    inx
    cpx #64
    bne @ball_top
    lda #$4100
    sta VMADDL
    ldx #$0000
@ball_bottom:
    lda ball_bottom,x
    sta VMDATAL
    inx
    inx
    cpx #64
    bne @ball_bottom

    ; Sprites: all but the first parked below the picture.
    sep #$20
    stz OAMADDL
    stz OAMADDH
    ldx #$0000
@oam:
    stz OAMDATA             ; x
    lda #$E0
    sta OAMDATA             ; y
    stz OAMDATA             ; name
    stz OAMDATA             ; attributes
    inx
    cpx #128
    bne @oam
    ldx #$0000
@oam_high:
    stz OAMDATA
    inx
    cpx #32
    bne @oam_high

    jsr upload_sound

    rep #$20
    lda #120
    sta pos_x
    lda #104
    sta pos_y
    stz scroll
    stz pad
    stz last_pad
    sep #$20
    stz beeps
    rep #$20

    sep #$20
    lda #$11
    sta TM                  ; BG1 and sprites on the main screen
    lda #$0F
    sta INIDISP             ; full brightness
    lda #$81
    sta NMITIMEN            ; NMI and automatic joypad reading
    cli

main_loop:
    wai
    sep #$20
@wait_joypad:
    lda HVBJOY
    and #$01
    bne @wait_joypad
    rep #$20
    lda JOY1L
    sta pad

    ; A new press of A: the next beep number goes to the sound driver.
    lda last_pad
    eor #$FFFF
    and pad
    bit #PAD_A
    beq @no_beep
    sep #$20
    inc beeps
    lda beeps
    sta APUIO0
    rep #$20
@no_beep:
    lda pad
    sta last_pad

    bit #PAD_LEFT
    beq :+
    lda pos_x
    beq :+
    dec pos_x
:   lda pad
    bit #PAD_RIGHT
    beq :+
    lda pos_x
    cmp #240
    bcs :+
    inc pos_x
:   lda pad
    bit #PAD_UP
    beq :+
    lda pos_y
    beq :+
    dec pos_y
:   lda pad
    bit #PAD_DOWN
    beq :+
    lda pos_y
    cmp #208
    bcs :+
    inc pos_y
:   bra main_loop

nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda RDNMI               ; acknowledge
    rep #$20
    inc scroll
    sep #$20
    lda scroll
    sta BG1HOFS
    lda scroll+1
    sta BG1HOFS
    stz OAMADDL
    stz OAMADDH
    lda pos_x
    sta OAMDATA
    lda pos_y
    sta OAMDATA
    stz OAMDATA             ; name 0
    lda #$30
    sta OAMDATA             ; priority 3, palette 0
    stz OAMADDL
    lda #$01
    sta OAMADDH             ; high table
    lda #$02
    sta OAMDATA             ; sprite 0 large (16x16)
    rep #$30
    plx
    pla
    rti

empty_handler:
    rti

; Uploads the sound driver with the boot ROM's protocol and starts it. A 8-bit, X 16-bit inside.
upload_sound:
    php
    sep #$20
    rep #$10
@wait_ready:
    lda APUIO0
    cmp #$AA
    bne @wait_ready
    lda APUIO1
    cmp #$BB
    bne @wait_ready
    lda #<SPC_DEST
    sta APUIO2
    lda #>SPC_DEST
    sta APUIO3
    lda #$01
    sta APUIO1
    lda #$CC
    sta APUIO0
@wait_kick:
    cmp APUIO0
    bne @wait_kick
    ldx #$0000
@next_byte:
    lda sound_driver,x
    sta APUIO1
    txa
    sta APUIO0
@wait_byte:
    cmp APUIO0
    bne @wait_byte
    inx
    cpx #(sound_driver_end - sound_driver)
    bne @next_byte
    lda #<SPC_ENTRY
    sta APUIO2
    lda #>SPC_ENTRY
    sta APUIO3
    stz APUIO1
    txa
    inc a                   ; an index two past the last byte's ends the transfer
    sta APUIO0
@wait_start:
    lda APUIO0              ; the driver clears the ports when it starts
    bne @wait_start
    plp
    rts

.segment "RODATA"

; SPC700 driver, loaded at $0200: a sample directory, a looping 32-sample sine in BRR, and code at
; $0216 that sets up voice 0 (pitch $1000: 1 kHz) with a plucked envelope, then keys the voice on
; whenever APUIO0 changes and echoes the value back.
sound_driver:
    .byte $04, $02, $04, $02                ; sample 0 starts and loops at $0204
    .byte $B0, $01, $34, $56, $67, $77, $66, $54, $31
    .byte $B3, $0F, $DC, $BA, $A9, $99, $AA, $BC, $DF
    .byte $8F, $30, $F1                     ; CONTROL: clear the input ports, hide the boot ROM
    .byte $8F, $00, $F4                     ; answer 0: started
    .byte $8F, $00, $00                     ; last value seen = 0
    .byte $8F, $6C, $F2, $8F, $20, $F3      ; FLG: no echo writes
    .byte $8F, $5D, $F2, $8F, $02, $F3      ; DIR = $02
    .byte $8F, $00, $F2, $8F, $60, $F3      ; VOL(L)
    .byte $8F, $01, $F2, $8F, $60, $F3      ; VOL(R)
    .byte $8F, $02, $F2, $8F, $00, $F3      ; P(L)
    .byte $8F, $03, $F2, $8F, $10, $F3      ; P(H)
    .byte $8F, $04, $F2, $8F, $00, $F3      ; SRCN 0
    .byte $8F, $05, $F2, $8F, $CF, $F3      ; ADSR1: fast attack, decay 4
    .byte $8F, $06, $F2, $8F, $34, $F3      ; ADSR2: low sustain, fading
    .byte $8F, $0C, $F2, $8F, $7F, $F3      ; MVOL(L)
    .byte $8F, $1C, $F2, $8F, $7F, $F3      ; MVOL(R)
    .byte $8F, $2C, $F2, $8F, $00, $F3      ; EVOL(L)
    .byte $8F, $3C, $F2, $8F, $00, $F3      ; EVOL(R)
    .byte $8F, $4D, $F2, $8F, $00, $F3      ; EON
    .byte $8F, $5C, $F2, $8F, $00, $F3      ; KOF
    .byte $E4, $F4                          ; wait: mov a, $f4
    .byte $64, $00                          ;       cmp a, $00
    .byte $F0, $FA                          ;       beq wait
    .byte $C4, $00                          ;       mov $00, a
    .byte $8F, $4C, $F2, $8F, $01, $F3      ;       KON voice 0
    .byte $C4, $F4                          ;       mov $f4, a
    .byte $2F, $EE                          ;       bra wait
sound_driver_end:

bg_palette:
    .word $0000, $1A66, $2EE9, $1154, $08CC, $7FFF, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
bg_palette_end:
obj_palette:
    .word $0000, $0010, $033F, $7FFF, $0000, $0000, $0000, $0000
    .word $0000, $0000, $0000, $0000, $0000, $0000, $0000, $0000
obj_palette_end:
; background tiles: 0 grass, 1 brick (4 bits per pixel)
bg_tiles:
  .byte $FF, $00, $BD, $42, $FF, $00, $F7, $08, $FF, $00, $7E, $81, $FF, $00, $EF, $10
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $FE, $FE, $FE, $FE, $FE, $FE, $00, $00, $EF, $EF, $EF, $EF, $EF, $EF, $00, $00
  .byte $01, $00, $01, $00, $01, $00, $FF, $00, $10, $00, $10, $00, $10, $00, $FF, $00
bg_tiles_end:
; 16x16 ball: top tiles go to names 0-1, bottom tiles to names 16-17
ball_top:
  .byte $07, $00, $18, $07, $20, $1F, $4C, $3F, $5C, $3F, $98, $7F, $80, $7F, $80, $7F
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $E0, $00, $18, $E0, $04, $F8, $02, $FC, $02, $FC, $01, $FE, $01, $FE, $01, $FE
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
ball_bottom:
  .byte $80, $7F, $80, $7F, $80, $7F, $40, $3F, $40, $3F, $20, $1F, $18, $07, $07, $00
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
  .byte $01, $FE, $01, $FE, $01, $FE, $02, $FC, $02, $FC, $04, $F8, $18, $E0, $E0, $00
  .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00

SNES_HEADER "ZELVO DEMO", $20, $00, $07, $00, $01
SNES_VECTORS reset, nmi, empty_handler, empty_handler
