@ Takes the processor through every way a run of steps ends or changes course, over and over:
@ VBlank and HBlank interrupts (with a BIOS service called from the IRQ handler), an HBlank DMA
@ and an immediate DMA started by a block store into the DMA registers, interrupts masked and
@ unmasked with MSR, code in IWRAM that rewrites an instruction the pipeline already holds, calls
@ between ARM and Thumb, a Thumb service call, an undefined instruction, and a switch to Thumb
@ state by a CPSR restore that does not flush the pipeline.
@
@   0x02000000  main loop passes
@   0x02000004  interrupts taken
@   0x02000008  HBlank interrupts
@   0x0200000C  self-modifying routine total (+1 per call while the pipeline keeps the old
@               instruction)
@   0x02000010  Thumb part total (+44 per call)
@   0x02000014  passes through the state switch without a flush
@   0x02000018  quotients the IRQ handler got from Div (+14 per VBlank)
@   0x02001000  the HBlank DMA's copies of the pass counter (one word, reloaded)
@   0x02001100  the immediate DMA's 16 words

    .syntax unified
    .include "header.s"
    GBA_HEADER "ZV RUNLOOP", "ZRUN"

    .equ COUNTERS, 0x02000000
    .equ DMA_DEST, 0x02001000
    .equ IWRAM_CODE, 0x03000000

    .arm
    .global start
start:
    @ The self-modifying routine goes to IWRAM.
    ldr     r0, =iwram_routine
    ldr     r1, =IWRAM_CODE
    ldr     r2, =iwram_routine_end
1:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    cmp     r0, r2
    blo     1b

    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x04000000
    mov     r1, #0x18               @ DISPSTAT: VBlank and HBlank interrupts
    strh    r1, [r0, #4]

    @ DMA1 at every HBlank: the pass counter (fixed source) to DMA_DEST (reloaded), one word.
    add     r1, r0, #0xBC
    ldr     r2, =COUNTERS
    ldr     r3, =DMA_DEST
    ldr     r4, =0xA7600001         @ enable, HBlank, 32-bit, repeat, source fixed, destination reload
    stmia   r1, {r2, r3, r4}

    add     r2, r0, #0x200
    mov     r1, #3                  @ IE: VBlank and HBlank
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r2, #8]            @ IME
    mov     r7, #0                  @ the self-modifying routine's total

main_loop:
    ldr     r4, =COUNTERS
    ldr     r0, [r4]
    add     r0, r0, #1
    str     r0, [r4]

    @ An immediate DMA3 of 16 words from ROM, started by one block store.
    ldr     r1, =0x040000D4
    ldr     r2, =rom_table
    ldr     r3, =DMA_DEST + 0x100
    ldr     r5, =0x84000010
    stmia   r1, {r2, r3, r5}

    @ Calls: with link, through a register after MOV LR, PC, and one not taken.
    bl      arm_leaf
    cmp     r0, #0
    blne    arm_leaf
    bleq    never
    ldr     r12, =IWRAM_CODE
    mov     lr, pc
    bx      r12
    str     r7, [r4, #12]
    ldr     r12, =thumb_part + 1
    mov     lr, pc
    bx      r12

    @ Interrupts masked while one becomes due, then unmasked: it is taken right after the MSR.
    mrs     r0, cpsr
    orr     r1, r0, #0x80
    msr     cpsr_c, r1
    mov     r2, #700
1:  subs    r2, r2, #1
    bne     1b
    msr     cpsr_c, r0

    @ An undefined instruction: the BIOS skips it.
    .word   0xE7F000F0

    @ To Thumb state without a flush: in Supervisor mode with SPSR = System, Thumb, IRQs masked,
    @ TST with Rd = r15 restores the CPSR and the two ARM words already fetched run as Thumb
    @ instructions (their low halves), then fetching goes on at the second word's high half.
    msr     cpsr_c, #0xD3
    mov     r0, #0xBF
    msr     spsr_fsxc, r0
    .word   0xE110F000              @ tst r0, r0 with Rd = r15
    .hword  0x46C0                  @ runs: the first word's low half (mov r8, r8)
    .hword  0xE7FE                  @ never runs (b .)
    .hword  0x46C0                  @ runs: the second word's low half
    .thumb
switched:                           @ the second word's high half: fetching goes on here
    ldr     r0, =COUNTERS + 20
    ldr     r1, [r0]
    adds    r1, r1, #1
    str     r1, [r0]
    ldr     r0, =back_in_arm
    bx      r0
    .ltorg

    .arm
    .align 2
back_in_arm:
    msr     cpsr_c, #0x1F           @ System mode, interrupts on again
    b       main_loop

arm_leaf:
    mov     r0, #1
    mov     pc, lr
never:
    b       never

@ Acknowledges the interrupts, counts them, and on VBlank calls Div from IRQ mode.
irq_handler:
    mov     r0, #0x04000000
    ldr     r1, [r0, #0x200]        @ IE | IF << 16
    and     r1, r1, r1, lsr #16
    add     r2, r0, #0x200
    strh    r1, [r2, #2]
    ldrh    r2, [r0, #-8]           @ the BIOS wait flags
    orr     r2, r2, r1
    strh    r2, [r0, #-8]
    ldr     r2, =COUNTERS
    ldr     r3, [r2, #4]
    add     r3, r3, #1
    str     r3, [r2, #4]
    tst     r1, #2
    ldrne   r3, [r2, #8]
    addne   r3, r3, #1
    strne   r3, [r2, #8]
    tst     r1, #1
    bxeq    lr
    push    {r2, lr}
    mov     r0, #100
    mov     r1, #7
    swi     0x060000
    pop     {r2, lr}
    ldr     r3, [r2, #24]
    add     r3, r3, r0
    str     r3, [r2, #24]
    bx      lr

@ Copied to IWRAM. The store rewrites the next instruction, which the pipeline has already
@ fetched: the old one still runs. The original is put back before returning.
    .align 2
iwram_routine:
    adr     r2, patched
    ldr     r1, add_two
    ldr     r3, [r2]
    str     r1, [r2]
patched:
    add     r7, r7, #1
    str     r3, [r2]
    bx      lr
add_two:
    add     r7, r7, #2
iwram_routine_end:

    .ltorg
    .align 2
rom_table:
    .word   0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000010, 0x00000020, 0x00000040, 0x00000080
    .word   0x00000100, 0x00000200, 0x00000400, 0x00000800, 0x00001000, 0x00002000, 0x00004000, 0x00008000

@ Ten Thumb calls of a leaf, a Thumb service call, and a return to ARM through BX.
    .thumb
    .align 2
    .thumb_func
thumb_part:
    push    {r4-r7, lr}
    ldr     r4, =COUNTERS + 16
    ldr     r5, [r4]
    movs    r6, #10
1:  bl      thumb_leaf
    adds    r5, r5, r0
    subs    r6, #1
    bne     1b
    movs    r0, #100
    movs    r1, #7
    swi     6
    adds    r5, r5, r0
    str     r5, [r4]
    pop     {r4-r7}
    pop     {r3}
    bx      r3
    .thumb_func
thumb_leaf:
    movs    r0, #3
    bx      lr
    .ltorg
