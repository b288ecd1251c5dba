// A test suite that plays on a virtual X server of its own: the server is
// started once for the suite (start_x in SetUpTestSuite); each test skips
// when the build or the machine lacks what the suite needs, and fails when
// the server could not start.
#pragma once

#include "tests/support/host_tools.hpp"
#include "tests/support/x_display.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace testing_support {

template <typename Suite> class x_suite : public ::testing::Test {
protected:
    // not_built: why this build cannot play what the suite tests, or empty;
    // tools: what must be on PATH besides Xvfb.
    static void start_x(const std::string& screen, std::initializer_list<const char*> tools,
                        const std::string& not_built = {})
    {
        if (!not_built.empty()) {
            skip_reason_ = not_built;
            return;
        }
        for (const char* tool : tools) {
            if (host_tools::find_on_path(tool).empty()) {
                skip_reason_ = std::string(tool) + " is not installed";
                return;
            }
        }
        session_ = std::make_unique<x_session>(screen);
        fatal_ = session_->error();
        display_name_ = session_->name();
        display_ = fatal_.empty() ? &session_->display() : nullptr;
    }

    static void TearDownTestSuite()
    {
        display_ = nullptr;
        session_.reset();
    }

    void SetUp() override
    {
        if (!skip_reason_.empty()) {
            GTEST_SKIP() << skip_reason_;
        }
        ASSERT_TRUE(fatal_.empty()) << fatal_;
    }

    static inline std::string skip_reason_;
    static inline std::string fatal_;
    static inline std::string display_name_;
    static inline std::unique_ptr<x_session> session_;
    static inline x_display* display_ = nullptr;
};

} // namespace testing_support
