; The status byte through pushes, pulls and width changes while NMI (every frame) and the H-timer
; IRQ (every line, at an H position that moves each frame) interrupt it. Each pass runs the same
; checks twice, with I set (NMI only) and with I clear (IRQ too, and a WAI in the middle of a
; pushed frame). The checks read P with PHP/PLA and compare it with the value traced by hand:
; PHP/PLP around REP/SEP, 16-bit PHA/PLA, ADC and SBC overflow, 16-bit BIT, and in emulation mode
; PHP/PLP, the page-1 stack wrap and BRK. The handlers clobber every flag and width before RTI.
; In emulation mode IRQ and BRK share a vector: the handler tells them apart by the break bit of
; the pushed status, as programs for the console do.
;
; Results (bank 0 work RAM): $0300 1 when a check failed, $0301 the failed check, $0302 the value
; read there; 16-bit counts: $0304 passes, $0306 native NMIs, $0308 native IRQs, $030A emulation
; NMIs, $030C emulation IRQs, $030E BRKs; $0310 1 when an NMI pushed the break bit set; $0312 the
; status the last BRK pushed; $0318 and $031A the addresses (bank 0) where V is set and lives in P
; alone, in native and in emulation mode.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO STATUS IRQ", $20, $00, $07, $00, $01

NMITIMEN = $4200
HTIMEL   = $4207
HTIMEH   = $4208
RDNMI    = $4210
TIMEUP   = $4211

FAILED     = $0300
FAILED_ID  = $0301
FAILED_VAL = $0302
PASSES     = $0304
NMI_NATIVE = $0306
IRQ_NATIVE = $0308
NMI_EMU    = $030A
IRQ_EMU    = $030C
BRKS       = $030E
NMI_BREAK  = $0310
BRK_P      = $0312
SAVE_S     = $0314
HTIME      = $0316
V_NATIVE_AT    = $0318
V_EMULATION_AT = $031A

; A holds P as PHP/PLA read it (8-bit A).
.macro CHECK id, expected
    .local ok
    cmp #expected
    beq ok
    sta FAILED_VAL
    lda #id
    sta FAILED_ID
    lda #$01
    sta FAILED
ok:
.endmacro

; A 16-bit count with 8-bit increments (emulation mode).
.macro COUNT addr
    .local done
    inc addr
    bne done
    inc addr + 1
done:
.endmacro

; One run of every check; ival is the I flag ($00 or $04) the run has. Native mode on entry and exit.
.macro CHECKS ival, id
    rep #$CB            ; N V D Z C clear
    sep #$30
    ; PHP/PLP around REP/SEP width changes with pushes and pulls between.
    sep #$41            ; V and C
    rep #$30            ; V lives in P alone across width changes
  .if ival = 0
status_v_native:
  .endif
    lda #$8000
    ldx #$1234
    sep #$20
    rep #$20
    sep #$10
    rep #$10
    sep #$20            ; P = $61 | I: 8-bit A, 16-bit index
    php
    rep #$20
    sep #$10
    lda #$8000
    pha
    ldx #$00
    phx
  .if ival = 0
    wai                 ; the next line's IRQ ends it; its handler runs on top of this frame
  .endif
    plx
    pla
    plp
    .a8
    .i16
    php
    pla
    CHECK id + 0, ($61 | ival)

    ; All of N V Z C, a 16-bit round trip and byte pulls of the words, PLP into other widths.
    clv
    sep #$C3            ; $E3 | I: M set, X clear
    php
    rep #$30
    lda #$0000
    pha
    pha
    sep #$30
    pla
    pla
    pla
    pla
    plp
    .a8
    .i16
    php
    pla
    CHECK id + 1, ($E3 | ival)

    ; ADC overflow at 8 bits, kept by PLP across a 16-bit ADC that clears V.
    rep #$CB
    sep #$30
    lda #$7F
    clc
    adc #$01            ; $80: N V
    php
    rep #$30
    lda #$7FFF
    clc
    adc #$8001          ; 0 with carry, no overflow
    plp
    .a8
    .i8
    php
    pla
    CHECK id + 2, ($F0 | ival)

    ; BIT at 16 bits takes N and V from bits 15 and 14.
    rep #$CB
    rep #$20
    sep #$10
    lda #$0000
    bit bit_word        ; $4000: V, and Z from A & $4000 = 0
    php
    sep #$20
    pla
    CHECK id + 3, ($52 | ival)

    ; SBC overflow at 16 bits: $8000 - 1.
    rep #$CB
    rep #$30
    lda #$8000
    sec
    sbc #$0001          ; $7FFF: V and C
    php
    sep #$20
    pla
    CHECK id + 4, ($41 | ival)

    ; Emulation mode: V through XCE and PHP/PLP.
    rep #$CB
    sep #$30
    sep #$40
    sec
    xce                 ; C takes the old E (0)
  .if ival = 0
