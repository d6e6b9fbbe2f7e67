@ A small program for the listing: pc-relative literals (one unaligned), the branch kinds, a
@ return through r14 into Thumb code at 0x08000122, and the Thumb long branch with link.
    .include "header.s"
    GBA_HEADER "LISTING", "ZDLS"

    .arm
    .global start
start:                          @ 080000C0
    ldr     r0, value           @ C0
    ldr     r14, entry          @ C4: r14 = 0x08000123, Thumb code at 0x08000122
    mov     r2, #0              @ C8
    cmp     r2, #0              @ CC
    beq     1f                  @ D0
    bl      start               @ D4
1:  bx      r14                 @ D8
    b       start               @ DC
    ldr     r3, [pc, #1]        @ E0: the word at 0x080000E9, unaligned
    ldrb    r3, [pc, #1]        @ E4: the byte at 0x080000ED
    .byte   0x11, 0x22, 0x33, 0x44  @ E8
    .byte   0x55, 0x66, 0x77, 0x88  @ EC
value:  .word 0x12345678        @ F0
entry:  .word 0x08000123        @ F4
    add     r1, pc, #8          @ F8
    sub     r1, pc, #8          @ FC
    str     r1, [pc, #-4]       @ 100

    .org    0x62                @ 08000122
    .thumb
thumb:
    ldr     r0, [pc, #8]        @ 122: the literal at 0x0800012C
    bl      thumb_end           @ 124, 126
    pop     {r4, pc}            @ 128
    bx      r14                 @ 12A
    .word   0xCAFEBABE          @ 12C
thumb_end:
    b       thumb_end           @ 130
    add     r0, pc, #4          @ 132: 0x08000134 + 4
    .hword  0xF800              @ 134: a second half without its first
