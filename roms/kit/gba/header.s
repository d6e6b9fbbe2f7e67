@ GBA cartridge header for our own programs: GBA_HEADER "TITLE", "CODE" at the start of ROM.
@ The entry branch jumps to `start`; the logo area is left empty (our BIOS does not check it) and
@ romfix finishes the complement byte. The title is padded with zeros to 12 bytes.
    .macro GBA_HEADER title, code
    .section .header, "ax"
    .arm
    .global _header
_header:
    b       start
    .fill   156, 1, 0           @ logo
1:  .ascii  "\title"            @ 0xA0 title
    .fill   12 - (. - 1b), 1, 0
    .ascii  "\code"             @ 0xAC game code, 4 characters
    .ascii  "ZV"                @ 0xB0 maker code
    .byte   0x96, 0, 0          @ fixed value, unit code, device type
    .fill   7, 1, 0             @ reserved
    .byte   0                   @ version
    .byte   0                   @ complement, set by romfix
    .hword  0                   @ reserved
    .text
    .endm
