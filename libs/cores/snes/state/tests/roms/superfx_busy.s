; A SuperFX cartridge whose GSU runs a counting loop from ROM while the S-CPU counts in work RAM,
; for savestates taken with the GSU in the middle of its slices. The S-CPU runs from work RAM
; while the GSU owns the ROM.
.p816
.include "header.inc"

.segment "CODE"

reset:
    SNES_START $01FF
    ; The work-RAM loop at $7E:0200: inc $0010 / bra -5.
    lda #$EE
    sta $0200
    lda #$10
    sta $0201
    stz $0202
    lda #$80
    sta $0203
    lda #$FB
    sta $0204
    stz $3034           ; PBR: the GSU's program in bank 0
    lda #$01
    sta $3039           ; CLSR: 21 MHz
    lda #$18
    sta $303A           ; SCMR: RON and RAN, the GSU owns ROM and RAM
    ldx #gsu_code
    stx $301E           ; R15; the write of the high byte sets GO
    jml $7E0200

stub:
    rti

; GSU: R0 += 1 and R2 += 1 forever, with a store of R0 to RAM at R3.
gsu_code:
    .byte $A1, $01              ; IBT R1, #1
gsu_loop:
    .byte $51                   ; ADD R1
    .byte $D2                   ; INC R2
    .byte $33                   ; STW (R3)
    .byte $05, <(gsu_loop - (* + 1))  ; BRA gsu_loop
    .byte $01                   ; NOP in the delay slot

SNES_HEADER_EXT "ZELVO STATE GSU", $20, $15, $07, $00, $01, $06
SNES_VECTORS reset, stub, stub, stub
