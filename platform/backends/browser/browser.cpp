// The browser backend. The page's script owns the canvas and the key events;
// this file turns the adapter's page into RGBA pixels for the canvas and the
// page's key events into console bytes.
//
// The program keeps its blocking key read: when no key byte is queued, the
// read suspends the whole program (asyncify) until the page hands in a key,
// so the browser stays responsive and nothing runs while the user thinks.
#include "platform/backends/browser/browser.hpp"
#include "platform/backends/browser/browser_keys.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/text_screen.hpp"
#include "platform/input/keymap.hpp"
#include "platform/port/video.hpp"

#include <emscripten.h>

#include <cstdint>
#include <string_view>

// The blocks below are JavaScript, not for the C++ formatter.
// clang-format off
// The page's side of the conversation: Module.canvas is the page's canvas,
// and the page may set the Module.on* callbacks to follow the program.
EM_JS(void, js_show_picture, (const std::uint8_t* rgba, int width, int height), {
    const canvas = Module["canvas"];
    if (!canvas) {
        return;
    }
    if (canvas.width != width || canvas.height != height) {
        canvas.width = width;
        canvas.height = height;
    }
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    canvas.getContext("2d").putImageData(new ImageData(pixels, width, height), 0, 0);
});

EM_JS(void, js_key_awaited, (int bytes_read, int text_screen), {
    if (Module["onKeyAwaited"]) {
        Module["onKeyAwaited"](bytes_read, text_screen != 0);
    }
});

EM_JS(void, js_program_ended, (int status), {
    if (Module["onProgramEnd"]) {
        Module["onProgramEnd"](status);
    }
});

// Suspends the program until js_wake_program is called.
EM_ASYNC_JS(void, js_wait_for_page, (), {
    await new Promise(resolve => { Module["telvoraResume"] = resolve; });
});

EM_JS(void, js_wake_program, (), {
    const resume = Module["telvoraResume"];
    if (resume) {
        Module["telvoraResume"] = null;
        resume();
    }
});
// clang-format on

namespace platform {

namespace {

class page_host;

// The page's key events go to this host.
page_host* the_page_host = nullptr;

class page_host final : public browser_host {
public:
    page_host() { the_page_host = this; }
    ~page_host() override { the_page_host = nullptr; }

    int next_key_byte() override
    {
        present();
        const bool text_screen = adapter().mode != MODE_GRAPHICS_320X200;
        while (queue_.empty()) {
            js_key_awaited(static_cast<int>(bytes_read_), text_screen ? 1 : 0);
            js_wait_for_page();
        }
        ++bytes_read_;
        return queue_.pop();
    }

    bool key_byte_waiting() override { return !queue_.empty(); }

    void program_ended(int status) override
    {
        present();
        ended_ = true;
        restart_requested_ = false;
        js_program_ended(status);
        while (!restart_requested_) {
            js_wait_for_page();
        }
        ended_ = false;
        queue_ = key_queue{};
        bytes_read_ = 0;
        presented_ = {};
    }

    // A key event from the page; true when the program takes it.
    bool key_event(std::string_view key, bool control)
    {
        std::uint8_t bytes[2] = {};
        const int n = key_event_bytes(key, control, bytes);
        if (n == 0 || ended_) {
            return false;
        }
        queue_.push(bytes, n);
        js_wake_program();
        return true;
    }

    void play_again()
    {
        if (ended_) {
            restart_requested_ = true;
            js_wake_program();
        }
    }

private:
    // Draws what the adapter has on show into the canvas, when it may have
    // changed since the last time.
    void present()
    {
        const video_adapter& a = adapter();
        if (!screen_changed(presented_, a)) {
            return;
        }
        mark_screen_seen(presented_, a);
        if (a.mode == MODE_GRAPHICS_320X200) {
            to_rgba(&a.pages[a.shown_page][0][0], SCREEN_WIDTH * SCREEN_HEIGHT);
            js_show_picture(rgba_, SCREEN_WIDTH, SCREEN_HEIGHT);
        } else {
            render_text_screen(a, text_);
            to_rgba(&text_[0][0], TEXT_SCREEN_WIDTH * TEXT_SCREEN_HEIGHT);
            js_show_picture(rgba_, TEXT_SCREEN_WIDTH, TEXT_SCREEN_HEIGHT);
        }
    }

    void to_rgba(const std::uint8_t* indices, int count)
    {
        std::uint8_t* out = rgba_;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t rgb = default_palette[indices[i] & 15U];
            *out++ = static_cast<std::uint8_t>(rgb >> 16);
            *out++ = static_cast<std::uint8_t>(rgb >> 8);
            *out++ = static_cast<std::uint8_t>(rgb);
            *out++ = 255;
        }
    }

    key_queue queue_;
    unsigned bytes_read_ = 0;
    bool ended_ = false;
    bool restart_requested_ = false;
    screen_watch presented_;
    text_pixels text_ = {};
    std::uint8_t rgba_[TEXT_SCREEN_WIDTH * TEXT_SCREEN_HEIGHT * 4] = {};
};

} // namespace

std::unique_ptr<browser_host> make_browser_host() { return std::make_unique<page_host>(); }

} // namespace platform

namespace {

// Where the page writes a key's name for telvora_key_event, in UTF-8 with a
// terminating zero; a longer name is cut short, and no such name is a key
// the program takes.
char key_name[64];

} // namespace

// The buffer telvora_key_event reads the key's name from.
extern "C" EMSCRIPTEN_KEEPALIVE char* telvora_key_name_buffer() { return key_name; }

// Called by the page for every key pressed while the canvas has focus, with
// the key's KeyboardEvent.key in the name buffer, and whether Ctrl was held
// (without Alt). Returns 1 when the program takes the key, so that the page
// keeps the browser from acting on it (scrolling, for one), and 0 when the
// browser may have it (after the end, or a key with no byte).
//
// The page calls it directly, not through ccall: while the program waits
// for a key (its stack unwound by asyncify), ccall hands back a promise
// instead of this result.
extern "C" EMSCRIPTEN_KEEPALIVE int telvora_key_event(int control)
{
    key_name[sizeof key_name - 1] = '\0';
    if (platform::the_page_host == nullptr) {
        return 0;
    }
    return platform::the_page_host->key_event(key_name, control != 0) ? 1 : 0;
}

// Called by the page to start a new run after the program has ended.
extern "C" EMSCRIPTEN_KEEPALIVE void telvora_play_again()
{
    if (platform::the_page_host != nullptr) {
        platform::the_page_host->play_again();
    }
}
