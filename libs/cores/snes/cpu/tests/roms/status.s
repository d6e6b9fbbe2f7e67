; The status byte through pushes, pulls and width changes: V (and every other flag) must survive
; PHP/PLP around REP/SEP, 16-bit PHA/PLA, PLP into 8-bit widths and the trip back out of
; emulation mode. Each checkpoint stores P (read with PHP/PLA) from $0200 on.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU STATUS", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    clc
    xce                 ; native; C takes the old E
    sep #$40            ; V
    rep #$10            ; 16-bit index: P = $65
    php
    pla
    sta $0200           ; $65

    php
    rep #$20            ; 16-bit accumulator
    sep #$10            ; 8-bit index
    plp                 ; back to $65
    php
    pla
    sta $0201           ; $65

    rep #$30
    php                 ; $45
    lda #$1234
    pha
    pla                 ; 16-bit pull: N, Z from $1234, V untouched
    sep #$20
    php
    pla
    sta $0202           ; $65 with N and Z clear
    plp                 ; $45 again, 16-bit accumulator
    php
    sep #$20
    pla
    sta $0203           ; $45

    clv
    sep #$C3            ; N, V, Z, C
    php
    pla
    sta $0204           ; $E7
    rep #$C3
    php
    pla
    sta $0205           ; $24

    lda #$00
    pha
    plp                 ; P = $00: the index registers stay as they are, 16-bit A
    php
    sep #$20
    pla
    sta $0206           ; $00
    lda #$40
    pha
    plp                 ; P = $40: V alone
    php
    sep #$20
    pla
    sta $0207           ; $40

    sec
    xce                 ; emulation, V kept
    php
    pla
    sta $0208           ; $70: M and X forced, C = the old E (0)
    clc
    xce
    php
    pla
    sta $0209           ; $71: leaving emulation keeps M and X set, C = the old E
    stp

unused:
    rti

SNES_VECTORS reset, unused, unused, unused
