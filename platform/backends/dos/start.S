// Entry point of TELVORA.COM. DOS loads the file at offset 100h of one
// segment and starts it there with CS = DS = ES = SS and the stack at the
// top of the segment. The compiled code addresses memory through 32-bit
// registers, so the upper halves of the stack and frame pointers must be
// zero; the zero-initialised data is not part of the file and is cleared
// here before the program proper starts.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cli
        movzwl  %sp, %esp
        andl    $0xFFFFFFF0, %esp
        sti
        xorl    %ebp, %ebp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_program_start
        // dos_program_start never returns; should it, end with status 0.
        movw    $0x4C00, %ax
        int     $0x21
