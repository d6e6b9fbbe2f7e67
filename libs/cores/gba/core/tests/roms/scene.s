@ Sets up a picture from a scene image that the test appends at 0x08001000 and then waits:
@ DMA channel 3 copies VRAM, palette RAM and OAM, then the register list is written in order.
@
@   0x08001000  register count, then {address, value} pairs written as halfwords
@   0x08001400  palette RAM (0x400 bytes)
@   0x08001800  OAM (0x400 bytes)
@   0x08002000  VRAM (0x18000 bytes)

    .include "header.s"
    GBA_HEADER "ZV SCENE", "ZSCN"

    .arm
    .global start
start:
    ldr     r0, =0x08001000
    ldr     r4, =0x040000D4         @ DMA3SAD
    add     r1, r0, #0x1000
    mov     r2, #0x06000000
    ldr     r3, =0x84006000         @ 0x6000 words, enabled, 32-bit, immediate
    stmia   r4, {r1-r3}
    add     r1, r0, #0x400
    mov     r2, #0x05000000
    ldr     r3, =0x84000100
    stmia   r4, {r1-r3}
    add     r1, r0, #0x800
    mov     r2, #0x07000000
    stmia   r4, {r1-r3}
    ldr     r5, [r0], #4
1:  subs    r5, r5, #1
    bmi     2f
    ldmia   r0!, {r1, r2}
    strh    r2, [r1]
    b       1b
2:  b       2b

    .ltorg
