// The desktop window backend: the screen on show in a resizable window, and
// the keyboard as the PC console delivered it.
//
// The picture is kept as the adapter holds it (palette indices) and turned
// into colours only when it is presented. A 320x200 page is shown at 4:3,
// each pixel 1.2 times as tall as wide, as on the monitors of its day; the
// 80x25 text screen (640x400) likewise. To stay sharp and even at any size,
// the picture is first enlarged by whole numbers with hard pixel edges to at
// least the size it takes in the window, then scaled down smoothly to fit.
#include "platform/app/backends.hpp"

#include "telvora_config.hpp"

#if TELVORA_HAVE_SDL2

#include "platform/backends/window/screenshot.hpp"
#include "platform/backends/window/sdl_api.hpp"
#include "platform/backends/window/sdl_keys.hpp"
#include "platform/backends/window/window_layout.hpp"
#if TELVORA_HAVE_XLIB_HEADERS
#include "platform/backends/window/x11_errors.hpp"
#endif
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/text_screen.hpp"
#include "platform/input/keymap.hpp"
#include "platform/input/utf8.hpp"
#include "platform/output/png_file.hpp"
#include "platform/port/video.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

void say(const std::string& message) { std::fprintf(stderr, "telvora: %s\n", message.c_str()); }

class window_host final : public host {
public:
    window_host(const run_options& options, key_script* playback)
        : playback_(playback), delay_ms_(options.delay_ms), integer_scaling_(options.integer_scaling),
          square_pixels_(options.square_pixels)
    {
    }

    ~window_host() override
    {
        destroy_textures();
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        if (started_) {
            SDL_Quit();
        }
    }

    window_host(const window_host&) = delete;
    window_host& operator=(const window_host&) = delete;

    bool open(std::string& why_not)
    {
        // Only a desktop counts: without one this SDL would quietly pick a
        // driver that shows nothing (offscreen) or takes over the console.
        // SDL_VIDEODRIVER, when set, still chooses freely.
        const char* chosen = std::getenv("SDL_VIDEODRIVER");
        const char* x_display = std::getenv("DISPLAY");
        const bool has_x_display = x_display != nullptr && *x_display != '\0';
        std::string desktops;
        if (chosen == nullptr || *chosen == '\0') {
            if (has_x_display) {
                desktops = "x11";
            }
            if (const char* w = std::getenv("WAYLAND_DISPLAY"); w != nullptr && *w != '\0') {
                desktops += desktops.empty() ? "wayland" : ",wayland";
            }
            if (desktops.empty()) {
                why_not = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
                return false;
            }
        }
        // SDL2 itself is loaded only now: no other run needs it.
        if (!load_sdl(why_not)) {
            return false;
        }
        if (!desktops.empty()) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, desktops.c_str());
        }
#if TELVORA_HAVE_XLIB_HEADERS
        if (has_x_display) {
            pass_over_events_to_gone_windows();
        }
