@ Register read-back and DMA source rules as a program sees them. Writes 0xFFFF to BG0CNT and
@ BG2CNT and keeps what reads back; then DMA channel 3 copies four words from a counting table in
@ ROM with a fixed source, and four halfwords with a decrementing source, into EWRAM; then waits
@ with 1 at the done word.
@
@   0x02000000  BG0CNT as read, BG2CNT as read (halfwords)
@   0x02000010  the four words of the fixed-source copy
@   0x02000020  the four halfwords of the decrementing-source copy
@   0x0203FFFC  done flag

    .include "header.s"
    GBA_HEADER "ZV READBK", "ZRDB"

    .arm
    .global start
start:
    mov     r4, #0x04000000
    mov     r5, #0x02000000
    ldr     r0, =0xFFFF
    strh    r0, [r4, #0x08]         @ BG0CNT
    strh    r0, [r4, #0x0C]         @ BG2CNT
    ldrh    r1, [r4, #0x08]
    strh    r1, [r5]
    ldrh    r1, [r4, #0x0C]
    strh    r1, [r5, #2]

    add     r6, r4, #0xD4           @ DMA3SAD
    ldr     r1, =table
    add     r2, r5, #0x10
    ldr     r3, =0x85000004         @ 4 units, enabled, 32-bit, fixed source, immediate
    stmia   r6, {r1-r3}
    ldr     r1, =table + 8
    add     r2, r5, #0x20
    ldr     r3, =0x80800004         @ 4 units, enabled, 16-bit, decrementing source, immediate
    stmia   r6, {r1-r3}

    ldr     r0, =0x0203FFFC
    mov     r1, #1
    str     r1, [r0]
1:  b       1b

    .ltorg
    .align 2
table:
    .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
