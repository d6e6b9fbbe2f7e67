@ Waits in a branch to itself: the frame timing without DMA or interrupts.

    .include "header.s"
    GBA_HEADER "ZV IDLE", "ZIDL"

    .arm
    .global start
start:
    b       start