status_v_emulation:
  .endif
    lda #$01
    ldx #$01
    ldy #$01
    php
    lda #$00
    pha
    pla
    plp
    php
    pla
    CHECK id + 5, ($70 | ival)

    ; The page-1 wrap: PHP at S = $0100 writes $0100, PLP reads it back from there.
    rep #$C3
    tsx
    stx SAVE_S
    ldx #$00
    txs
    sep #$40            ; V, and Z from LDX
    php
    clv
    plp
    php
    pla
    ldx SAVE_S
    txs
    CHECK id + 6, ($72 | ival)

    ; BRK in emulation mode: the handler sees the break bit; RTI gives V back.
    rep #$C3
    sep #$40
    brk
    .byte $00
    php
    pla
    CHECK id + 7, ($70 | ival)

    clc
    xce                 ; native, 8-bit A and index
.endmacro

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$30
    ldx #$01FF
    txs
    lda #$0000
    tcd
    ldx #$0016
@clear:
    stz $0300,x
    dex
    dex
    bpl @clear
    sep #$20
    lda #$00
    pha
    plb
    lda #100
    sta HTIME
    sta HTIMEL
    stz HTIMEH
    rep #$20
    lda #.loword(status_v_native)
    sta V_NATIVE_AT
    lda #.loword(status_v_emulation)
    sta V_EMULATION_AT
    sep #$20
    lda #$90            ; NMI and the H-timer IRQ on every line
    sta NMITIMEN

pass:
    sei
    CHECKS $04, $10
    cli
    CHECKS $00, $20
    rep #$20
    inc PASSES
    jmp pass

; Native handlers: every register and flag they use is restored by RTI and the pulls.
.a8
.i8
native_nmi:
    rep #$30
    pha
    phx
    sep #$20
    lda RDNMI
    lda HTIME           ; the IRQ lands elsewhere in the next frame
    clc
    adc #37
    sta HTIME
    sta HTIMEL
    rep #$20
    inc NMI_NATIVE
    jmp native_clobber
native_irq:
    rep #$30
    pha
    phx
    sep #$20
    lda TIMEUP
    rep #$20
    inc IRQ_NATIVE
native_clobber:
    lda #$4000
    clc
    adc #$4000          ; N V
    sep #$09            ; D C
    clv
    rep #$30
    plx
    pla
    rti

; Emulation handlers (8-bit registers, page-1 stack).
.a8
.i8
emu_nmi:
    pha
    phx
    tsx
    lda $0103,x         ; the pushed status
    and #$10
    beq emu_nmi_counted
    lda #$01
    sta NMI_BREAK
emu_nmi_counted:
    lda RDNMI
    COUNT NMI_EMU
    bra emu_clobber
emu_irq:
    pha
    phx
    tsx
    lda $0103,x
    and #$10
    bne emu_brk
    lda TIMEUP
    COUNT IRQ_EMU
    bra emu_clobber
emu_brk:
    lda $0103,x
    sta BRK_P
    COUNT BRKS
emu_clobber:
    lda #$40
    clc
    adc #$40            ; N V
    clv
    plx
    pla
    rti

unused:
    rti

bit_word:
    .word $4000

.segment "VECTORS"
    .word 0, 0
    .word unused, unused, unused, native_nmi, 0, native_irq
    .word 0, 0
    .word unused, 0, unused, emu_nmi, reset, emu_irq
