; Sound-unit upload check: the S-CPU waits for the boot ROM's ready signal, uploads a small SPC700
; program through APUIO0-3 with the standard transfer protocol, starts it, and stores what the
; program answers on APUIO0 in work RAM at $7E:0000 (then $7E:0001 = $01 marks "done").
; The SPC700 program computes $2A + $15 = $3F, answers it on $F4 and loops.

.p816
.smart
.include "header.inc"

APUIO0 = $2140
APUIO1 = $2141
APUIO2 = $2142
APUIO3 = $2143

RESULT = $0000
DONE   = $0001

DEST = $0300

.segment "CODE"

reset:
    sei
    clc
    xce
    rep #$10                ; 16-bit X and Y, 8-bit A
    sep #$20
    ldx #$1FFF
    txs
    stz RESULT
    stz DONE

    ; Ready: $AA on port 0 and $BB on port 1.
@wait_ready:
    lda APUIO0
    cmp #$AA
    bne @wait_ready
    lda APUIO1
    cmp #$BB
    bne @wait_ready

    ; Destination address, a non-zero command and the $CC kick.
    lda #<DEST
    sta APUIO2
    lda #>DEST
    sta APUIO3
    lda #$01
    sta APUIO1
    lda #$CC
    sta APUIO0
@wait_kick:
    cmp APUIO0
    bne @wait_kick

    ; Data bytes: value on port 1, index on port 0, wait for the echo of the index.
    ldx #$0000
@next_byte:
    lda spc_program,x
    sta APUIO1
    txa
    sta APUIO0
@wait_byte:
    cmp APUIO0
    bne @wait_byte
    inx
    cpx #(spc_program_end - spc_program)
    bne @next_byte

    ; Entry address, command 0 and an index two past the last: the boot ROM jumps to the program.
    lda #<DEST
    sta APUIO2
    lda #>DEST
    sta APUIO3
    stz APUIO1
    txa
    inc a
    sta APUIO0

@wait_answer:
    lda APUIO0
    cmp #$3F
    bne @wait_answer
    sta RESULT
    lda #$01
    sta DONE
@forever:
    bra @forever

empty_handler:
    rti

spc_program:
    .byte $E8, $2A          ; mov a, #$2a
    .byte $60               ; clrc
    .byte $88, $15          ; adc a, #$15
    .byte $C4, $F4          ; mov $f4, a
    .byte $2F, $FE          ; bra *
spc_program_end:

SNES_HEADER "ZELVO APU UPLOAD", $20, $00, $07, $00, $01
SNES_VECTORS reset, empty_handler, empty_handler, empty_handler
