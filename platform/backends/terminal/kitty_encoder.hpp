// The picture in the kitty graphics protocol: a picture of palette indices
// as a 16-colour PNG, sent base64-encoded in chunks with the command that
// shows it at the cursor at its own size, and the command that takes it away
// again.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The id of the one picture; sending it again replaces it.
constexpr int KITTY_IMAGE_ID = 4001;
constexpr int KITTY_PLACEMENT_ID = 1;
// Base64 bytes in one command, at most.
constexpr int KITTY_CHUNK = 4096;

// Deletes the picture and frees its data, without a reply: what puts the
// terminal back at exit (fit to send from a signal handler).
inline constexpr char KITTY_DELETE_PICTURE[] = "\x1b_Ga=d,d=I,i=4001,q=2\x1b\\";

class kitty_encoder {
public:
    kitty_encoder();
    ~kitty_encoder();
    kitty_encoder(const kitty_encoder&) = delete;
    kitty_encoder& operator=(const kitty_encoder&) = delete;

    // The picture (width x height palette indices, row after row, both at
    // least 1) as a PNG file of 4-bit indices in palette (0xRRGGBB); png is
    // replaced. Allocates only when png or the working buffers must grow.
    void make_png(const std::uint8_t* pixels, int width, int height, const std::uint32_t palette[16],
                  std::vector<std::uint8_t>& png);

    // Appends to out the commands that transmit the picture and show it
    // with its top-left corner at the cursor's cell, replacing the picture
    // shown before without a gap: the first command a=T,f=100 with the
    // image and placement ids, the cursor left where it is (C=1) and replies
    // off (q=2); the PNG in base64, at most KITTY_CHUNK bytes a command, m=1
    // on all but the last. No cell count is given: the terminal shows the
    // picture at its own size, one screen pixel for each of its pixels, over
    // the cells it reaches into (a count of columns and rows would stretch
    // it to fill those cells whole, which a 4:3 picture seldom does exactly).
    void encode(const std::uint8_t* pixels, int width, int height, const std::uint32_t palette[16], std::string& out);

private:
    z_stream zlib_{};
    std::vector<std::uint8_t> filtered_; // the rows, each after its filter byte
    std::vector<std::uint8_t> png_;
};

} // namespace platform
