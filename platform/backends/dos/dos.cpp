// The DOS platform: the video and console services of platform/video.hpp
// and platform/console.hpp on a real PC (or an emulated one), through the
// video BIOS (INT 10h), the display memory at segment A000h and DOS itself
// (INT 21h). Built only into TELVORA.COM, a real-mode program for a 386 or
// later in which code, data and stack share one segment.
//
// The compiled code works in 32-bit registers, the BIOS and DOS in 16-bit
// ones. Every service call therefore tells the compiler which registers the
// service may change, and keeps BP and the segment registers itself:
// some BIOSes do not preserve BP, and the compiled code relies on
// DS = ES = SS throughout.
#include "driver/demo.hpp"
#include "platform/port/console.hpp"
#include "platform/port/video.hpp"

#include <cstdint>

namespace {

using std::uint16_t;
using std::uint8_t;

// The general registers a BIOS or DOS service takes and gives back.
struct service_registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    bool carry = false;
};

// INT 10h, the video BIOS.
void video_service(service_registers& r)
{
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "int $0x10\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "esi", "edi", "cc", "memory");
}

// INT 21h, DOS. The carry flag reports a failed call.
void dos_service(service_registers& r)
{
    uint8_t carry = 0;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp\n\t"
                 "setc %4"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=qm"(carry)
                 :
                 : "esi", "edi", "cc", "memory");
    r.carry = carry != 0;
}

uint16_t with_high(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

uint8_t low_byte(uint16_t word) { return static_cast<uint8_t>(word & 0xFFU); }

// One byte to an I/O port pair: the index to the first port, the value to
// the next one, in a single word write.
void write_indexed_register(uint16_t port, uint8_t index, uint8_t value)
{
    asm volatile("outw %%ax, %%dx" : : "a"(with_high(value, index)), "d"(port));
}

constexpr uint16_t SEQUENCER = 0x3C4;
constexpr uint8_t SEQ_MAP_MASK = 0x02;
constexpr uint16_t GRAPHICS_CONTROLLER = 0x3CE;
constexpr uint8_t GC_ENABLE_SET_RESET = 0x01;
constexpr uint8_t GC_DATA_ROTATE = 0x03;
constexpr uint8_t GC_MODE = 0x05;
constexpr uint8_t GC_BIT_MASK = 0x08;

constexpr uint16_t DISPLAY_SEGMENT = 0xA000;
constexpr uint16_t PAGE_BYTES = 0x2000;

constexpr uint16_t STANDARD_OUTPUT = 1;

// Writes the bytes to standard output as they are; a short write is
// continued, a failed one ends the attempt (there is nowhere to report it).
void write_stdout(const char* bytes, uint16_t count)
{
    while (count > 0) {
        service_registers r;
        r.ax = with_high(0x40, 0);
        r.bx = STANDARD_OUTPUT;
        r.cx = count;
        r.dx = static_cast<uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
        dos_service(r);
        if (r.carry || r.ax == 0 || r.ax > count) {
            return;
        }
        bytes += r.ax;
        count = static_cast<uint16_t>(count - r.ax);
    }
}

// The DOS console and DOS text files end a line with CR LF.
void write_newline() { write_stdout("\r\n", 2); }

[[noreturn]] void exit_to_dos(uint8_t status)
{
    service_registers r;
    r.ax = with_high(0x4C, status);
    dos_service(r);
    for (;;) {
    }
}

} // namespace

namespace platform {

void bios_set_video_mode(std::uint8_t mode)
{
    service_registers r;
    r.ax = with_high(0x00, mode);
    video_service(r);
}

void bios_select_page(std::uint8_t page)
{
    service_registers r;
    r.ax = with_high(0x05, page);
    video_service(r);
}

void bios_write_pixel(std::uint8_t colour, std::uint8_t page, std::uint16_t column, std::uint16_t row)
{
    service_registers r;
    r.ax = with_high(0x0C, colour);
    r.bx = with_high(page, 0);
    r.cx = column;
    r.dx = row;
    video_service(r);
}

void vram_clear_page(std::uint8_t page)
{
    // All four colour planes take the write. The graphics controller gets
    // the state in which the written bytes reach the planes unchanged, since
    // the BIOS pixel writes program it too and need not leave it so.
    write_indexed_register(SEQUENCER, SEQ_MAP_MASK, 0x0F);
    write_indexed_register(GRAPHICS_CONTROLLER, GC_ENABLE_SET_RESET, 0x00);
    write_indexed_register(GRAPHICS_CONTROLLER, GC_DATA_ROTATE, 0x00);
    write_indexed_register(GRAPHICS_CONTROLLER, GC_MODE, 0x00);
    write_indexed_register(GRAPHICS_CONTROLLER, GC_BIT_MASK, 0xFF);

    uint16_t offset = page == 0 ? 0 : PAGE_BYTES;
    uint16_t words = PAGE_BYTES / 2;
    asm volatile("pushw %%es\n\t"
                 "movw %w2, %%es\n\t"
                 "xorw %%ax, %%ax\n\t"
                 "cld\n\t"
                 "rep stosw\n\t"
                 "popw %%es"
                 : "+D"(offset), "+c"(words)
                 : "r"(DISPLAY_SEGMENT)
                 : "eax", "cc", "memory");
}

std::int16_t read_key()
{
    service_registers r;
    r.ax = with_high(0x07, 0);
    dos_service(r);
    return low_byte(r.ax);
}

bool key_waiting()
{
    service_registers r;
    r.ax = with_high(0x0B, 0);
    dos_service(r);
    return low_byte(r.ax) != 0;
}

void clear_text_screen()
{
    // Scroll the whole 80x25 screen up by "all lines" in the normal
    // attribute (light grey on black), then home the cursor of page 0.
    service_registers scroll;
    scroll.ax = with_high(0x06, 0);
    scroll.bx = with_high(0x07, 0);
    scroll.cx = with_high(0, 0);
    scroll.dx = with_high(24, 79);
    video_service(scroll);

    service_registers cursor;
    cursor.ax = with_high(0x02, 0);
    cursor.bx = with_high(0, 0);
    cursor.dx = with_high(0, 0);
    video_service(cursor);
}

void print_line(const char* text)
{
    const char* run = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            write_stdout(run, static_cast<uint16_t>(p - run));
            write_newline();
            if (*p == '\0') {
                return;
            }
            run = p + 1;
        }
    }
}

} // namespace platform

// The compiler turns structure copies and zero-filled arrays into calls of
// these two.
extern "C" void* memcpy(void* destination, const void* source, std::size_t count)
{
    void* d = destination;
    asm volatile("cld\n\t"
                 "rep movsb"
                 : "+D"(d), "+S"(source), "+c"(count)
                 :
                 : "cc", "memory");
    return destination;
}

extern "C" void* memset(void* destination, int value, std::size_t count)
{
    void* d = destination;
    asm volatile("cld\n\t"
                 "rep stosb"
                 : "+D"(d), "+c"(count)
                 : "a"(value)
                 : "cc", "memory");
    return destination;
}

// Called by the start-up code once the stack and the zeroed data are ready.
extern "C" [[noreturn]] void dos_program_start()
{
    const std::uint16_t status = telvora::demo_main();
    exit_to_dos(static_cast<uint8_t>(status & 0xFFU));
}
