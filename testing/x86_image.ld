/* The 64-bit toolchain carries no script for 32-bit images; the code goes one page above the image base. */
SECTIONS
{
  . = 0x401000;
  .text : { *(.text) }
}
