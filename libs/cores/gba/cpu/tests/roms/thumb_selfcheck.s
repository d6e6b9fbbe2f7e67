@ Thumb-state self-checks of the processor's edge behaviour; results in the EWRAM table.
    .include "header.s"
    .include "roms/selfcheck.inc"
    GBA_HEADER "THUMBCHECK", "ZCPT"

    @ Passes when \reg equals \value (clobbers r6, r7).
    .macro  EXPECT n, reg, value
    ldr     r7, =\value
    cmp     \reg, r7
    bne     1f
    mov     r7, #1
    b       2f
1:  mov     r7, #2
2:  ldr     r6, =RESULTS + 4 * \n
    str     r7, [r6]
    .endm

    @ Passes when \a equals \b (clobbers r6, r7).
    .macro  EXPECT_SAME n, a, b
    cmp     \a, \b
    bne     1f
    mov     r7, #1
    b       2f
1:  mov     r7, #2
2:  ldr     r6, =RESULTS + 4 * \n
    str     r7, [r6]
    .endm

    @ A literal pool the code jumps over.
    .macro  POOL
    b       1f
    .align  2
    .ltorg
1:
    .endm

    .arm
    .global start
start:
    adr     r0, thumb_start + 1
    bx      r0

    .thumb
thumb_start:
    @ 0: LDR from 0x02001001 returns the word at 0x02001000 rotated right by 8.
    ldr     r1, =SCRATCH
    ldr     r0, =0x44332211
    str     r0, [r1]
    add     r1, #1
    ldr     r0, [r1]
    EXPECT  0, r0, 0x11443322

    @ 1: STMIA with the base second in the list stores the new base.
    ldr     r1, =SCRATCH + 0x20
    mov     r0, #7
    .hword  0xC103              @ stmia r1!, {r0, r1}: base listed second
    ldr     r0, =SCRATCH + 0x24
    ldr     r0, [r0]
    EXPECT  1, r0, SCRATCH + 0x28

    @ 2: listed first (lowest), it stores the old base.
    ldr     r1, =SCRATCH + 0x30
    mov     r2, #0
    stmia   r1!, {r1, r2}
    ldr     r0, =SCRATCH + 0x30
    ldr     r0, [r0]
    EXPECT  2, r0, SCRATCH + 0x30
    POOL

    @ 3: LDMIA with an empty list loads r15 (staying in Thumb) and moves the base by 0x40.
    ldr     r1, =SCRATCH + 0x40
    adr     r0, after_empty
    str     r0, [r1]
    .hword  0xC900              @ ldmia r1!, {}
    mov     r1, #0
    .align  2
after_empty:
    EXPECT  3, r1, SCRATCH + 0x80

    @ 4: LDMIA with the base in the list ends with the loaded value.
    ldr     r1, =SCRATCH + 0x50
    ldr     r0, =0x1234
    str     r0, [r1]
    .hword  0xC902              @ ldmia r1!, {r1}: base listed
    EXPECT  4, r1, 0x1234
    POOL

    @ 5: MUL sets C from the multiplier model with Rs and the old Rd (0x90000000 -> 1).
    ldr     r0, =0x90000000
    ldr     r1, =0x12345678
    mov     r2, #0
    cmp     r2, #1              @ C clear (borrow)
    mul     r0, r1
    bcs     1f
    mov     r3, #0
    b       2f
1:  mov     r3, #1
2:  EXPECT  5, r3, 1

    @ 6: BL sets LR to the return address with bit 0 set; POP {PC} returns in Thumb state.
    bl      subroutine
bl_return:
    EXPECT  6, r4, 0x55
    mov     r0, r8
    ldr     r1, =bl_return + 1
    EXPECT_SAME 12, r0, r1
    POOL

    @ 7: PUSH {LR} / POP {PC} round trip keeps SP.
    push    {r0, lr}
    pop     {r0}
    pop     {r2}
    mov     r0, sp
    EXPECT  7, r0, 0x03007F00

    @ 8: SWI saves its address + 2 in LR_svc and returns there in Thumb state.
    .align  2
swi_site:
    swi     0x21
    nop
    ldr     r0, =SWI_RECORD
    ldr     r0, [r0]
    ldr     r1, =swi_site + 2
    EXPECT_SAME 8, r0, r1
    POOL

    @ 9: the IRQ taken in Thumb state returns to the instruction after the raising store.
    ldr     r0, =IRQ_ROUTINE
    ldr     r1, =irq_routine
    str     r1, [r0]
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0]
    str     r1, [r0, #8]
    mov     r4, #0
    mov     r5, #0
    ldr     r2, =RAISE_IRQ
    str     r1, [r2]
    add     r4, #1
    add     r4, #1
    add     r4, #1
    EXPECT  9, r4, 3
    EXPECT  10, r5, 1
    POOL

    @ 11: LDRSH from an odd address returns the sign-extended byte.
    ldr     r1, =SCRATCH + 0x60
    ldr     r0, =0x00008000
    str     r0, [r1]
    mov     r2, #1
    ldrsh   r0, [r1, r2]
    EXPECT  11, r0, 0xFFFFFF80

    ldr     r0, =DONE_ADDR
    ldr     r1, =DONE_MARK
    str     r1, [r0]
    b       .

    .align  2
subroutine:
    push    {lr}
    mov     r8, lr
    mov     r4, #0x55
    pop     {pc}

    .align  2
    .arm
irq_routine:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #1
    strh    r1, [r0, #2]
    add     r5, r5, #1
    bx      lr
    .ltorg
