@ Our own GBA system ROM: the exception vectors, the IRQ dispatcher that calls the handler stored
@ at 0x03007FFC, and the software-interrupt services 0x00-0x2A. The machine has no halt state, so
@ Halt, Stop and the interrupt waits poll the interrupt registers; there is no sound hardware, so
@ the sound-driver services return without effect. The last word balances the sum of all words
@ to the value GetBiosChecksum reports on the real console (set after linking).
@
@ Register use of the services: r0, r1 and r3 carry results or are left changed, r2 and r4-r14
@ are kept. The dispatcher runs each service in System mode with the caller's IRQ-disable bit,
@ so interrupts are taken while a service waits.

    .syntax unified
    .arm
    .text

    .equ IO, 0x04000000
    .equ MODE_SYSTEM, 0x1F
    .equ MODE_IRQ, 0x12
    .equ MODE_SUPERVISOR, 0x13
    .equ IRQ_DISABLE, 0x80
    .equ SERVICE_COUNT, 0x2B

@ --- exception vectors --------------------------------------------------------------------------
    .org 0x00
    b       reset_entry
    b       undefined_entry
    b       swi_dispatch
    b       prefetch_abort_entry
    b       data_abort_entry
    b       .
    b       irq_dispatch
    b       fiq_entry

@ An undefined instruction is skipped: the processor logs it, the program goes on after it.
undefined_entry:
    movs    pc, lr
prefetch_abort_entry:
fiq_entry:
    subs    pc, lr, #4
data_abort_entry:
    subs    pc, lr, #8

@ Power-on entry (never run by the core, which starts at the cartridge): the same as HardReset.
reset_entry:
    mov     r0, #(IRQ_DISABLE | MODE_SYSTEM)
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    b       HardReset

    .ltorg

@ --- IRQ dispatcher -----------------------------------------------------------------------------
    .org 0x128
