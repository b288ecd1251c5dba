// The headless backend: keys come from a script, one at a time, each only
// when the program asks for it; nothing is ever waiting ahead. What is shown
// exists only in the adapter (and in the files the recorder writes).
#include "platform/app/backends.hpp"

namespace platform {

namespace {

class headless_host final : public host {
public:
    explicit headless_host(key_script& keys) : keys_(keys) {}

    int next_key_byte() override
    {
        if (ended_) {
            return -1;
        }
        const int key = keys_.next();
        ended_ = key < 0;
        return key;
    }

    bool key_byte_waiting() override { return false; }

private:
    key_script& keys_;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<host> make_headless_host(key_script& keys) { return std::make_unique<headless_host>(keys); }

} // namespace platform