#endif
        started_ = true;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            why_not = display_failure(chosen, SDL_GetError());
            return false;
        }
        int w = 0;
        int h = 0;
        initial_size(w, h);
        // The window is made for the renderer it will get (OpenGL first), so
        // that SDL never has to replace it with another one; the plain
        // software renderer is the fallback.
        for (const Uint32 kind : {static_cast<Uint32>(SDL_WINDOW_OPENGL), 0U}) {
            window_ = SDL_CreateWindow("telvora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN | kind);
            if (window_ == nullptr) {
                continue;
            }
            renderer_ = SDL_CreateRenderer(window_, -1, kind != 0 ? SDL_RENDERER_TARGETTEXTURE : SDL_RENDERER_SOFTWARE);
            if (renderer_ != nullptr) {
                break;
            }
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (window_ == nullptr || renderer_ == nullptr) {
            why_not = std::string("the window could not be made (") + SDL_GetError() + ")";
            return false;
        }
        SDL_SetWindowMinimumSize(window_, SCREEN_WIDTH, square_pixels_ ? SCREEN_HEIGHT : SCREEN_HEIGHT * 6 / 5);
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_, &info) == 0) {
            const int largest = std::min(info.max_texture_width, info.max_texture_height);
            max_texture_ = largest > 0 ? largest : 16384;
            can_target_ = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
        }
        SDL_ShowWindow(window_);
        SDL_StartTextInput();
        show_title();
        return true;
    }

    int next_key_byte() override
    {
        if (playback_ != nullptr) {
            const int key = next_played_key();
            if (playback_ != nullptr || closed_) {
                return key;
            }
            // A typed key took over from the playback: it is read next.
        }
        for (;;) {
            pump_events();
            if (closed_) {
                return -1;
            }
            present_if_needed();
            if (!keys_.empty()) {
                const std::uint8_t b = keys_.front();
                keys_.pop_front();
                return b;
            }
            SDL_Event e;
            if (SDL_WaitEvent(&e) == 0) {
                throw run_failure(std::string("the window's events stopped: ") + SDL_GetError());
            }
            handle(e);
        }
    }

    void mode_changed() override { show_title(); }

    bool keys_from_person() const override { return playback_ == nullptr; }

    bool key_byte_waiting() override
    {
        if (closed_ || playback_ != nullptr) {
            return false;
        }
        pump_events();
        return !closed_ && !keys_.empty();
    }

