/* Layout of TELVORA.COM: a flat image loaded at offset 100h of a single
   segment that holds code, data and stack. */
OUTPUT_FORMAT(binary)
ENTRY(_start)

STACK_RESERVE = 0x2000;

SECTIONS
{
    . = 0x100;
    .text : {
        *(.text.start)
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        *(.data.rel.ro .data.rel.ro.*)
    }
    .data : {
        *(.data .data.*)
    }
    .init_array : {
        __init_array_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        __init_array_end = .;
    }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}

ASSERT(__init_array_end == __init_array_start, "TELVORA.COM has no start-up code for static constructors")
ASSERT(__bss_end <= 0x10000 - STACK_RESERVE, "TELVORA.COM leaves too little of its segment for the stack")