irq_dispatch:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #IO
    add     lr, pc, #0              @ the handler returns to the restore below
    ldr     pc, [r0, #-4]           @ 0x03FFFFFC mirrors 0x03007FFC
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

@ --- software-interrupt dispatcher --------------------------------------------------------------
    .org 0x140
swi_dispatch:
    stmfd   sp!, {r11, r12, lr}
    ldrb    r12, [lr, #-2]          @ ARM: bits 16-23 of the SWI; Thumb: its comment byte
    cmp     r12, #SERVICE_COUNT
    movhs   r12, #SERVICE_COUNT
    ldr     r11, =service_table
    ldr     r12, [r11, r12, lsl #2]
    mrs     r11, spsr
    stmfd   sp!, {r11}
    and     r11, r11, #IRQ_DISABLE
    orr     r11, r11, #MODE_SYSTEM
    msr     cpsr_fc, r11
    stmfd   sp!, {r2, lr}
    adr     lr, swi_return
    bx      r12
swi_return:
    ldmfd   sp!, {r2, lr}
    mov     r12, #(IRQ_DISABLE | MODE_SUPERVISOR)
    msr     cpsr_fc, r12
    ldmfd   sp!, {r11}
    msr     spsr_fc, r11
    ldmfd   sp!, {r11, r12, lr}
    movs    pc, lr

    .ltorg
    .align 2
service_table:
    .word   SoftReset               @ 0x00
    .word   RegisterRamReset
    .word   Halt
    .word   Stop
    .word   IntrWait
    .word   VBlankIntrWait
    .word   Div
    .word   DivArm
    .word   Sqrt                    @ 0x08
    .word   ArcTan
    .word   ArcTan2
    .word   CpuSet
    .word   CpuFastSet
    .word   GetBiosChecksum
    .word   BgAffineSet
    .word   ObjAffineSet
    .word   BitUnPack               @ 0x10
    .word   LZ77UnCompWram
    .word   LZ77UnCompVram
    .word   HuffUnComp
    .word   RLUnCompWram
    .word   RLUnCompVram
    .word   Diff8bitUnFilterWram
    .word   Diff8bitUnFilterVram
    .word   Diff16bitUnFilter       @ 0x18
    .word   SoundBias
    .word   no_effect               @ SoundDriverInit
    .word   no_effect               @ SoundDriverMode
    .word   no_effect               @ SoundDriverMain
    .word   no_effect               @ SoundDriverVSync
    .word   no_effect               @ SoundChannelClear
    .word   MidiKey2Freq
    .word   no_effect               @ 0x20-0x24: further sound-driver entries
    .word   no_effect
    .word   no_effect
    .word   no_effect
    .word   no_effect
    .word   MultiBoot
    .word   HardReset
    .word   CustomHalt
    .word   no_effect               @ 0x28 SoundDriverVSyncOff
    .word   no_effect               @ SoundDriverVSyncOn
    .word   SoundGetJumpList
    .word   no_effect               @ numbers past the table

no_effect:
    bx      lr

@ --- reset services -----------------------------------------------------------------------------

@ Clears the top 0x200 bytes of IWRAM, sets the three stacks and enters System mode at 0x08000000
@ (flag byte 0x03007FFA zero) or 0x02000000, all of r0-r12 zero.
SoftReset:
    mov     r12, #IO
    ldrb    r2, [r12, #-6]          @ 0x03007FFA, read before the area is cleared
    mov     r0, #(IRQ_DISABLE | MODE_SUPERVISOR)
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FE0
    mov     lr, #0
    msr     spsr_fc, lr
    mov     r0, #(IRQ_DISABLE | MODE_IRQ)
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     lr, #0
    msr     spsr_fc, lr
    mov     r0, #(IRQ_DISABLE | MODE_SYSTEM)
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    sub     r0, r12, #0x200         @ 0x03FFFE00 mirrors 0x03007E00
    mov     r1, #0
    mov     r3, #0x200
1:  str     r1, [r0], #4
    subs    r3, r3, #4
    bne     1b
    cmp     r2, #0
    moveq   lr, #0x08000000
    movne   lr, #0x02000000
    mov     r0, #MODE_SYSTEM
    msr     cpsr_fc, r0
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    mov     r12, #0
    bx      lr

@ The whole machine from the start: every memory and register cleared, then SoftReset into ROM.
HardReset:
    mov     r0, #0xFF
    bl      RegisterRamReset
    mov     r12, #IO
    mov     r0, #0
    strb    r0, [r12, #-6]
    b       SoftReset

@ r0: bit 0 EWRAM, 1 IWRAM (without its top 0x200 bytes), 2 palette, 3 VRAM, 4 OAM, 5 serial
@ registers, 6 sound registers, 7 the other registers. The display is left in forced blank.
RegisterRamReset:
    stmfd   sp!, {r4-r10, lr}
    mov     r10, r0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    tst     r10, #0x01
    movne   r0, #0x02000000
    movne   r1, #0x40000
    blne    zero_fill
    tst     r10, #0x02
    movne   r0, #0x03000000
    movne   r1, #0x7E00
    blne    zero_fill
    tst     r10, #0x04
    movne   r0, #0x05000000
    movne   r1, #0x400
    blne    zero_fill
    tst     r10, #0x08
    movne   r0, #0x06000000
    movne   r1, #0x18000
    blne    zero_fill
    tst     r10, #0x10
    movne   r0, #0x07000000
    movne   r1, #0x400
    blne    zero_fill
    mov     r12, #IO
    tst     r10, #0x20
    beq     1f
    add     r0, r12, #0x120         @ SIODATA, SIOCNT, SIOMLT_SEND
    mov     r1, #0x10
    bl      zero_words
    add     r0, r12, #0x140         @ JOYCNT and the JOY bus registers
    mov     r1, #0x20
    bl      zero_words
    mov     r0, #0x8000             @ RCNT: general-purpose mode
    add     r1, r12, #0x134
    strh    r0, [r1]
1:  tst     r10, #0x40
    beq     1f
    add     r0, r12, #0x60          @ the tone, wave, noise and FIFO registers
    mov     r1, #0x50
    bl      zero_words
    mov     r0, #0x200              @ SOUNDBIAS level at the midpoint
    strh    r0, [r12, #0x88]
1:  tst     r10, #0x80
    beq     1f
    mov     r0, r12                 @ display, backgrounds, windows, blending
    mov     r1, #0x60
    bl      zero_words
    add     r0, r12, #0xB0          @ DMA
    mov     r1, #0x30
    bl      zero_words
    add     r0, r12, #0x100         @ timers
    mov     r1, #0x10
    bl      zero_words
    mov     r0, #0
    add     r1, r12, #0x130
    strh    r0, [r1, #2]            @ KEYCNT
    add     r0, r12, #0x200
    ldr     r1, =0xFFFF0000         @ IE 0; every IF request acknowledged
    str     r1, [r0]
    mov     r1, #0
    str     r1, [r0, #4]            @ WAITCNT
    str     r1, [r0, #8]            @ IME
1:  mov     r0, #0x80
    strh    r0, [r12]               @ DISPCNT: forced blank
    ldmfd   sp!, {r4-r10, pc}

@ r0 address, r1 byte count (a multiple of 32), r2-r9 zero.
zero_fill:
    stmia   r0!, {r2-r9}
    subs    r1, r1, #32
    bgt     zero_fill
    bx      lr

@ r0 address, r1 byte count (a multiple of 4), r2 zero.
zero_words:
    str     r2, [r0], #4
    subs    r1, r1, #4
    bgt     zero_words
    bx      lr

    .ltorg

@ --- halt services ------------------------------------------------------------------------------

@ Waits until an enabled interrupt is requested (IE & IF), whatever IME and the IRQ-disable bit
@ say; then the caller's IRQ state returns and a pending IRQ is taken. All registers kept.
Halt:
    stmfd   sp!, {r0, r1, r12}
    mrs     r1, cpsr
    orr     r0, r1, #IRQ_DISABLE
    msr     cpsr_c, r0
    mov     r12, #IO
    mov     r0, #0
    strb    r0, [r12, #0x301]       @ HALTCNT
1:  ldr     r0, [r12, #0x200]       @ IE | IF << 16
    and     r0, r0, r0, lsr #16
    movs    r0, r0, lsl #18
    beq     1b
    msr     cpsr_c, r1
    ldmfd   sp!, {r0, r1, r12}
    bx      lr

@ Waits for an enabled keypad, GamePak or serial request. There is no keypad interrupt source, so
@ the keypad's wake-up condition (KEYCNT with its IRQ bit, IE bit 12) is polled directly.
Stop:
    stmfd   sp!, {r0-r3, r12}
    mrs     r3, cpsr
    orr     r0, r3, #IRQ_DISABLE
    msr     cpsr_c, r0
    mov     r12, #IO
    mov     r0, #0x80
    strb    r0, [r12, #0x301]       @ HALTCNT: stop
1:  ldr     r0, [r12, #0x200]
    and     r0, r0, r0, lsr #16
    tst     r0, #0x3000             @ keypad, GamePak
    bne     3f
    tst     r0, #0x80               @ serial
    bne     3f
    ldr     r0, [r12, #0x200]       @ IE in the low half
    tst     r0, #0x1000
    beq     1b
    ldr     r0, [r12, #0x130]       @ KEYINPUT | KEYCNT << 16
    tst     r0, #0x40000000         @ KEYCNT IRQ enable
    beq     1b
    mvn     r1, r0                  @ pressed keys in bits 0-9
    mov     r2, r0, lsl #6
    mov     r2, r2, lsr #22         @ selected keys
    and     r1, r1, r2
    tst     r0, #0x80000000         @ condition: 1 all selected keys, 0 any of them
    beq     2f
    cmp     r1, r2
    bne     1b
    b       3f
2:  cmp     r1, #0
    beq     1b
3:  msr     cpsr_c, r3
    ldmfd   sp!, {r0-r3, r12}
    bx      lr

@ r2: 0x00 Halt, bit 7 set Stop; written to HALTCNT as well.
CustomHalt:
    mov     r12, #IO
    strb    r2, [r12, #0x301]
    tst     r2, #0x80
    bne     Stop
    b       Halt

@ r0: 0 returns at once when a flag of r1 is already set in 0x03007FF8, 1 discards those flags
@ first; r1: the interrupt flags to wait for. Sets IME. The flags found are cleared on return.
@ The handler reports its interrupts by setting bits in 0x03007FF8; each check has IME off so it
@ cannot race the handler.
IntrWait:
    mov     r12, #IO
    mov     r2, #0
    cmp     r0, #0
    beq     1f
    str     r2, [r12, #0x208]
    ldrh    r0, [r12, #-8]          @ 0x03FFFFF8 mirrors 0x03007FF8
    bic     r0, r0, r1
    strh    r0, [r12, #-8]
1:  str     r2, [r12, #0x208]       @ IME off for the check
    ldrh    r0, [r12, #-8]
    ands    r3, r0, r1
    bicne   r0, r0, r1
    strhne  r0, [r12, #-8]
    mov     r3, #1
    str     r3, [r12, #0x208]       @ IME on: a pending interrupt is taken here
    beq     1b
    bx      lr

VBlankIntrWait:
    mov     r0, #1
    mov     r1, #1
    b       IntrWait

@ --- arithmetic ---------------------------------------------------------------------------------

@ r0 / r1, signed: r0 quotient (rounded toward zero), r1 remainder (sign of r0), r3 |quotient|.
@ A zero divisor, which hangs the real console, gives quotient +-1 and remainder r0.
Div:
    cmp     r1, #0
    beq     9f
    stmfd   sp!, {r4}
    eor     r4, r0, r1              @ bit 31: sign of the quotient
    movs    r2, r0                  @ keeps the numerator's sign
    rsbmi   r0, r0, #0
    cmp     r1, #0
    rsblt   r1, r1, #0
    mov     r12, r1
1:  cmp     r12, r0, lsr #1
    movls   r12, r12, lsl #1
    bls     1b
    mov     r3, #0
2:  cmp     r0, r12
    subhs   r0, r0, r12
    adc     r3, r3, r3
    mov     r12, r12, lsr #1
    cmp     r12, r1
    bhs     2b
    mov     r1, r0
    cmp     r2, #0
    rsblt   r1, r1, #0
    movs    r0, r4
    mov     r0, r3
    rsbmi   r0, r0, #0
    ldmfd   sp!, {r4}
    bx      lr
9:  mov     r1, r0
    mov     r3, #1
    cmp     r0, #0
    movge   r0, #1
    mvnlt   r0, #0
    bx      lr

@ r1 / r0.
DivArm:
    mov     r3, r0
    mov     r0, r1
    mov     r1, r3
    b       Div

@ Integer square root of the unsigned r0.
Sqrt:
    mov     r1, #0
    mov     r2, #0x40000000
1:  cmp     r2, r0
    movhi   r2, r2, lsr #2
    bhi     1b
2:  cmp     r2, #0
    beq     3f
    add     r3, r1, r2
    cmp     r0, r3
    subhs   r0, r0, r3
    movhs   r1, r1, lsr #1
    addhs   r1, r1, r2
    movlo   r1, r1, lsr #1
    mov     r2, r2, lsr #2
    b       2b
3:  mov     r0, r1
    bx      lr

@ r0: tangent in 1.1.14 fixed point. Returns the angle, 0x4000 = pi/2, by the odd polynomial the
@ console uses (accurate near zero, drifting towards +-pi/4). As on the console, r1 is left with
@ -(t^2 >> 14) and r3 with the polynomial's value.
ArcTan:
    stmfd   sp!, {r4}
    mul     r1, r0, r0
    mov     r1, r1, asr #14
    rsb     r1, r1, #0              @ -t^2
    ldr     r12, =atan_coefficients
    ldr     r3, [r12], #4
    mov     r2, #7
1:  mul     r3, r1, r3
    mov     r3, r3, asr #14
    ldr     r4, [r12], #4
    add     r3, r3, r4
    subs    r2, r2, #1
    bne     1b
    mul     r0, r3, r0
    mov     r0, r0, asr #16
    ldmfd   sp!, {r4}
    bx      lr

@ r0 x, r1 y (1.1.14, the whole registers taken as signed). Returns the angle of (x, y),
@ 0x0000-0xFFFF for 0 to 2 pi. On an axis r1 keeps y; otherwise it holds what ArcTan left. The
@ console's routine returns with r3 = 0x170 on every path.
ArcTan2:
    stmfd   sp!, {r4, r5, lr}
    mov     r4, r0
    mov     r5, r1
    cmp     r5, #0
    bne     1f
    cmp     r4, #0                  @ on the x axis: 0 to the right and at the origin, pi left
    movge   r0, #0
    movlt   r0, #0x8000
    b       3f
1:  cmp     r4, #0
    bne     2f
    cmp     r5, #0                  @ on the y axis: pi/2 above, 3 pi/2 below
    movgt   r0, #0x4000
    movlt   r0, #0xC000
    b       3f
2:  movs    r2, r4
    rsbmi   r2, r2, #0
    movs    r3, r5
    rsbmi   r3, r3, #0
    cmp     r2, r3
    blo     4f
    mov     r0, r5, lsl #14         @ |x| >= |y|: atan(y / x), plus pi left of the y axis
    mov     r1, r4
    bl      Div
    bl      ArcTan
    cmp     r4, #0
    addlt   r0, r0, #0x8000
    blt     3f
    cmp     r5, #0                  @ below the x axis the angle wraps to 2 pi - |atan|
    addlt   r0, r0, #0x10000
    mov     r0, r0, lsl #16
    mov     r0, r0, lsr #16
    b       3f
4:  mov     r0, r4, lsl #14         @ |y| > |x|: pi/2 or 3 pi/2 minus atan(x / y)
    mov     r1, r5
    bl      Div
    bl      ArcTan
    cmp     r5, #0
    rsbgt   r0, r0, #0x4000
    rsblt   r0, r0, #0xC000
3:  mov     r3, #0x170
    ldmfd   sp!, {r4, r5, pc}

@ --- memory copy --------------------------------------------------------------------------------

@ r0 source, r1 destination, r2: bits 0-20 count, bit 24 fill from the first unit, bit 26 words
@ (else halfwords). A source that starts or ends below 0x02000000 (the BIOS) is refused.
CpuSet:
    mov     r3, r2, lsl #11
    movs    r3, r3, lsr #11
    bxeq    lr
    tst     r2, #0x04000000
    bne     5f
    @ Halfwords: the addresses stay as given, so an odd source reads the rotated halfword the
    @ processor's LDRH gives there, as on the console.
    add     r12, r0, r3, lsl #1
    tst     r0, #0x0E000000
    tstne   r12, #0x0E000000
    bxeq    lr
    tst     r2, #0x01000000
    bne     2f
1:  ldrh    r12, [r0], #2
    strh    r12, [r1], #2
    subs    r3, r3, #1
    bne     1b
    bx      lr
2:  ldrh    r12, [r0]
3:  strh    r12, [r1], #2
    subs    r3, r3, #1
    bne     3b
    bx      lr
5:  bic     r0, r0, #3
    bic     r1, r1, #3
    add     r12, r0, r3, lsl #2
    tst     r0, #0x0E000000
    tstne   r12, #0x0E000000
    bxeq    lr
    tst     r2, #0x01000000
    bne     7f
6:  ldr     r12, [r0], #4
    str     r12, [r1], #4
    subs    r3, r3, #1
    bne     6b
    bx      lr
7:  ldr     r12, [r0]
8:  str     r12, [r1], #4
    subs    r3, r3, #1
    bne     8b
    bx      lr

@ Words in blocks of 8 (the count is rounded up to a multiple of 8); r2 bit 24 fills.
CpuFastSet:
    stmfd   sp!, {r4-r9, lr}
    mov     r12, r2, lsl #11
    movs    r12, r12, lsr #11
    beq     3f
    add     r12, r12, #7
    bic     r12, r12, #7
    bic     r0, r0, #3
    bic     r1, r1, #3
    add     r3, r0, r12, lsl #2
    tst     r0, #0x0E000000
    tstne   r3, #0x0E000000
    beq     3f
    tst     r2, #0x01000000
    bne     2f
1:  ldmia   r0!, {r2-r9}
    stmia   r1!, {r2-r9}
    subs    r12, r12, #8
    bne     1b
    b       3f
2:  ldr     r2, [r0]
    mov     r3, r2
    mov     r4, r2
    mov     r5, r2
    mov     r6, r2
    mov     r7, r2
    mov     r8, r2
    mov     r9, r2
4:  stmia   r1!, {r2-r9}
    subs    r12, r12, #8
    bne     4b
3:  ldmfd   sp!, {r4-r9, pc}

@ Sum of the image's words.
GetBiosChecksum:
    mov     r0, #0
    mov     r1, #0
1:  ldr     r3, [r1], #4
    add     r0, r0, r3
    cmp     r1, #0x4000
    bne     1b
    bx      lr

    .ltorg

@ --- rotation and scaling -----------------------------------------------------------------------

@ r0 source entries of 20 bytes (s32 centre x, y in 8.8; s16 display centre x, y; s16 scale x, y
@ in 8.8; u16 angle, upper byte used), r1 destination entries of 16 bytes (PA, PB, PC, PD, s32
@ start x, y), r2 count.
BgAffineSet:
    stmfd   sp!, {r4-r11, lr}
    cmp     r2, #0
    beq     2f
1:  ldr     r12, =sine_table
    ldrh    r3, [r0, #16]
    mov     r3, r3, lsr #8
    mov     r4, r3, lsl #1
    ldrsh   r4, [r12, r4]           @ sin
    add     r3, r3, #64
    and     r3, r3, #0xFF
    mov     r3, r3, lsl #1
    ldrsh   r5, [r12, r3]           @ cos
    ldrsh   r6, [r0, #12]           @ scale x
    ldrsh   r7, [r0, #14]           @ scale y
    mul     r8, r6, r5
    mov     r8, r8, asr #14         @ PA = sx cos
    mul     r9, r6, r4
    mov     r9, r9, asr #14
    rsb     r9, r9, #0              @ PB = -sx sin
    mul     r10, r7, r4
    mov     r10, r10, asr #14       @ PC = sy sin
    mul     r11, r7, r5
    mov     r11, r11, asr #14       @ PD = sy cos
    strh    r8, [r1]
    strh    r9, [r1, #2]
    strh    r10, [r1, #4]
    strh    r11, [r1, #6]
    ldrsh   r6, [r0, #8]            @ display centre x
    ldrsh   r7, [r0, #10]           @ display centre y
    ldr     r3, [r0]
    mul     r12, r8, r6
    sub     r3, r3, r12
    mul     r12, r9, r7
    sub     r3, r3, r12
    str     r3, [r1, #8]            @ x = cx - (PA dx + PB dy)
    ldr     r3, [r0, #4]
    mul     r12, r10, r6
    sub     r3, r3, r12
    mul     r12, r11, r7
    sub     r3, r3, r12
    str     r3, [r1, #12]           @ y = cy - (PC dx + PD dy)
    add     r0, r0, #20
    add     r1, r1, #16
    subs    r2, r2, #1
    bne     1b
2:  ldmfd   sp!, {r4-r11, pc}

@ r0 source entries of 8 bytes (s16 scale x, y in 8.8; u16 angle), r1 destination, r2 count,
@ r3 distance in bytes between the four parameters (2 packed, 8 in OAM).
ObjAffineSet:
    stmfd   sp!, {r4-r9, lr}
    cmp     r2, #0
    beq     2f
1:  ldr     r12, =sine_table
    ldrh    r9, [r0, #4]
    mov     r9, r9, lsr #8
    mov     r4, r9, lsl #1
    ldrsh   r4, [r12, r4]           @ sin
    add     r9, r9, #64
    and     r9, r9, #0xFF
    mov     r9, r9, lsl #1
    ldrsh   r5, [r12, r9]           @ cos
    ldrsh   r6, [r0]
    ldrsh   r7, [r0, #2]
    mul     r8, r6, r5
    mov     r8, r8, asr #14
    strh    r8, [r1], r3            @ PA
    mul     r8, r6, r4
    mov     r8, r8, asr #14
    rsb     r8, r8, #0
    strh    r8, [r1], r3            @ PB
    mul     r8, r7, r4
    mov     r8, r8, asr #14
    strh    r8, [r1], r3            @ PC
    mul     r8, r7, r5
    mov     r8, r8, asr #14
    strh    r8, [r1], r3            @ PD
    add     r0, r0, #8
    subs    r2, r2, #1
    bne     1b
2:  ldmfd   sp!, {r4-r9, pc}

    .ltorg

@ --- decompression ------------------------------------------------------------------------------

@ r0 source, r1 destination (word aligned), r2 unpack information: u16 source length in bytes,
@ u8 source unit bits (1, 2, 4, 8), u8 destination unit bits (1, 2, 4, 8, 16, 32), u32 offset
@ (bits 0-30) added to non-zero units, and to zero units too when bit 31 is set.
BitUnPack:
    stmfd   sp!, {r4-r11, lr}
    ldrh    r3, [r2]
    ldrb    r4, [r2, #2]
    ldrb    r5, [r2, #3]
    ldr     r6, [r2, #4]
    mov     r7, #1
    mov     r7, r7, lsl r4
    sub     r7, r7, #1              @ source unit mask
    mov     r8, #0                  @ word being built
    mov     r9, #0                  @ bits in it
    cmp     r3, #0
    beq     5f
1:  ldrb    r10, [r0], #1
    mov     r11, #0
2:  and     r12, r7, r10, lsr r11
    cmp     r12, #0
    bne     3f
    tst     r6, #0x80000000
    beq     4f
3:  bic     r2, r6, #0x80000000
    add     r12, r12, r2
4:  orr     r8, r8, r12, lsl r9
    add     r9, r9, r5
    cmp     r9, #32
    blo     6f
    str     r8, [r1], #4
    mov     r8, #0
    mov     r9, #0
6:  add     r11, r11, r4
    cmp     r11, #8
    blo     2b
    subs    r3, r3, #1
    bne     1b
5:  ldmfd   sp!, {r4-r11, pc}

@ The decompressors' output: r6 the byte, r1 destination, r2 0 byte writes or 1 halfword writes
@ (r8 holds the even byte until its odd partner comes), r3 bytes still to write. Z set when the
@ output is complete.
put_byte:
    cmp     r2, #0
    bne     1f
    strb    r6, [r1], #1
    subs    r3, r3, #1
    bx      lr
1:  tst     r1, #1
    orrne   r8, r8, r6, lsl #8
    strhne  r8, [r1, #-1]
    moveq   r8, r6
    add     r1, r1, #1
    subs    r3, r3, #1
    bx      lr

@ Ends a decompressor that used put_byte: writes a last unpaired byte in halfword mode.
decompress_done:
    cmp     r2, #0
    beq     1f
    tst     r1, #1
    strhne  r8, [r1, #-1]
1:  ldmfd   sp!, {r4-r8, pc}

@ r0 source (header: type 1 in bits 4-7, size in bits 8-31; then flag bytes, each for eight
@ blocks, most significant first: 0 a literal byte, 1 a copy of (b0 >> 4) + 3 bytes from
@ ((b0 & 0xF) << 8 | b1) + 1 bytes back), r1 destination.
LZ77UnCompWram:
    mov     r2, #0
    b       lz77_uncomp
LZ77UnCompVram:
    mov     r2, #1
lz77_uncomp:
    stmfd   sp!, {r4-r8, lr}
    ldr     r3, [r0], #4
    movs    r3, r3, lsr #8
    beq     decompress_done
    mov     r8, #0
1:  ldrb    r4, [r0], #1            @ flags
    mov     r5, #8
2:  tst     r4, #0x80
    bne     3f
    ldrb    r6, [r0], #1
    bl      put_byte
    beq     decompress_done
    b       5f
3:  ldrb    r6, [r0], #1
    ldrb    r7, [r0], #1
    orr     r7, r7, r6, lsl #8
    mov     r12, r6, lsr #4
    add     r12, r12, #3            @ length
    mov     r7, r7, lsl #20
    mov     r7, r7, lsr #20
    add     r7, r7, #1              @ distance back
4:  ldrb    r6, [r1, -r7]
    bl      put_byte
    beq     decompress_done
    subs    r12, r12, #1
    bne     4b
5:  mov     r4, r4, lsl #1
    subs    r5, r5, #1
    bne     2b
    b       1b

@ r0 source (header: type 3, size in bits 8-31; then flag bytes: bit 7 clear, (bits 0-6) + 1
@ literal bytes follow; set, one byte repeated (bits 0-6) + 3 times), r1 destination.
RLUnCompWram:
    mov     r2, #0
    b       rl_uncomp
RLUnCompVram:
    mov     r2, #1
rl_uncomp:
    stmfd   sp!, {r4-r8, lr}
    ldr     r3, [r0], #4
    movs    r3, r3, lsr #8
    beq     decompress_done
    mov     r8, #0
1:  ldrb    r4, [r0], #1
    tst     r4, #0x80
    and     r5, r4, #0x7F
    bne     3f
    add     r5, r5, #1
2:  ldrb    r6, [r0], #1
    bl      put_byte
    beq     decompress_done
    subs    r5, r5, #1
    bne     2b
    b       1b
3:  add     r5, r5, #3
    ldrb    r6, [r0], #1
4:  bl      put_byte
    beq     decompress_done
    subs    r5, r5, #1
    bne     4b
    b       1b

@ r0 source (header: unit size 1 in bits 0-3, type 8, size in bits 8-31; then the first byte and
@ the differences), r1 destination.
Diff8bitUnFilterWram:
    mov     r2, #0
    b       diff8_unfilter
Diff8bitUnFilterVram:
    mov     r2, #1
diff8_unfilter:
    stmfd   sp!, {r4-r8, lr}
    ldr     r3, [r0], #4
    movs    r3, r3, lsr #8
    beq     decompress_done
    mov     r8, #0
    mov     r7, #0
1:  ldrb    r6, [r0], #1
    add     r7, r7, r6
    and     r6, r7, #0xFF
    bl      put_byte
    bne     1b
    b       decompress_done

@ The same with halfword units.
Diff16bitUnFilter:
    ldr     r3, [r0], #4
    movs    r3, r3, lsr #8
    bxeq    lr
    mov     r2, #0
1:  ldrh    r12, [r0], #2
    add     r2, r2, r12
    strh    r2, [r1], #2
    subs    r3, r3, #2
    bgt     1b
    bx      lr

@ r0 source (header: data bits 4 or 8 in bits 0-3, type 2, size in bits 8-31; a byte with the
@ tree size / 2 - 1; the tree from its root; then the bit stream in words, bit 31 first), r1
@ destination (words). A node's bits 0-5 give its children at (node & ~1) + offset * 2 + 2 and
@ + 3; bit 7 (child 0) and bit 6 (child 1) mark a child that is data.
HuffUnComp:
    stmfd   sp!, {r4-r11, lr}
    ldr     r3, [r0]
    and     r4, r3, #0xF            @ data bits
    mov     r3, r3, lsr #8          @ bytes to write
    add     r5, r0, #5              @ root
    ldrb    r6, [r0, #4]
    add     r6, r6, #1
    add     r7, r0, #4
    add     r7, r7, r6, lsl #1      @ bit stream
    mov     r8, #0
    mov     r9, #0
    mov     r10, r5
    cmp     r3, #0
    beq     6f
1:  ldr     r11, [r7], #4
    mov     r12, #32
2:  ldrb    r0, [r10]
    bic     r2, r10, #1
    and     r6, r0, #0x3F
    add     r2, r2, r6, lsl #1
    add     r2, r2, #2              @ child 0
    movs    r11, r11, lsl #1
    bcs     3f
    tst     r0, #0x80
    b       4f
3:  add     r2, r2, #1              @ child 1
    tst     r0, #0x40
4:  moveq   r10, r2
    beq     5f
    ldrb    r6, [r2]
    orr     r8, r8, r6, lsl r9
    add     r9, r9, r4
    mov     r10, r5
    cmp     r9, #32
    bne     5f
    str     r8, [r1], #4
    mov     r8, #0
    mov     r9, #0
    subs    r3, r3, #4
    ble     6f
5:  subs    r12, r12, #1
    bne     2b
    b       1b
6:  ldmfd   sp!, {r4-r11, pc}

@ --- sound --------------------------------------------------------------------------------------

@ r0: 0 moves the SOUNDBIAS level to 0x000, anything else to 0x200; the upper bits stay.
SoundBias:
    mov     r12, #IO
    ldrh    r3, [r12, #0x88]
    mov     r3, r3, lsr #10
    mov     r3, r3, lsl #10
    cmp     r0, #0
    orrne   r3, r3, #0x200
    strh    r3, [r12, #0x88]
    bx      lr

@ r0 wave data (u32 sample-rate value at +4), r1 MIDI key, r2 fine adjustment in 1/256 semitone.
@ Returns freq * 2^((key + fine / 256 - 180) / 12).
MidiKey2Freq:
    stmfd   sp!, {r4, r5, lr}
    ldr     r3, [r0, #4]
    and     r1, r1, #0xFF
    and     r2, r2, #0xFF
    add     r1, r1, #12             @ key - 180 = 12 (octave - 16) + semitone
    mov     r4, #0
1:  cmp     r1, #12
    subhs   r1, r1, #12
    addhs   r4, r4, #1
    bhs     1b
    ldr     r12, =semitone_scale
    ldr     r0, [r12, r1, lsl #2]!
    ldr     r5, [r12, #4]
    sub     r5, r5, r0
    mov     r5, r5, lsr #8
    mul     r5, r2, r5
    add     r0, r0, r5              @ 2^(semitones / 12) << 30, fine step interpolated
    umull   r2, r5, r3, r0
    rsb     r4, r4, #46             @ shift right by 30 + 16 - octave
    cmp     r4, #32
    subhs   r4, r4, #32
    movhs   r0, r5, lsr r4
    bhs     2f
    mov     r0, r2, lsr r4
    rsb     r4, r4, #32
    orr     r0, r0, r5, lsl r4
2:  ldmfd   sp!, {r4, r5, pc}

@ r0: a 0x120-byte buffer, filled with 36 entries that return at once.
SoundGetJumpList:
    bic     r0, r0, #3
    ldr     r1, =no_effect
    mov     r3, #36
1:  str     r1, [r0], #4
    subs    r3, r3, #1
    bne     1b
    bx      lr

@ There is no serial link: the transfer fails.
MultiBoot:
    mov     r0, #1
    bx      lr

    .ltorg

@ --- tables -------------------------------------------------------------------------------------
    .align 2
atan_coefficients:
    .word   0xA9, 0x390, 0x91C, 0xFB6, 0x16AA, 0x2081, 0x3651, 0xA2F9

@ 2^(s / 12) << 30 for s = 0..12.
semitone_scale:
    .word   0x40000000, 0x43CE3E4B, 0x47D66B0F, 0x4C1BF829, 0x50A28BE6, 0x556E0424, 0x5A82799A
    .word   0x5FE4435E, 0x6597FA95, 0x6BA27E65, 0x7208F81D, 0x78D0DF9C, 0x80000000

@ sin(2 pi k / 256) in 1.14 fixed point.
sine_table:
    .hword 0, 402, 804, 1205, 1606, 2006, 2404, 2801, 3196, 3590, 3981, 4370, 4756, 5139, 5520, 5897
    .hword 6270, 6639, 7005, 7366, 7723, 8076, 8423, 8765, 9102, 9434, 9760, 10080, 10394, 10702, 11003, 11297
    .hword 11585, 11866, 12140, 12406, 12665, 12916, 13160, 13395, 13623, 13842, 14053, 14256, 14449, 14635, 14811, 14978
    .hword 15137, 15286, 15426, 15557, 15679, 15791, 15893, 15986, 16069, 16143, 16207, 16261, 16305, 16340, 16364, 16379
    .hword 16384, 16379, 16364, 16340, 16305, 16261, 16207, 16143, 16069, 15986, 15893, 15791, 15679, 15557, 15426, 15286
    .hword 15137, 14978, 14811, 14635, 14449, 14256, 14053, 13842, 13623, 13395, 13160, 12916, 12665, 12406, 12140, 11866
    .hword 11585, 11297, 11003, 10702, 10394, 10080, 9760, 9434, 9102, 8765, 8423, 8076, 7723, 7366, 7005, 6639
    .hword 6270, 5897, 5520, 5139, 4756, 4370, 3981, 3590, 3196, 2801, 2404, 2006, 1606, 1205, 804, 402
    .hword 0, -402, -804, -1205, -1606, -2006, -2404, -2801, -3196, -3590, -3981, -4370, -4756, -5139, -5520, -5897
    .hword -6270, -6639, -7005, -7366, -7723, -8076, -8423, -8765, -9102, -9434, -9760, -10080, -10394, -10702, -11003, -11297
    .hword -11585, -11866, -12140, -12406, -12665, -12916, -13160, -13395, -13623, -13842, -14053, -14256, -14449, -14635, -14811, -14978
    .hword -15137, -15286, -15426, -15557, -15679, -15791, -15893, -15986, -16069, -16143, -16207, -16261, -16305, -16340, -16364, -16379
    .hword -16384, -16379, -16364, -16340, -16305, -16261, -16207, -16143, -16069, -15986, -15893, -15791, -15679, -15557, -15426, -15286
    .hword -15137, -14978, -14811, -14635, -14449, -14256, -14053, -13842, -13623, -13395, -13160, -12916, -12665, -12406, -12140, -11866
    .hword -11585, -11297, -11003, -10702, -10394, -10080, -9760, -9434, -9102, -8765, -8423, -8076, -7723, -7366, -7005, -6639
    .hword -6270, -5897, -5520, -5139, -4756, -4370, -3981, -3590, -3196, -2801, -2404, -2006, -1606, -1205, -804, -402

@ --- checksum balance -----------------------------------------------------------------------------
    .org 0x3FFC
checksum_balance:
    .word   0