private:
    // Why SDL found no display, in the words of the variable that names it:
    // SDL itself only says that the driver is "not available".
    static std::string display_failure(const char* chosen, const char* sdl_error)
    {
        if (chosen != nullptr && *chosen != '\0') {
            return std::string("video driver ") + printable(chosen) + " cannot start (" + sdl_error + ")";
        }
        std::string why;
        if (const char* x = std::getenv("DISPLAY"); x != nullptr && *x != '\0') {
            why = "cannot open display " + printable(x);
        }
        if (const char* w = std::getenv("WAYLAND_DISPLAY"); w != nullptr && *w != '\0') {
            why += (why.empty() ? "" : ", ") + std::string("cannot connect to Wayland display ") + printable(w);
        }
        return why;
    }

    static std::string printable(const char* s)
    {
        std::string out;
        for (; *s != '\0' && out.size() < 64; ++s) {
            const unsigned char c = static_cast<unsigned char>(*s);
            out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
        }
        return out;
    }

    // The title tells how to end: during the walk, and once the credits
    // wait for their key. (The picture itself stays the program's.)
    void show_title()
    {
        if (window_ == nullptr) {
            return;
        }
        const bool walking = adapter().mode == MODE_GRAPHICS_320X200 || !shown_graphics_;
        shown_graphics_ = shown_graphics_ || adapter().mode == MODE_GRAPHICS_320X200;
        SDL_SetWindowTitle(window_, walking ? "telvora - e ends the walk"
                                            : "telvora - press a key to finish (its code is the exit status)");
    }

    // Played keys: each screen stays on show for the delay, while the window
    // keeps answering (resize, close, full screen, Print Screen). A key the
    // user types hands the walk over (playback_ becomes null).
    int next_played_key()
    {
        const Uint64 deadline = SDL_GetTicks64() + static_cast<Uint64>(delay_ms_);
        for (;;) {
            pump_events();
            if (closed_ || playback_ == nullptr) {
                // Closed, or a key typed meanwhile took the walk over.
                return -1;
            }
            present_if_needed();
            const Uint64 now = SDL_GetTicks64();
            if (now >= deadline) {
                break;
            }
            SDL_Event e;
            if (SDL_WaitEventTimeout(&e, static_cast<int>(deadline - now)) != 0) {
                handle(e);
            }
            if (playback_ == nullptr) {
                return -1;
            }
        }
        return playback_->next();
    }

    // A comfortable size: the largest whole multiple of the picture's shape
    // that leaves room around it on the desktop.
    void initial_size(int& w, int& h) const
    {
        const int base_w = SCREEN_WIDTH;
        const int base_h = square_pixels_ ? SCREEN_HEIGHT : SCREEN_HEIGHT * 6 / 5;
        int factor = 3;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            factor = std::max(1, std::min(usable.w * 4 / 5 / base_w, usable.h * 4 / 5 / base_h));
        }
        w = base_w * factor;
        h = base_h * factor;
    }

    void pump_events()
    {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            handle(e);
        }
    }

    void handle(const SDL_Event& e)
    {
        switch (e.type) {
        case SDL_QUIT: close_window(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: close_window(); break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_RESIZED:
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_RESTORED: window_needs_picture_ = true; break;
            default: break;
            }
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            destroy_textures();
            window_needs_picture_ = true;
            break;
        case SDL_KEYDOWN: key_pressed(e.key); break;
        case SDL_TEXTINPUT: text_typed(e.text.text); break;
        default: break;
        }
    }

    void key_pressed(const SDL_KeyboardEvent& k)
    {
        const SDL_Keycode sym = k.keysym.sym;
        const Uint16 mod = k.keysym.mod;
        // Keys of the window itself, which the program never sees.
        if ((mod & KMOD_ALT) != 0 && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
            if (k.repeat == 0) {
                toggle_fullscreen();
            }
            return;
        }
        if (sym == SDLK_PRINTSCREEN) {
            if (k.repeat == 0) {
                save_screen();
            }
            return;
        }
        // Ctrl with a letter types the control byte (no text comes for it).
        if ((mod & KMOD_CTRL) != 0 && (mod & KMOD_ALT) == 0 && sym >= SDLK_a && sym <= SDLK_z) {
            queue_key(control_byte(static_cast<char>('a' + (sym - SDLK_a))));
            return;
        }
        std::uint8_t bytes[2];
        const int n = console_bytes(key_of(k.keysym), bytes);
        for (int i = 0; i < n; ++i) {
            queue_key(bytes[i]);
        }
    }

    void text_typed(const char* utf8)
    {
        each_code_point(utf8, [this](std::uint32_t cp) {
            if (const std::uint8_t b = character_byte(cp); b != 0) {
                queue_key(b);
            }
        });
    }

    // Every key is kept, however many come before the program reads them
    // (a burst, a held key); the first one typed during a playback ends it.
    void queue_key(std::uint8_t b)
    {
        playback_ = nullptr;
        keys_.push_back(b);
    }

    void close_window()
    {
        if (!closed_) {
            closed_ = true;
            SDL_HideWindow(window_);
        }
    }

    void toggle_fullscreen()
    {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        if (SDL_SetWindowFullscreen(window_, full ? 0U : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0) {
            say(std::string("cannot switch full screen: ") + SDL_GetError());
        }
        window_needs_picture_ = true;
    }

    // Print Screen: the screen on show saved in the current directory.
    static void save_screen()
    {
        std::string message;
        save_screen_picture(adapter(), message);
        say(message);
    }

    void destroy_textures()
    {
        if (source_ != nullptr) {
            SDL_DestroyTexture(source_);
            source_ = nullptr;
        }
        if (upscaled_ != nullptr) {
            SDL_DestroyTexture(upscaled_);
            upscaled_ = nullptr;
        }
        source_w_ = source_h_ = upscaled_w_ = upscaled_h_ = 0;
    }

    void present_if_needed()
    {
        const video_adapter& a = adapter();
        if (closed_ || (!window_needs_picture_ && !screen_changed(presented_, a))) {
            return;
        }
        const screen_watch now{a.generation, true};
        if (present()) {
            presented_ = now;
            window_needs_picture_ = false;
        }
    }

    // Puts the screen on show into the window. False when the renderer
    // refused (the picture is then tried again at the next chance).
    bool present()
    {
        const video_adapter& a = adapter();
        const bool graphics = a.mode == MODE_GRAPHICS_320X200;
        const int src_w = graphics ? SCREEN_WIDTH : TEXT_SCREEN_WIDTH;
        const int src_h = graphics ? SCREEN_HEIGHT : TEXT_SCREEN_HEIGHT;
        if (!update_source(a, graphics, src_w, src_h)) {
            return false;
        }
        int out_w = 0;
        int out_h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) {
            return false;
        }
        const window_layout l = lay_out(src_w, src_h, out_w, out_h, square_pixels_, integer_scaling_, max_texture_);
        const SDL_Rect target{l.target.x, l.target.y, l.target.w, l.target.h};
        SDL_SetRenderTarget(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_Texture* picture = source_;
        if (l.smooth && can_target_) {
            const int uw = src_w * l.upscale_x;
            const int uh = src_h * l.upscale_y;
            if (upscaled_ == nullptr || uw != upscaled_w_ || uh != upscaled_h_) {
                if (upscaled_ != nullptr) {
                    SDL_DestroyTexture(upscaled_);
                }
                upscaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, uw, uh);
                upscaled_w_ = uw;
                upscaled_h_ = uh;
                if (upscaled_ != nullptr) {
                    SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
                }
            }
            if (upscaled_ != nullptr && SDL_SetRenderTarget(renderer_, upscaled_) == 0) {
                SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
                SDL_SetRenderTarget(renderer_, nullptr);
                picture = upscaled_;
            }
        }
        SDL_RenderCopy(renderer_, picture, nullptr, &target);
        SDL_RenderPresent(renderer_);
        return true;
    }

    bool update_source(const video_adapter& a, bool graphics, int src_w, int src_h)
    {
        if (source_ == nullptr || source_w_ != src_w || source_h_ != src_h) {
            if (source_ != nullptr) {
                SDL_DestroyTexture(source_);
            }
            source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, src_w, src_h);
            if (source_ == nullptr) {
                source_w_ = source_h_ = 0;
                return false;
            }
            SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
            source_w_ = src_w;
            source_h_ = src_h;
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(source_, nullptr, &pixels, &pitch) != 0) {
            return false;
        }
        auto* base = static_cast<unsigned char*>(pixels);
        const auto stride = static_cast<std::size_t>(pitch);
        if (graphics) {
            const page_pixels& page = a.pages[a.shown_page];
            for (int y = 0; y < SCREEN_HEIGHT; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(y) * stride);
                for (int x = 0; x < SCREEN_WIDTH; ++x) {
                    row[x] = 0xFF000000U | default_palette[page[y][x] & 15U];
                }
            }
        } else {
            static text_pixels text;
            render_text_screen(a, text);
            for (int y = 0; y < TEXT_SCREEN_HEIGHT; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::size_t>(y) * stride);
                for (int x = 0; x < TEXT_SCREEN_WIDTH; ++x) {
                    row[x] = 0xFF000000U | default_palette[text[y][x] & 15U];
                }
            }
        }
        SDL_UnlockTexture(source_);
        return true;
    }

    key_script* playback_;
    bool shown_graphics_ = false;
    int delay_ms_;
    bool integer_scaling_;
    bool square_pixels_;
    bool started_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;
    SDL_Texture* upscaled_ = nullptr;
    int source_w_ = 0;
    int source_h_ = 0;
    int upscaled_w_ = 0;
    int upscaled_h_ = 0;
    int max_texture_ = 16384;
    bool can_target_ = false;
    bool closed_ = false;
    screen_watch presented_;
    bool window_needs_picture_ = true;
    std::deque<std::uint8_t> keys_;
};

} // namespace

std::unique_ptr<host> make_window_host(const run_options& options, key_script* playback, std::string& why_not)
{
    auto h = std::make_unique<window_host>(options, playback);
    if (!h->open(why_not)) {
        return nullptr;
    }
    return h;
}

} // namespace platform

#else

namespace platform {

std::unique_ptr<host> make_window_host(const run_options&, key_script*, std::string& why_not)
{
    why_not = "this build has no window support (install SDL2 with apt-get install libsdl2-dev, then rebuild)";
    return nullptr;
}

} // namespace platform

#endif
