@ One Thumb instruction per decoder form, in form order (0 to 61).
    .thumb
    .text
    .balign 4
    .hword  0xE800              @ 0 undefined
    adc     r0, r1
    add     r8, r1
    add     r0, r1, #3
    add     r0, #200
    add     r0, pc, #8
    add     r0, r1, r2
    add     r0, sp, #8
    add     sp, #8
    and     r0, r1
    asr     r0, r1
    asr     r0, r1, #3
    beq     .
    b       .
    bic     r0, r1
    .hword  0xF000              @ blh
    .hword  0xF800              @ bll
    bx      lr
    cmn     r0, r1
    cmp     r8, r1
    cmp     r0, #1
    cmp     r0, r1
    eor     r0, r1
    ldmia   r0!, {r1, r2}
    ldr     r0, [pc, #4]
    ldr     r0, [r1, r2]
    ldr     r0, [sp, #4]
    ldr     r0, [r1, #4]
    ldrb    r0, [r1, #1]
    ldrb    r0, [r1, r2]
    ldrh    r0, [r1, #2]
    ldrh    r0, [r1, r2]
    ldrsb   r0, [r1, r2]
    ldrsh   r0, [r1, r2]
    lsl     r0, r1
    lsl     r0, r1, #2
    lsr     r0, r1
    lsr     r0, r1, #2
    mov     r8, r1
    mov     r0, #1
    mul     r0, r1
    mvn     r0, r1
    neg     r0, r1
    orr     r0, r1
    pop     {r0, pc}
    push    {r0, lr}
    ror     r0, r1
    sbc     r0, r1
    stmia   r0!, {r1, r2}
    str     r0, [r1, r2]
    str     r0, [sp, #4]
    str     r0, [r1, #4]
    strb    r0, [r1, #1]
    strb    r0, [r1, r2]
    strh    r0, [r1, #2]
    strh    r0, [r1, r2]
    sub     r0, r1, #3
    sub     r0, #1
    sub     r0, r1, r2
    sub     sp, #8
    swi     1
    tst     r0, r1
