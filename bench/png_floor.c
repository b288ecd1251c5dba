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

enum { BYTES = (FLOOR_WIDTH + 1) / 2, ROW = BYTES + 1, RAW = ROW * FLOOR_HEIGHT };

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

/* How often a byte differs from the one before (0 before the first). */
static size_t changes(const unsigned char* b, size_t n)
{
    size_t count = 0, x;
    for (x = 0; x < n; ++x) {
        count += b[x] != (x > 0 ? b[x - 1] : 0);
    }
    return count;
}

int main(int argc, char** argv)
{
    static unsigned char idat[2 + RAW + RAW / 1000 + 64 + 4];
    static unsigned char pixels[BYTES], above[BYTES], up[BYTES];
    unsigned char header[13] = {0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 0, 0, 0};
    unsigned long adler;
    size_t idat_size;
    z_stream z;
    FILE* out;
    int y;
    size_t x;

    if (argc != 2) {
        fputs("usage: png_floor out.png\n", stderr);
        return 2;
    }
    /* Two pixels to a byte. A row equal to the one above is UP (zeros), or
     * NONE when it is all zeros itself; any other row UP when that makes at
     * least 4 fewer changes from byte to byte, else NONE. */
    for (y = 0; y < FLOOR_HEIGHT; ++y) {
        const unsigned char* row = floor_pixels + (size_t)y * FLOOR_WIDTH;
        unsigned char* filtered = raw + (size_t)y * ROW;
        memset(pixels, 0, BYTES);
        for (x = 0; x < FLOOR_WIDTH; ++x) {
            pixels[x / 2] |= (unsigned char)((row[x] & 15U) << (x % 2 == 0 ? 4 : 0));
        }
        for (x = 0; x < BYTES; ++x) {
            up[x] = (unsigned char)(pixels[x] - above[x]);
        }
        filtered[0] = 0;
        if (y > 0 && memcmp(pixels, above, BYTES) == 0) {
            filtered[0] = changes(pixels, BYTES) != 0 ? 2 : 0;
            memset(filtered + 1, 0, BYTES);
        } else if (y > 0 && changes(up, BYTES) + 4 <= changes(pixels, BYTES)) {
            filtered[0] = 2;
            memcpy(filtered + 1, up, BYTES);
        } else {
            memcpy(filtered + 1, pixels, BYTES);
        }
        memcpy(above, pixels, BYTES);
    }
    /* A raw deflate stream in a zlib header and checksum of its own, the
     * header saying "fastest". */
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
        fputs("png_floor: out of memory\n", stderr);
        return 1;
    }
    idat[0] = 0x78;
    idat[1] = 0x01;
    z.next_in = raw;
    z.avail_in = RAW;
    z.next_out = idat + 2;
    z.avail_out = sizeof idat - 6;
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        fputs("png_floor: compression failed\n", stderr);
        return 1;
    }
    idat_size = 2 + z.total_out;
    deflateEnd(&z);
    adler = adler32(adler32(0, NULL, 0), raw, RAW);
    idat[idat_size] = (unsigned char)(adler >> 24 & 0xFF);
    idat[idat_size + 1] = (unsigned char)(adler >> 16 & 0xFF);
    idat[idat_size + 2] = (unsigned char)(adler >> 8 & 0xFF);
    idat[idat_size + 3] = (unsigned char)(adler & 0xFF);
    idat_size += 4;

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
    chunk("IDAT", idat, idat_size);
    chunk("IEND", NULL, 0);

    out = fopen(argv[1], "wb");
    if (out == NULL || fwrite(file, 1, at, out) != at || fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
