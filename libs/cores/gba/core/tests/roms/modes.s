@ Writes mode bits the processor does not have, once into the CPSR and once through an SPSR that an
@ exception return restores, then stores the CPSR it ends with at 0x02000000 and waits.

    .include "header.s"
    GBA_HEADER "ZV MODES", "ZMOD"

    .arm
    .global start
start:
    msr     cpsr_c, #0xC0       @ mode bits 0, IRQ and FIQ disabled
    mov     r0, #1
    msr     cpsr_c, #0xD3       @ Supervisor
    adr     lr, returned
    msr     spsr_fc, #0x40      @ mode bits 0, FIQ disabled
    movs    pc, lr
returned:
    mrs     r1, cpsr
    mov     r2, #0x02000000
    str     r1, [r2]
wait:
    b       wait
