; Decimal-mode ADC and SBC at 8 and 16 bits. Each result and the flags pushed right after it are
; stored from $0200 on; the test compares them.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU DECIMAL", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    clc
    xce                 ; native
    rep #$10
    sep #$20            ; 8-bit A, 16-bit index
    ldx #$1FFF
    txs
    sed

    clc                 ; $09 + $01 = $10
    lda #$09
    adc #$01
    sta $0200
    php
    pla
    sta $0201

    clc                 ; $99 + $01 = $00, carry and zero
    lda #$99
    adc #$01
    sta $0202
    php
    pla
    sta $0203

    sec                 ; $10 - $01 = $09, no borrow
    lda #$10
    sbc #$01
    sta $0204
    php
    pla
    sta $0205

    rep #$20            ; 16-bit A
    clc                 ; $0999 + $0001 = $1000
    lda #$0999
    adc #$0001
    sta $0206
    sec                 ; $1000 - $0001 = $0999
    lda #$1000
    sbc #$0001
    sta $0208
    php
    sep #$20
    pla
    sta $020A

    cld
    stp

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
