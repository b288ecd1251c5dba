// What the program shows, kept as files: every screen shown (--frames), the
// last one (--screenshot) and an animation of them (--record).
//
// A screen counts as shown when the program waits for a key in graphics mode
// with something new on show: the title screen once, then each frame.
#pragma once

#include "platform/adapter.hpp"
#include "platform/picture.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class gif_writer;

struct recorder_options {
    std::string frames_dir;
    std::string screenshot_file;
    std::string record_file;
    bool upscale = false;
    // How long each screen lasts in the recording: fixed (scripted runs), or
    // as long as it was really on show (interactive play) when negative.
    int fixed_delay_ms = 100;
};

class recorder {
public:
    // Creates the frames directory and the recording's temporary file;
    // throws run_failure when they cannot be made.
    explicit recorder(recorder_options options);
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;
    ~recorder();

    void set_fixed_delay(int ms) { options_.fixed_delay_ms = ms; }

    // The program is about to wait for a key with this on show.
    void key_awaited(const video_adapter& a);
    // The program has left graphics mode: the last screen is final.
    void left_graphics(const video_adapter& a);
    // The run is over: completes the screenshot and the recording.
    void finish(const video_adapter& a);

private:
    void write_screenshot(const video_adapter& a);
    int elapsed_centiseconds();
    void close_last_screen();

    recorder_options options_;
    std::uint32_t seen_generation_ = 0;
    bool seen_any_ = false;
    unsigned frame_number_ = 0;
    int last_page_ = -1;
    bool screenshot_done_ = false;
    bool last_screen_closed_ = true;
    std::unique_ptr<gif_writer> gif_;
    std::chrono::steady_clock::time_point shown_at_;
};

// The recorder the console reports key waits to; nullptr for none.
void attach_recorder(recorder* r);
recorder* attached_recorder();

} // namespace platform
