# The whole of a 32-bit program: it ends at once with exit code 0.
.text
.globl _start
_start:
    xorl %eax, %eax
    ret
