#include "platform/output/recorder.hpp"

#include "platform/hosted/failure.hpp"
#include "platform/output/gif_file.hpp"
#include "platform/port/video.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace platform {

recorder::recorder(recorder_options options) : options_(std::move(options))
{
    if (!options_.frames_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options_.frames_dir, ec);
        if (ec) {
            throw run_failure("cannot create frames directory " + options_.frames_dir + ": " + ec.message());
        }
        if (!std::filesystem::is_directory(options_.frames_dir, ec)) {
            throw run_failure("cannot write frames into " + options_.frames_dir + ": not a directory");
        }
    }
    if (!options_.record_file.empty()) {
        gif_ = open_gif(options_.record_file, options_.upscale);
    }
}

recorder::~recorder() = default;

int recorder::elapsed_centiseconds()
{
    const auto now = std::chrono::steady_clock::now();
    const auto cs = std::chrono::duration_cast<std::chrono::milliseconds>(now - shown_at_).count() / 10;
    shown_at_ = now;
    return static_cast<int>(cs);
}

void recorder::key_awaited(const video_adapter& a)
{
    if (a.mode != MODE_GRAPHICS_320X200 || !screen_changed(seen_, a)) {
        return;
    }
    mark_screen_seen(seen_, a);
    last_page_ = a.shown_page;
    last_screen_closed_ = false;
    const page_pixels& page = a.pages[a.shown_page];
    if (!options_.frames_dir.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "/%05u.png", frame_number_);
        write_page_png(options_.frames_dir + name, page, options_.upscale);
    }
    ++frame_number_;
    if (gif_) {
        if (frame_number_ > 1) {
            gif_->set_last_duration(options_.fixed_delay_ms >= 0 ? options_.fixed_delay_ms / 10
                                                                 : elapsed_centiseconds());
        } else {
            shown_at_ = std::chrono::steady_clock::now();
        }
        gif_->add_screen(page);
    }
}

void recorder::write_screenshot(const video_adapter& a)
{
    if (screenshot_done_ || options_.screenshot_file.empty() || last_page_ < 0) {
        return;
    }
    screenshot_done_ = true;
    write_page_png(options_.screenshot_file, a.pages[last_page_], options_.upscale);
}

void recorder::close_last_screen()
{
    if (gif_ && frame_number_ > 0 && !last_screen_closed_) {
        gif_->set_last_duration(options_.fixed_delay_ms >= 0 ? options_.fixed_delay_ms / 10
                                                             : elapsed_centiseconds());
    }
    last_screen_closed_ = true;
}

void recorder::left_graphics(const video_adapter& a)
{
    write_screenshot(a);
    close_last_screen();
}

void recorder::finish(const video_adapter& a)
{
    write_screenshot(a);
    close_last_screen();
    if (gif_) {
        gif_->finish();
        gif_.reset();
    }
}

int recording_host::next_key_byte()
{
    recorder_.key_awaited(adapter());
    return inner_.next_key_byte();
}

void recording_host::mode_changed()
{
    const bool graphics = adapter().mode == MODE_GRAPHICS_320X200;
    if (in_graphics_ && !graphics) {
        // The graphics pages are kept as they were: the last screen shown is
        // still there.
        recorder_.left_graphics(adapter());
    }
    in_graphics_ = graphics;
    inner_.mode_changed();
}

} // namespace platform
