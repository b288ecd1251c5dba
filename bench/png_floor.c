/* The floor the start-up benchmark measures the program against: a plain C
 * program that writes the screenshot `telvora --headless --keys ' e'
 * --screenshot` writes, the same bytes, with zlib, and does nothing else.
 * The picture and its palette are the program's own, taken from one of its
 * screenshots when this program is built (png_floor_picture.c).
 *
 *   png_floor out.png
 */
#include "png_floor_picture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

enum { ROW = FLOOR_WIDTH + 1, RAW = ROW * FLOOR_HEIGHT };

static unsigned char raw[RAW];
static unsigned char file[8 + 25 + 12 + 3 * FLOOR_COLOURS + 12 + RAW + RAW / 1000 + 64 + 12];
static size_t at;

static void put_u32(unsigned long v)
{
    file[at] = (unsigned char)(v >> 24 & 0xFF);
    file[at + 1] = (unsigned char)(v >> 16 & 0xFF);
    file[at + 2] = (unsigned char)(v >> 8 & 0xFF);
    file[at + 3] = (unsigned char)(v & 0xFF);
    at += 4;
}

static void chunk(const char* type, const unsigned char* data, size_t length)
{
    const size_t start = at;
    put_u32((unsigned long)length);
    memcpy(file + at, type, 4);
    at += 4;
    if (length != 0) {
        memcpy(file + at, data, length);
        at += length;
    }
    put_u32(crc32(0, file + start + 4, (uInt)(length + 4)));
}

/* Each byte read as signed, as libpng's filter heuristic sums them. */
static unsigned long magnitude(unsigned char b) { return b < 128 ? b : 256U - b; }

int main(int argc, char** argv)
{
    static unsigned char idat[RAW + RAW / 1000 + 64];
    unsigned char header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 3, 0, 0, 0};
    z_stream z;
    FILE* out;
    int y;
    size_t x;

    if (argc != 2) {
        fputs("usage: png_floor out.png\n", stderr);
        return 2;
    }
    /* Each row NONE or UP, whichever sums smaller; ties keep NONE. */
    for (y = 0; y < FLOOR_HEIGHT; ++y) {
        const unsigned char* row = floor_pixels + (size_t)y * FLOOR_WIDTH;
        unsigned char* filtered = raw + (size_t)y * ROW;
        unsigned long none = 0, up = 0;
        for (x = 0; x < FLOOR_WIDTH; ++x) {
            none += magnitude(row[x]);
            if (y > 0) {
                up += magnitude((unsigned char)(row[x] - row[x - FLOOR_WIDTH]));
            }
        }
        if (y > 0 && up < none) {
            filtered[0] = 2;
            for (x = 0; x < FLOOR_WIDTH; ++x) {
                filtered[1 + x] = (unsigned char)(row[x] - row[x - FLOOR_WIDTH]);
            }
        } else {
            filtered[0] = 0;
            memcpy(filtered + 1, row, FLOOR_WIDTH);
        }
    }
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
        fputs("png_floor: out of memory\n", stderr);
        return 1;
    }
    z.next_in = raw;
    z.avail_in = RAW;
    z.next_out = idat;
    z.avail_out = sizeof idat;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        fputs("png_floor: compression failed\n", stderr);
        return 1;
    }
    deflateEnd(&z);

    memcpy(file, "\x89PNG\r\n\x1a\n", 8);
    at = 8;
    header[0] = (unsigned char)(FLOOR_WIDTH >> 24 & 0xFF);
    header[1] = (unsigned char)(FLOOR_WIDTH >> 16 & 0xFF);
    header[2] = (unsigned char)(FLOOR_WIDTH >> 8 & 0xFF);
    header[3] = (unsigned char)(FLOOR_WIDTH & 0xFF);
    header[4] = (unsigned char)(FLOOR_HEIGHT >> 24 & 0xFF);
    header[5] = (unsigned char)(FLOOR_HEIGHT >> 16 & 0xFF);
    header[6] = (unsigned char)(FLOOR_HEIGHT >> 8 & 0xFF);
    header[7] = (unsigned char)(FLOOR_HEIGHT & 0xFF);
    chunk("IHDR", header, sizeof header);
    chunk("PLTE", floor_palette, 3 * FLOOR_COLOURS);
    chunk("IDAT", idat, z.total_out);
    chunk("IEND", NULL, 0);

    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(file, 1, at, out) != at || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
