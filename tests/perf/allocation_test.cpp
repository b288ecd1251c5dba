// The frame path allocates nothing: drawing a frame and acting on a key, and
// in a scripted headless run with a screenshot, everything between reading
// one key and reading the next.
//
// Every allocation of the process is counted: operator new here, and on
// glibc without AddressSanitizer (which owns malloc itself) the C library's
// malloc, calloc and realloc as well.
#include "display/display.hpp"
#include "driver/demo.hpp"
#include "platform/app/backends.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/host.hpp"
#include "platform/input/key_script.hpp"
#include "platform/output/png_file.hpp"
#include "platform/output/recorder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<long> allocations{0};

} // namespace

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define TELVORA_COUNT_C_ALLOCATIONS 1
// glibc lets a program supply malloc and its kin; these count and hand over
// to the C library's own allocator, which also frees.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept
{
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    ++allocations;
    return __libc_realloc(p, size);
}
void free(void* p) noexcept { __libc_free(p); }
}
#else
#define TELVORA_COUNT_C_ALLOCATIONS 0
#endif

namespace {

// Memory for operator new, not counted a second time.
void* raw_malloc(std::size_t size)
{
#if TELVORA_COUNT_C_ALLOCATIONS
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}

void* counted(std::size_t size)
{
    ++allocations;
    if (void* p = raw_malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* counted_aligned(std::size_t size, std::align_val_t align)
{
    ++allocations;
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return raw_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return raw_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return counted_aligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace telvora;

// The walk's keys: in and out of the house, turns both ways, up and down,
// nudges, and keys that do nothing.
const std::string walk_cycle = std::string(37, 'i') + "ooooooooollllbbff" + std::string(40, 'k') + "uuuuuuuuuuuuqqqaa" +
                               "jjjjxyz19" + std::string(3, 'k');

void start_walk(demo_state& s)
{
    platform::reset_adapter();
    set_up_walk(s);
}

// The count itself: it sees operator new, and the C library's malloc when
// it counts those.
TEST(AllocationCount, SeesEachAllocation)
{
    long before = allocations;
    int* volatile numbers = new int[64];
    delete[] numbers;
    EXPECT_EQ(allocations - before, 1);
    if (TELVORA_COUNT_C_ALLOCATIONS) {
        before = allocations;
        void* volatile block = std::malloc(64);
        std::free(block);
        EXPECT_EQ(allocations - before, 1);
    }
}

TEST(FramePath, DrawingFramesAndActingOnKeysAllocatesNothing)
{
    demo_state s{};
    start_walk(s);
    const long before = allocations;
    for (int i = 0; i < 20000; ++i) {
        dispatch_key(s, static_cast<u8>(walk_cycle[static_cast<std::size_t>(i) % walk_cycle.size()]));
        draw_frame(s);
    }
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(s.quit, 0);
}

// Passes everything on to the real backend, and notes the allocation count
// when the program asks for two chosen keys.
class sampling_host final : public platform::host {
public:
    sampling_host(platform::host& inner, long first, long last) : inner_(inner), first_(first), last_(last) {}
    int next_key_byte() override
    {
        ++reads;
        if (reads == first_) {
            at_first = allocations;
        }
        if (reads == last_) {
            at_last = allocations;
        }
        return inner_.next_key_byte();
    }
    bool key_byte_waiting() override { return inner_.key_byte_waiting(); }
    void mode_changed() override { inner_.mode_changed(); }
    void text_changed() override { inner_.text_changed(); }

    long reads = 0;
    long at_first = -1;
    long at_last = -1;

private:
    platform::host& inner_;
    long first_;
    long last_;
};

struct scratch_dir {
    std::filesystem::path path;
    scratch_dir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "telvora-alloc-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~scratch_dir()
    {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};

// A headless run with a screenshot, its keys from a file (read in chunks,
// several of them) or held in memory: from the first key of the walk to the
// last, nothing is allocated.
TEST(ScriptedRun, AllocatesNothingFromOneKeyToTheNext)
{
    if (!platform::png_supported()) {
        GTEST_SKIP() << "built without libpng: no screenshot to take";
    }
    const scratch_dir dir;
    ASSERT_FALSE(dir.path.empty()) << "cannot make a scratch directory";
    // The title key, the walk, and "e".
    std::string keys = " ";
    while (keys.size() < 200000) {
        keys += walk_cycle;
    }
    keys += 'e';
    const long count = static_cast<long>(keys.size());
    const std::string keys_file = (dir.path / "walk.keys").string();
    {
        std::ofstream out(keys_file, std::ios::binary);
        out.write(keys.data(), static_cast<std::streamsize>(keys.size()));
        ASSERT_TRUE(out.flush());
    }
    for (const bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "keys from a file" : "keys in memory");
        const std::string screenshot = (dir.path / (from_file ? "file.png" : "memory.png")).string();
        platform::recorder_options options;
        options.screenshot_file = screenshot;
        platform::recorder rec(options);
        platform::key_script script = from_file
                                          ? platform::key_script(keys_file)
                                          : platform::key_script(std::vector<unsigned char>(keys.begin(), keys.end()));
        const std::unique_ptr<platform::host> headless = platform::make_headless_host(script);
        // Key 2 is the walk's first; key count is the "e".
        sampling_host host(*headless, 2, count);
        platform::reset_adapter();
        platform::recording_host recording(host, rec);
        platform::attach_host(&recording);
        const u16 code = demo_main();
        rec.finish(platform::adapter());
        rec.commit();
        platform::attach_host(nullptr);

        EXPECT_EQ(code, 0);
        EXPECT_EQ(host.reads, count + 1) << "every key read, and the credits' key after the input ended";
        ASSERT_GE(host.at_first, 0);
        ASSERT_GE(host.at_last, 0);
        EXPECT_EQ(host.at_last - host.at_first, 0) << "allocations in " << count - 2 << " frames and key reads"
                                                   << (TELVORA_COUNT_C_ALLOCATIONS ? "" : " (operator new only)");
        EXPECT_TRUE(std::filesystem::exists(screenshot));
    }
}

} // namespace
