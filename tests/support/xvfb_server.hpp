// An Xvfb server of a test's own. Started with "-displayfd FD", it picks a
// free display itself and writes its number to FD once it accepts clients,
// so that several test runs never compete for one.
#pragma once

#include "tests/support/process.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class xvfb_server {
public:
    // One screen of the size ("WIDTHxHEIGHTxDEPTH"), no TCP, and -noreset (a
    // server that resets once its last client has gone drops a client that
    // connects meanwhile, as a run started right after another does); more
    // arguments after those.
    explicit xvfb_server(const std::string& screen, const std::vector<std::string>& more = {},
                         std::chrono::milliseconds patience = std::chrono::seconds(20));
    ~xvfb_server(); // ends the server
    xvfb_server(const xvfb_server&) = delete;
    xvfb_server& operator=(const xvfb_server&) = delete;

    // ":N" once the server accepts clients; empty when it did not start, and
    // error() says why.
    const std::string& display() const { return display_; }
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<child> process_;
    std::string display_;
    std::string error_;
};

} // namespace testing_support
