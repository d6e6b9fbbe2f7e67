@ ARM-state self-checks of the processor's edge behaviour; results in the EWRAM table.
    .include "header.s"
    .include "roms/selfcheck.inc"
    GBA_HEADER "ARMCHECK", "ZCPA"

    @ Passes when \reg equals \value (clobbers r8, r9; keeps flags only where a check says so).
    .macro  EXPECT n, reg, value
    ldr     r9, =\value
    cmp     \reg, r9
    moveq   r8, #1
    movne   r8, #2
    ldr     r9, =RESULTS + 4 * \n
    str     r8, [r9]
    .endm

    .arm
    .global start
start:
    @ 0: LDR from 0x02001001 returns the word at 0x02001000 rotated right by 8.
    ldr     r1, =SCRATCH
    ldr     r0, =0x44332211
    str     r0, [r1]
    ldr     r0, [r1, #1]
    EXPECT  0, r0, 0x11443322

    @ 1: STM with the base first in the list and write-back stores the old base.
    ldr     r1, =SCRATCH + 0x10
    mov     r2, #0
    stmia   r1!, {r1, r2}
    ldr     r0, =SCRATCH + 0x10
    ldr     r0, [r0]
    EXPECT  1, r0, SCRATCH + 0x10

    @ 2: listed second, it stores the new base.
    ldr     r1, =SCRATCH + 0x20
    mov     r0, #7
    .word   0xE8A10003          @ stmia r1!, {r0, r1}: base listed second
    ldr     r0, =SCRATCH + 0x24
    ldr     r0, [r0]
    EXPECT  2, r0, SCRATCH + 0x28

    @ 3: LDM with an empty list loads r15 alone and moves the base by 0x40.
    ldr     r1, =SCRATCH + 0x40
    adr     r0, after_empty
    str     r0, [r1]
    .word   0xE8B10000          @ ldmia r1!, {}
    mov     r1, #0              @ skipped when the load branched
after_empty:
    EXPECT  3, r1, SCRATCH + 0x80

    @ 4: MOVS PC, LR in Supervisor returns to the saved mode and state (System, Thumb).
    msr     cpsr_c, #0xD3
    msr     spsr_fc, #0x3F
    adr     lr, thumb_return + 1
    movs    pc, lr
    .thumb
thumb_return:
    mov     r0, pc              @ proves Thumb state: reads its address + 4
    ldr     r1, =back_in_arm
    bx      r1
    .align  2
    .ltorg
    .arm
back_in_arm:
    mrs     r2, cpsr
    and     r2, r2, #0xFF
    EXPECT  4, r2, 0x1F
    adr     r3, thumb_return + 4
    @ 5: the code after the return ran in Thumb state.
    cmp     r0, r3
    moveq   r8, #1
    movne   r8, #2
    ldr     r9, =RESULTS + 4 * 5
    str     r8, [r9]

    @ 6: MOVS PC, LR in System sets the flags from the value and only branches.
    msr     cpsr_f, #0xC0000000
    adr     lr, system_return
    movs    pc, lr
    mov     r0, #0
system_return:
    mrs     r2, cpsr
    ldr     r3, =0xF00000FF
    and     r2, r2, r3
    EXPECT  6, r2, 0x1F

    @ 7: MSR CPSR_c with bit 5 set does not switch to Thumb.
    msr     cpsr_c, #0x3F
    mov     r0, #1              @ runs as ARM
    mrs     r2, cpsr
    and     r2, r2, #0xFF
    EXPECT  7, r2, 0x1F

    @ 8, 9: MUL with S: Rs = 0x90000000 sets C, Rs = 0x40000000 clears it.
    msr     cpsr_f, #0
    ldr     r1, =0x12345678
    mov     r2, #0x90000000
    muls    r0, r1, r2
    mrs     r3, cpsr
    and     r3, r3, #0x20000000
    EXPECT  8, r3, 0x20000000
    msr     cpsr_f, #0x20000000
    mov     r2, #0x40000000
    muls    r0, r1, r2
    mrs     r3, cpsr
    and     r3, r3, #0x20000000
    EXPECT  9, r3, 0

    @ 10: the IRQ return resumes with the next instruction, which runs exactly once.
    ldr     r0, =IRQ_ROUTINE
    adr     r1, irq_routine
    str     r1, [r0]
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #1
    strh    r1, [r0]            @ IE: bit 0
    str     r1, [r0, #8]        @ IME
    mov     r4, #0
    mov     r5, #0
    ldr     r6, =RAISE_IRQ
    str     r1, [r6]            @ IF bit 0 now requested
    add     r4, r4, #1
    add     r4, r4, #1
    add     r4, r4, #1
    EXPECT  10, r4, 3
    EXPECT  11, r5, 1           @ the routine ran once
    mrs     r2, cpsr
    and     r2, r2, #0xFF
    EXPECT  12, r2, 0x1F

    @ 13: SWI saves the return address (its address + 4) and returns to it.
swi_site:
    swi     0x120000
    ldr     r0, =SWI_RECORD
    ldr     r0, [r0]
    adr     r1, swi_site + 4
    cmp     r0, r1
    moveq   r8, #1
    movne   r8, #2
    ldr     r9, =RESULTS + 4 * 13
    str     r8, [r9]

    @ 14: LDRH from an odd address puts the high byte in bits 24-31.
    ldr     r1, =SCRATCH + 0x100
    ldr     r0, =0x0000BBAA
    str     r0, [r1]
    ldrh    r0, [r1, #1]
    EXPECT  14, r0, 0xAA0000BB

    ldr     r0, =DONE_ADDR
    ldr     r1, =DONE_MARK
    str     r1, [r0]
    b       .

irq_routine:
    @ Acknowledge IF bit 0 and count the call in r5 (the dispatcher preserves r4-r11).
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #1
    strh    r1, [r0, #2]
    add     r5, r5, #1
    bx      lr
    .ltorg
