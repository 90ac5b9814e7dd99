/* TM4C123GH6PGE memory map: 256 KiB of flash at 0, 32 KiB of SRAM. */
MEMORY
{
  FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 256K
  SRAM  (rwx) : ORIGIN = 0x20000000, LENGTH = 32K
}
