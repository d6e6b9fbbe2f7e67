@ Zelvo demo for the GBA: a tiled background that scrolls on its own and a ball that the keypad
@ moves. Mode 0, BG0 with 4-bit tiles, one 16x16 object; the loop waits for line 160 each frame.

    .include "header.s"
    GBA_HEADER "ZELVO DEMO", "ZDME"

    .equ IO, 0x04000000
    .equ PALETTE, 0x05000000
    .equ VRAM, 0x06000000
    .equ OAM, 0x07000000

    .arm
    .global start
start:
    mov     r0, #IO
    ldr     r1, =0x1140             @ mode 0, 1D object tiles, BG0 and objects on
    strh    r1, [r0]
    ldr     r1, =0x0800             @ BG0: tiles at 0x06000000, map at 0x06004000, 32x32
    strh    r1, [r0, #8]

    ldr     r2, =PALETTE
    ldr     r3, =bg_palette
    mov     r4, #16
1:  ldrh    r1, [r3], #2
    strh    r1, [r2], #2
    subs    r4, r4, #1
    bne     1b
    ldr     r2, =PALETTE + 0x200
    ldr     r3, =obj_palette
    mov     r4, #16
1:  ldrh    r1, [r3], #2
    strh    r1, [r2], #2
    subs    r4, r4, #1
    bne     1b

    ldr     r2, =VRAM
    ldr     r3, =bg_tiles
    mov     r4, #(bg_tiles_end - bg_tiles) / 4
1:  ldr     r1, [r3], #4
    str     r1, [r2], #4
    subs    r4, r4, #1
    bne     1b

    @ Map: a checkerboard of 4x4-tile squares, ((x / 4) xor (y / 4)) and 1.
    ldr     r2, =VRAM + 0x4000
    mov     r4, #0
1:  mov     r1, r4, lsr #2
    eor     r1, r1, r4, lsr #7
    and     r1, r1, #1
    strh    r1, [r2], #2
    add     r4, r4, #1
    cmp     r4, #1024
    bne     1b

    ldr     r2, =VRAM + 0x10000
    ldr     r3, =ball_tiles
    mov     r4, #(ball_tiles_end - ball_tiles) / 4
1:  ldr     r1, [r3], #4
    str     r1, [r2], #4
    subs    r4, r4, #1
    bne     1b

    @ Every object hidden, then the ball.
    ldr     r2, =OAM
    mov     r4, #128
    mov     r1, #0x200
1:  strh    r1, [r2], #8
    subs    r4, r4, #1
    bne     1b

    mov     r5, #112                @ x
    mov     r6, #72                 @ y
    mov     r7, #0                  @ scroll

frame:
    @ Wait for the start of vertical blank (line 160).
1:  ldrh    r1, [r0, #6]
    cmp     r1, #160
    beq     1b
1:  ldrh    r1, [r0, #6]
    cmp     r1, #160
    bne     1b

    add     r7, r7, #1
    mov     r1, r7, lsl #23
    mov     r1, r1, lsr #23
    strh    r1, [r0, #0x10]         @ BG0HOFS

    add     r2, r0, #0x100
    ldrh    r1, [r2, #0x30]         @ KEYINPUT, 0 = pressed
    tst     r1, #0x20               @ left
    bne     2f
    cmp     r5, #0
    subne   r5, r5, #1
2:  tst     r1, #0x10               @ right
    bne     2f
    cmp     r5, #224
    addlt   r5, r5, #1
2:  tst     r1, #0x40               @ up
    bne     2f
    cmp     r6, #0
    subne   r6, r6, #1
2:  tst     r1, #0x80               @ down
    bne     2f
    cmp     r6, #144
    addlt   r6, r6, #1
2:
    ldr     r2, =OAM
    and     r1, r6, #0xFF           @ attr0: y, square, 16 colours
    strh    r1, [r2]
    orr     r1, r5, #0x4000         @ attr1: x, size 1 (16x16)
    strh    r1, [r2, #2]
    mov     r1, #0                  @ attr2: tile 0, priority 0, palette 0
    strh    r1, [r2, #4]
    b       frame

    .ltorg
    .align 2
bg_palette:
    .hword 0x0000, 0x1A66, 0x2EE9, 0x1154, 0x08CC, 0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
obj_palette:
    .hword 0x0000, 0x0010, 0x033F, 0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
@ background tiles: 0 grass, 1 brick
    .align 2
bg_tiles:
    .byte 0x11, 0x11, 0x11, 0x11, 0x21, 0x11, 0x11, 0x12, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x12, 0x11
    .byte 0x11, 0x11, 0x11, 0x11, 0x12, 0x11, 0x11, 0x21, 0x11, 0x11, 0x11, 0x11, 0x11, 0x21, 0x11, 0x11
    .byte 0x33, 0x33, 0x33, 0x43, 0x33, 0x33, 0x33, 0x43, 0x33, 0x33, 0x33, 0x43, 0x44, 0x44, 0x44, 0x44
    .byte 0x33, 0x43, 0x33, 0x33, 0x33, 0x43, 0x33, 0x33, 0x33, 0x43, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44
bg_tiles_end:
@ 16x16 ball as four tiles in 1D order
    .align 2
ball_tiles:
    .byte 0x00, 0x00, 0x10, 0x11, 0x00, 0x10, 0x21, 0x22, 0x00, 0x21, 0x22, 0x22, 0x10, 0x22, 0x33, 0x22
    .byte 0x10, 0x32, 0x33, 0x22, 0x21, 0x32, 0x23, 0x22, 0x21, 0x22, 0x22, 0x22, 0x21, 0x22, 0x22, 0x22
    .byte 0x11, 0x01, 0x00, 0x00, 0x22, 0x12, 0x01, 0x00, 0x22, 0x22, 0x12, 0x00, 0x22, 0x22, 0x22, 0x01
    .byte 0x22, 0x22, 0x22, 0x01, 0x22, 0x22, 0x22, 0x12, 0x22, 0x22, 0x22, 0x12, 0x22, 0x22, 0x22, 0x12
    .byte 0x21, 0x22, 0x22, 0x22, 0x21, 0x22, 0x22, 0x22, 0x21, 0x22, 0x22, 0x22, 0x10, 0x22, 0x22, 0x22
    .byte 0x10, 0x22, 0x22, 0x22, 0x00, 0x21, 0x22, 0x22, 0x00, 0x10, 0x21, 0x22, 0x00, 0x00, 0x10, 0x11
    .byte 0x22, 0x22, 0x22, 0x12, 0x22, 0x22, 0x22, 0x12, 0x22, 0x22, 0x22, 0x12, 0x22, 0x22, 0x22, 0x01
    .byte 0x22, 0x22, 0x22, 0x01, 0x22, 0x22, 0x12, 0x00, 0x22, 0x12, 0x01, 0x00, 0x11, 0x01, 0x00, 0x00
ball_tiles_end:
