// What the program shows, kept as files: every screen shown (--frames), the
// last one (--screenshot) and an animation of them (--record).
//
// The screenshot and the recording are completed under temporary names and
// put in place only by commit(), once the run has succeeded: a run that fails
// or is ended by a signal leaves the files of those names as they were.
// Frames are made as they come, each whole (a frame that cannot be completed
// is removed); a frames directory that already holds frame files is refused,
// unless they are to be overwritten.
//
// A screen counts as shown when the program waits for a key in graphics mode
// with something new on show: the title screen once, then each frame.
#pragma once

#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/output/png_file.hpp"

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
    // Remove the frame files already in frames_dir instead of refusing it.
    bool overwrite = false;
    // How long each screen lasts in the recording: fixed (scripted runs), or
    // as long as it was really on show (interactive play) when negative.
    int fixed_delay_ms = 100;
};

class recorder {
public:
    // Creates the frames directory (one level) or clears it of frame files
    // when overwriting, and makes the recording's temporary file; throws
    // run_failure when they cannot be made or the directory holds frames.
    explicit recorder(recorder_options options);
    recorder(const recorder&) = delete;
    recorder& operator=(const recorder&) = delete;
    ~recorder();

    void set_fixed_delay(int ms) { options_.fixed_delay_ms = ms; }

    // The program is about to wait for a key with this on show.
    void key_awaited(const video_adapter& a);
    // The program has left graphics mode: the last screen is final.
    void left_graphics(const video_adapter& a);
    // The run is over: completes the screenshot and the recording, still
    // under their temporary names.
    void finish(const video_adapter& a);
    // The run has succeeded: puts the screenshot and the recording in place.
    void commit();

    unsigned frames_written() const { return frames_written_; }
    const std::string& frames_dir() const { return options_.frames_dir; }

private:
    void write_screenshot(const video_adapter& a);
    int elapsed_centiseconds();
    void close_last_screen();

    recorder_options options_;
    std::string frame_path_; // the frames directory, then the last frame's name
    screen_watch seen_;
    unsigned frame_number_ = 0;
    unsigned frames_written_ = 0;
    int last_page_ = -1;
    bool screenshot_done_ = false;
    bool last_screen_closed_ = true;
    std::unique_ptr<gif_writer> gif_;
    std::chrono::steady_clock::time_point shown_at_;
};

// A host that keeps what the program shows: the recorder sees every key
// wait and the end of graphics mode, and the host it wraps answers as it
// would alone.
class recording_host final : public host {
public:
    recording_host(host& inner, recorder& rec) : inner_(inner), recorder_(rec) {}

    int next_key_byte() override;
    bool key_byte_waiting() override { return inner_.key_byte_waiting(); }
    void mode_changed() override;
    void text_changed() override { inner_.text_changed(); }
    bool keys_from_person() const override { return inner_.keys_from_person(); }

private:
    host& inner_;
    recorder& recorder_;
    bool in_graphics_ = false;
};

} // namespace platform
