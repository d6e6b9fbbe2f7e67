@ One ARM instruction per decoder form, in form order (0 to 74).
    .arm
    .text
    .word   0xE7F000F0          @ 0 undefined (register-offset transfer with bit 4 set)
    adc     r0, r1, #1
    adc     r0, r1, r2, lsl #3
    adc     r0, r1, r2, lsl r3
    add     r0, r1, #1
    add     r0, r1, r2, lsl #3
    add     r0, r1, r2, lsl r3
    and     r0, r1, #1
    and     r0, r1, r2, lsl #3
    and     r0, r1, r2, lsl r3
    bl      .
    bic     r0, r1, #1
    bic     r0, r1, r2, lsl #3
    bic     r0, r1, r2, lsl r3
    bx      lr
    cmn     r1, #1
    cmn     r1, r2, lsl #3
    cmn     r1, r2, lsl r3
    cmp     r1, #1
    cmp     r1, r2, lsl #3
    cmp     r1, r2, lsl r3
    eor     r0, r1, #1
    eor     r0, r1, r2, lsl #3
    eor     r0, r1, r2, lsl r3
    ldmia   r0, {r1, r2}
    ldr     r0, [r1, #4]
    ldrb    r0, [r1, r2, lsl #2]
    ldrh    r0, [r1, #2]
    ldrh    r0, [r1, r2]
    ldrsb   r0, [r1, #1]
    ldrsb   r0, [r1, r2]
    ldrsh   r0, [r1, #2]
    ldrsh   r0, [r1, r2]
    mov     r0, #1
    movs    r0, r1, lsl #2
    mov     r0, r1, lsl r2
    mrs     r0, cpsr
    msr     cpsr_f, #0xF0000000
    msr     cpsr_fc, r0
    mla     r0, r1, r2, r3
    mvn     r0, #1
    mvn     r0, r1, lsl #2
    mvn     r0, r1, lsl r2
    orr     r0, r1, #1
    orr     r0, r1, r2, lsl #3
    orr     r0, r1, r2, lsl r3
    rsb     r0, r1, #1
    rsb     r0, r1, r2, lsl #3
    rsb     r0, r1, r2, lsl r3
    rsc     r0, r1, #1
    rsc     r0, r1, r2, lsl #3
    rsc     r0, r1, r2, lsl r3
    sbc     r0, r1, #1
    sbc     r0, r1, r2, lsl #3
    sbc     r0, r1, r2, lsl r3
    smlal   r0, r1, r2, r3
    smull   r0, r1, r2, r3
    stmdb   sp!, {r1, r2}
    str     r0, [r1, #4]
    strb    r0, [r1, -r2, asr #2]
    strh    r0, [r1, #2]
    strh    r0, [r1, r2]
    sub     r0, r1, #1
    sub     r0, r1, r2, lsl #3
    sub     r0, r1, r2, lsl r3
    swi     0x10
    swpb    r0, r1, [r2]
    teq     r1, #1
    teq     r1, r2, lsl #3
    teq     r1, r2, lsl r3
    tst     r1, #1
    tst     r1, r2, lsl #3
    tst     r1, r2, lsl r3
    umlal   r0, r1, r2, r3
    umull   r0, r1, r2, r3
