@ Call-stack programs. `nested` calls itself with BL forever; `bx_call` makes one call through a
@ register after MOV LR, PC and returns from it with BX LR, then waits.

    .include "header.s"
    GBA_HEADER "ZV CALLS", "ZCLS"

    .arm
    .global start
start:
    ldr     r0, =0x0203FFF0
    ldr     r0, [r0]
    cmp     r0, #0
    bne     bx_call
nested:
    bl      nested

bx_call:
    ldr     r0, =callee
    mov     lr, pc
    bx      r0
returned:
    b       returned
callee:
    mov     r1, #1
    bx      lr

    .ltorg
