#include "platform/output/recorder.hpp"

#include "platform/hosted/failure.hpp"
#include "platform/hosted/quote.hpp"
#include "platform/output/atomic_file.hpp"
#include "platform/output/gif_file.hpp"
#include "platform/port/video.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// A frame's name: nine digits, so that plain ls sorts them up to a billion
// screens; the five digits of earlier versions count as frames too.
bool is_frame_name(const std::string& name)
{
    const std::size_t digits = name.size() >= 4 ? name.size() - 4 : 0;
    if ((digits != 5 && digits != 9) || name.compare(digits, 4, ".png") != 0) {
        return false;
    }
    return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The frames directory made, or one without frames (cleared of them when
// overwriting), before anything is drawn.
void prepare_frames_directory(const std::string& dir, bool overwrite)
{
    const std::string named = quote_path(dir);
    if (mkdir(dir.c_str(), 0777) == 0) {
        return;
    }
    const int made_error = errno;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        fail_errno("cannot create frames directory " + named, made_error);
    }
    if (!S_ISDIR(st.st_mode)) {
        fail_errno("cannot write frames into " + named, ENOTDIR);
    }
    std::vector<std::filesystem::path> frames;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_frame_name(it->path().filename().string())) {
            frames.push_back(it->path());
        }
    }
    if (ec) {
        throw run_failure("cannot read frames directory " + named + ": " + ec.message());
    }
    if (frames.empty()) {
        return;
    }
    std::sort(frames.begin(), frames.end());
    if (!overwrite) {
        throw run_failure("frames directory " + named + " already holds " + std::to_string(frames.size()) +
                          " frame file" + (frames.size() == 1 ? "" : "s") + " (" +
                          quote_path(frames.front().filename().string()) + (frames.size() == 1 ? "" : " ...") +
                          "); give --overwrite to replace them");
    }
    for (const std::filesystem::path& f : frames) {
        if (unlink(f.c_str()) != 0 && errno != ENOENT) {
            fail_errno("cannot remove old frame " + quote_path(f.string()), errno);
        }
    }
}

// Commits made while it lives wait to be put in place by the run's end.
struct held_commits {
    held_commits() { hold_commits(true); }
    ~held_commits() { hold_commits(false); }
    held_commits(const held_commits&) = delete;
    held_commits& operator=(const held_commits&) = delete;
};

} // namespace

recorder::recorder(recorder_options options) : options_(std::move(options))
{
    if (!options_.frames_dir.empty()) {
        prepare_frames_directory(options_.frames_dir, options_.overwrite);
        frame_path_ = options_.frames_dir;
    }
    if (!options_.record_file.empty()) {
        gif_ = open_gif(options_.record_file, options_.upscale);
    }
}

// A run that did not reach commit() leaves nothing of its screenshot and
// recording: the gif writer removes its temporary, and the held files go.
recorder::~recorder()
{
    gif_.reset();
    drop_held_files();
}

void recorder::commit() { put_held_files_in_place(); }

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
    // Where the page was drawn on (colour 0 elsewhere), for the files that
    // keep the screen.
    const bool keeps_screens = !options_.frames_dir.empty() || gif_;
    const dirty_rect drawn = keeps_screens ? written_bounds(a, a.shown_page) : dirty_rect{};
    if (!options_.frames_dir.empty()) {
        // The frames directory holds no frame files (see
        // prepare_frames_directory), so each frame is a new file made
        // straight under its name. The path is kept from one frame to the
        // next, only its digits changed.
        char name[32];
        const int length = std::snprintf(name, sizeof name, "/%09u.png", frame_number_);
        frame_path_.resize(options_.frames_dir.size());
        frame_path_.append(name, static_cast<std::size_t>(length));
        write_new_page_png(frame_path_, page, options_.upscale, drawn);
        ++frames_written_;
    }
    ++frame_number_;
    if (gif_) {
        if (frame_number_ > 1) {
            // The time on show is taken in either case, so that a run can go
            // over from a fixed pace to a person's at any screen.
            const int on_show = elapsed_centiseconds();
            gif_->set_last_duration(options_.fixed_delay_ms >= 0 ? options_.fixed_delay_ms / 10 : on_show);
        } else {
            shown_at_ = std::chrono::steady_clock::now();
        }
        gif_->add_screen(page, drawn);
    }
}

void recorder::write_screenshot(const video_adapter& a)
{
    if (screenshot_done_ || options_.screenshot_file.empty() || last_page_ < 0) {
        return;
    }
    screenshot_done_ = true;
    held_commits hold;
    write_page_png(options_.screenshot_file, a.pages[last_page_], options_.upscale, written_bounds(a, last_page_));
}

void recorder::close_last_screen()
{
    if (gif_ && frame_number_ > 0 && !last_screen_closed_) {
        const int on_show = elapsed_centiseconds();
        gif_->set_last_duration(options_.fixed_delay_ms >= 0 ? options_.fixed_delay_ms / 10 : on_show);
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
        held_commits hold;
        gif_->finish();
        gif_.reset();
    }
}

int recording_host::next_key_byte()
{
    if (inner_.keys_from_person()) {
        // A person plays (from the start, or since a key typed took a
        // playback over): each screen lasts as long as it was on show.
        recorder_.set_fixed_delay(-1);
    }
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
