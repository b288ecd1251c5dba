// Checks that hold for every walk frame, whatever the camera: the viewport
// frame is whole, and wireframe pixels lie only inside the viewport.
#pragma once

#include "platform/hosted/adapter.hpp"

#include <gtest/gtest.h>

namespace robustness {

constexpr int VIEW_W = 128;
constexpr int VIEW_H = 64;
constexpr int FRAME_COLOUR = 4;
constexpr int WIRE_COLOUR = 10;

// Counts what is wrong with a page; the message names the first fault.
inline ::testing::AssertionResult sound_frame(int page)
{
    const platform::video_adapter& a = platform::adapter();
    for (int x = 0; x <= VIEW_W; ++x) {
        if (a.pages[page][VIEW_H][x] != FRAME_COLOUR) {
            return ::testing::AssertionFailure() << "frame row broken at x = " << x;
        }
    }
    for (int y = 0; y < VIEW_H; ++y) {
        if (a.pages[page][y][VIEW_W] != FRAME_COLOUR) {
            return ::testing::AssertionFailure() << "frame column broken at y = " << y;
        }
    }
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const bool inside = x < VIEW_W && y < VIEW_H;
            const int c = a.pages[page][y][x];
            if (inside ? (c != 0 && c != WIRE_COLOUR) : c == WIRE_COLOUR) {
                return ::testing::AssertionFailure() << "colour " << c << " at (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Wireframe pixels inside the viewport of a page.
inline int wire_pixels(int page)
{
    const platform::video_adapter& a = platform::adapter();
    int n = 0;
    for (int y = 0; y < VIEW_H; ++y) {
        for (int x = 0; x < VIEW_W; ++x) {
            n += a.pages[page][y][x] == WIRE_COLOUR ? 1 : 0;
        }
    }
    return n;
}

} // namespace robustness
