; BRK and COP in emulation and native mode, an NMI taken from WAI, a masked IRQ that ends WAI
; without its handler, and an unmasked one that enters it. The handlers copy what was pushed,
; the flags they run with and counts into RAM; the test raises NMI and IRQ while the processor
; waits and lowers IRQ when the handler acknowledges at $0400.

.p816
.smart
.include "header.inc"

SNES_HEADER "ZELVO CPU INTERRUPTS", $20, $00, $07, $00, $01

.segment "CODE"

reset:
    sei
    ldx #$FF
    txs

    .byte $00, $11      ; brk #$11 (emulation)
after_emu_brk:
    .byte $02, $22      ; cop #$22 (emulation)
after_emu_cop:

    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    sep #$20
    sed
    .byte $00, $33      ; brk #$33 (native, decimal flag set)
after_native_brk:
    php
    pla
    sta $0239           ; flags after RTI: D back
    cld
    .byte $02, $44      ; cop #$44 (native)
after_native_cop:

    wai                 ; the test raises NMI here
    lda #$01
    sta $0211           ; runs after the NMI handler returned

    sei
    wai                 ; the test raises IRQ; I is set, so no handler
    lda #$01
    sta $0212
    lda #$02
    sta $0400           ; acknowledge: the test lowers the IRQ line

    cli
    wai                 ; IRQ again, now taken
    sei
    lda #$01
    sta $0216

    rep #$20
    lda #.loword(after_emu_brk)
    sta $0250
    lda #.loword(after_emu_cop)
    sta $0252
    lda #.loword(after_native_brk)
    sta $0254
    lda #.loword(after_native_cop)
    sta $0256
    stp

; Emulation-mode handlers: X and S are 8-bit, the stack is page 1.
.a8
.i8
emu_irq:                ; IRQ and BRK
    tsx
    lda $0101,x
    sta $0220           ; pushed flags
    lda $0102,x
    sta $0221
    lda $0103,x
    sta $0222           ; return address
    rti
emu_cop:
    tsx
    lda $0101,x
    sta $0224
    lda $0102,x
    sta $0225
    lda $0103,x
    sta $0226
    rti

; Native-mode handlers, entered with 8-bit A and 16-bit index.
.a8
.i16
native_brk:
    php
    pla
    sta $0238           ; I set, D clear
    lda 1,s
    sta $0230
    lda 2,s
    sta $0231
    lda 3,s
    sta $0232
    lda 4,s
    sta $0233           ; program bank
    rti
native_cop:
    lda 2,s
    sta $0234
    lda 3,s
    sta $0235
    lda 4,s
    sta $0236
    rti
native_nmi:
    inc $0210
    rti
native_irq:
    inc $0214
    lda #$01
    sta $0400           ; acknowledge: the test lowers the IRQ line
    rti
unused:
    rti

.segment "VECTORS"
    .word 0, 0
    .word native_cop, native_brk, unused, native_nmi, 0, native_irq
    .word 0, 0
    .word emu_cop, 0, unused, unused, reset, emu_irq
