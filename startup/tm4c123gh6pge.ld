/* Layout of the melody player's image.
 *
 * Flash: the 155-word vector table at 0, the code and its constants right
 * after it. SRAM: the 512-byte stack and nothing else; the firmware keeps no
 * data with static storage, and the asserts below make the link fail if any
 * appears, since the run-time entry neither copies nor zeroes anything.
 */
INCLUDE memory.ld

ENTRY(_c_int00_noinit_noargs)

__STACK_SIZE = 0x200;

SECTIONS
{
  .intvecs 0x00000000 :
  {
    KEEP(*(.intvecs))
  } > FLASH

  /* SUBALIGN(4): the tone player's double constants ask for 8-byte alignment,
     which would open a gap after the table; word alignment is all that their
     loads need on this core. */
  .text (ADDR(.intvecs) + SIZEOF(.intvecs)) : SUBALIGN(4)
  {
    *(.text .text.*)
  } > FLASH

  .rodata :
  {
    . = ALIGN(4);
    *(.rodata .rodata.*)
  } > FLASH

  .stack 0x20000000 (NOLOAD) :
  {
    . += __STACK_SIZE;
  } > SRAM

  __STACK_TOP = ADDR(.stack) + SIZEOF(.stack);
  __STACK_END = __STACK_TOP;

  /* Collected only so that the asserts can see them. */
  .data : { *(.data .data.*) } > SRAM
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > SRAM
  .init_array : { KEEP(*(.preinit_array* .init_array* .ctors*)) } > FLASH

  /* No unwinding: nothing in the image throws. */
  /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .eh_frame* .fini_array* .dtors*) }
}

ASSERT(ADDR(.intvecs) == 0 && SIZEOF(.intvecs) == 620,
       "layout: the vector table must be 155 words (620 bytes) at address 0")

ASSERT(ADDR(.text) == 0x26C, "layout: the code must start right after the vector table, at 0x26C")
ASSERT(SIZEOF(.data) == 0, "layout: initialised data found; the run-time entry does not copy any into RAM")
ASSERT(SIZEOF(.bss) == 0, "layout: zero-initialised data found; the run-time entry does not zero any RAM")
ASSERT(SIZEOF(.init_array) == 0, "layout: constructors found; the run-time entry runs none")
ASSERT(__STACK_TOP == 0x20000200 && (__STACK_TOP % 8) == 0,
       "layout: the stack must be 512 bytes from 0x20000000, its top 8-byte aligned at 0x20000200")
