// Runs the program headless on the key bytes of a file and writes the text
// screen it shows at the end (640x400 palette indices, one byte each, row
// by row) to another file: what the browser must draw on its canvas while it
// waits for the final key.
//
//   telvora_text_screen_dump KEYS-FILE OUT-FILE
#include "driver/demo.hpp"
#include "platform/app/backends.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/hosted/failure.hpp"
#include "platform/hosted/text_screen.hpp"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KEYS-FILE OUT-FILE\n", argv[0]);
        return 2;
    }
    try {
        platform::key_script keys{std::string(argv[1])};
        const auto host = platform::make_headless_host(keys);
        platform::reset_adapter();
        platform::attach_host(host.get());
        const int status = telvora::demo_main();
        platform::attach_host(nullptr);

        static platform::text_pixels screen;
        platform::render_text_screen(platform::adapter(), screen);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&screen[0][0]), sizeof screen);
        out.close();
        if (!out) {
            std::remove(argv[2]);
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
        std::fprintf(stderr, "exit status %d\n", status);
        return 0;
    } catch (const platform::run_failure& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.what());
        return 1;
    }
}
