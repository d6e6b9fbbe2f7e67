@ Exception vectors and handlers for the self-check programs, placed at address 0 by the test.
@ IRQ: saves r0-r3, r12, lr, calls the routine whose address is at 0x03007FFC and returns with
@ SUBS PC, LR, #4, as the console's BIOS does. SWI and undefined: record LR and SPSR at
@ 0x03007E00 (SWI) or 0x03007E08 (undefined), count the entry at +0x10/+0x14, and return to the
@ next instruction with MOVS PC, LR.
    .arm
    .text
    b       .                   @ 0x00 reset (never run)
    b       undefined_entry     @ 0x04
    b       swi_entry           @ 0x08
    b       .                   @ 0x0C
    b       .                   @ 0x10
    b       .                   @ 0x14
    b       irq_entry           @ 0x18
    b       .                   @ 0x1C

irq_entry:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0
    ldr     pc, [r0, #-4]
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

swi_entry:
    stmfd   sp!, {r0, r1}
    ldr     r0, =0x03007E00
    b       record

undefined_entry:
    stmfd   sp!, {r0, r1}
    ldr     r0, =0x03007E08
record:
    str     lr, [r0]
    mrs     r1, spsr
    str     r1, [r0, #4]
    ldr     r1, [r0, #0x10]
    add     r1, r1, #1
    str     r1, [r0, #0x10]
    ldmfd   sp!, {r0, r1}
    movs    pc, lr
    .ltorg
