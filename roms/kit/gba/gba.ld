/* GBA cartridge image: code and data in ROM at 0x08000000, work RAM for data and the stack. */
OUTPUT_ARCH(arm)
ENTRY(_header)
MEMORY {
  ROM  (rx)  : ORIGIN = 0x08000000, LENGTH = 32M
  EWRAM (rw) : ORIGIN = 0x02000000, LENGTH = 256K
  IWRAM (rw) : ORIGIN = 0x03000000, LENGTH = 32K
}
SECTIONS {
  .header : { KEEP(*(.header)) } > ROM
  .text : { *(.text*) *(.rodata*) . = ALIGN(4); } > ROM
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > IWRAM
  /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
