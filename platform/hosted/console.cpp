// The console: key bytes come from the attached host; the credits go to
// standard output and onto the text page.
#include "platform/port/console.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/host.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Not owned: nothing here deletes it. Null means detached, and every use below tests for that
// first.
host* the_host = nullptr;

void scroll_text(video_adapter& a)
{
    // Rows 1 to 24 move onto rows 0 to 23; the two ranges overlap, hence memmove and not memcpy.
    std::memmove(a.text[0], a.text[1], sizeof a.text - sizeof a.text[0]);
    std::memset(a.text[TEXT_ROWS - 1], ' ', sizeof a.text[0]);
    a.cursor_row = TEXT_ROWS - 1;
}

void new_text_line(video_adapter& a)
{
    a.cursor_column = 0;
    // The row reaches 25 only for a moment: scroll_text puts it back to 24, so the next character
    // is stored inside the page.
    if (++a.cursor_row >= TEXT_ROWS) {
        scroll_text(a);
    }
}

void put_text(video_adapter& a, const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n') {
            new_text_line(a);
            continue;
        }
        a.text[a.cursor_row][a.cursor_column] = *p;
        // The wrap comes as soon as column 79 is filled, so 85 characters from column 0 leave five
        // on the next row, and the closing new line then moves below them.
        if (++a.cursor_column >= TEXT_COLUMNS) {
            new_text_line(a);
        }
    }
    new_text_line(a);
    ++a.generation;
}

} // namespace

[[noreturn]] void fail_errno(const std::string& what, int error_number)
{
    throw run_failure(what + ": " + std::strerror(error_number));
}

void attach_host(host* h) { the_host = h; }
host* attached_host() { return the_host; }

std::int16_t read_key()
{
    if (the_host == nullptr) {
        return KEY_INPUT_ENDED;
    }
    const int key = the_host->next_key_byte();
    // A host's negative answer ends the input, and so does a value that does not fit in a byte.
    if (key < 0 || key > 255) {
        return KEY_INPUT_ENDED;
    }
    return static_cast<std::int16_t>(key);
}

bool key_waiting() { return the_host != nullptr && the_host->key_byte_waiting(); }

void clear_text_screen()
{
    video_adapter& a = adapter();
    std::memset(a.text, ' ', sizeof a.text);
    a.cursor_row = 0;
    a.cursor_column = 0;
    ++a.generation;
    if (the_host != nullptr) {
        the_host->text_changed();
    }
}

void print_line(const char* text)
{
    // Cleared so that an error left by an earlier call is not reported as this one's; if stdio
    // sets none, EIO stands in.
    errno = 0;
    if (std::fputs(text, stdout) < 0 || std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
        const int error_number = errno != 0 ? errno : EIO;
        // The stream's error flag is sticky, so it is dropped here; the number was saved first
        // because this call may change errno.
        std::clearerr(stdout);
        fail_errno("standard output", error_number);
    }
    // Reached only once standard output has taken and flushed the line, so a failed print leaves
    // the text page as it was.
    put_text(adapter(), text);
    if (the_host != nullptr) {
        the_host->text_changed();
    }
}

} // namespace platform
