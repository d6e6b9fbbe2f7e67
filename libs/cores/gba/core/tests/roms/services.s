@ Runs a list of BIOS services that the test writes into EWRAM and keeps what each returned.
@
@   0x02000000  number of calls, then 32-byte entries {service, r0, r1, r2, r3, ...}
@   0x02008000  16-byte results {r0, r1, r3, IRQ count at return}
@   0x0203FF00  IRQ count (the handler adds one per interrupt)
@   0x0203FFF0  caller state: 0 ARM, 1 Thumb
@   0x0203FFF4  1: install the IRQ handler and enable the VBlank interrupt first
@   0x0203FFFC  set to 1 when the list is done
@ Every service is reached through its own SWI instruction (ARM: number << 16; Thumb: number).

    .include "header.s"
    GBA_HEADER "ZV SERVICES", "ZSVE"

    .equ LIST, 0x02000000
    .equ RESULTS, 0x02008000
    .equ IRQ_COUNT, 0x0203FF00
    .equ CALLER_STATE, 0x0203FFF0
    .equ IRQ_SETUP, 0x0203FFF4
    .equ DONE, 0x0203FFFC

    .arm
    .global start
start:
    ldr     r0, =IRQ_SETUP
    ldr     r0, [r0]
    cmp     r0, #0
    beq     1f
    ldr     r0, =irq_handler
    ldr     r1, =0x03007FFC
    str     r0, [r1]
    mov     r0, #0x04000000
    mov     r1, #8                  @ DISPSTAT: VBlank interrupt
    strh    r1, [r0, #4]
    add     r2, r0, #0x200
    mov     r1, #1
    strh    r1, [r2]                @ IE: VBlank
    str     r1, [r2, #8]            @ IME
1:  ldr     r0, =CALLER_STATE
    ldr     r0, [r0]
    cmp     r0, #0
    ldrne   r0, =thumb_runner + 1
    bxne    r0

arm_runner:
    ldr     r8, =LIST
    ldr     r9, =RESULTS
    ldr     r10, [r8], #4
1:  cmp     r10, #0
    beq     finished
    ldr     r11, [r8]
    ldmib   r8, {r0-r3}
    adr     r12, arm_stubs
    add     r12, r12, r11, lsl #3
    mov     lr, pc
    bx      r12
    ldr     r2, =IRQ_COUNT
    ldr     r2, [r2]
    stmia   r9!, {r0, r1, r3}
    str     r2, [r9], #4
    add     r8, r8, #32
    sub     r10, r10, #1
    b       1b

finished:
    ldr     r0, =DONE
    mov     r1, #1
    str     r1, [r0]
2:  b       2b

irq_handler:
    mov     r0, #0x04000000
    ldr     r1, [r0, #0x200]        @ IE | IF << 16
    and     r1, r1, r1, lsr #16
    add     r2, r0, #0x200
    strh    r1, [r2, #2]            @ acknowledge
    ldrh    r2, [r0, #-8]           @ the BIOS wait flags
    orr     r2, r2, r1
    strh    r2, [r0, #-8]
    ldr     r2, =IRQ_COUNT
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    bx      lr

    .ltorg
    .align 2
arm_stubs:
    .set    n, 0
    .rept   43
    swi     n << 16
    bx      lr
    .set    n, n + 1
    .endr

    .thumb
    .align 2
thumb_runner:
    ldr     r4, =LIST
    ldr     r5, =RESULTS
    ldr     r6, [r4]
    add     r4, #4
1:  cmp     r6, #0
    beq     3f
    ldr     r7, [r4]
    ldr     r0, [r4, #4]
    ldr     r1, [r4, #8]
    ldr     r2, [r4, #12]
    ldr     r3, [r4, #16]
    lsl     r7, r7, #2
    ldr     r2, =thumb_stubs + 1
    add     r7, r7, r2
    ldr     r2, [r4, #12]
    bl      call_r7
    ldr     r2, =IRQ_COUNT
    ldr     r2, [r2]
    stmia   r5!, {r0, r1, r3}
    stmia   r5!, {r2}
    add     r4, #32
    sub     r6, #1
    b       1b
3:  ldr     r0, =finished
    bx      r0
call_r7:
    bx      r7

    .ltorg
    .align 2
thumb_stubs:
    .set    n, 0
    .rept   43
    swi     n
    bx      lr
    .set    n, n + 1
    .endr
