/* Reads one of the program's 4- or 8-bit indexed screenshots and writes its
 * pixels and palette as a C header for png_floor.c.
 *
 *   png_floor_picture in.png out.h
 *
 * Only what the program writes is read: one IHDR (4- or 8-bit palette, not
 * interlaced), a PLTE, IDATs and rows filtered NONE, SUB, UP, AVERAGE or
 * PAETH.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/* The bytes are widened before the shift because p[0] << 24 as an int would overflow once the top
   bit is set. Bytes 0, 0, 1, 64 give 320. */
static unsigned long be32(const unsigned char* p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

/* Returns the failing exit status, so that main can report and leave in one statement. */
static int fail(const char* what)
{
    fprintf(stderr, "png_floor_picture: %s\n", what);
    return 1;
}

/* The estimate a + b - c is left unclamped, and ties go to a, then b, as the decoder must match
   the encoder exactly. With a = 10, b = 20, c = 15 the estimate is 15 and c is chosen. */
static unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

int main(int argc, char** argv)
{
    /* Static because two arrays of a megabyte each could overflow the stack. */
    static unsigned char png[1 << 20];
    static unsigned char idat[1 << 20];
    unsigned char palette[768];
    unsigned char *raw, *packed, *pixels;
    size_t size, at = 8, idat_size = 0, colours = 0, row, x, bytes;
    unsigned depth = 8;
    unsigned long width = 0, height = 0;
    uLongf raw_size;
    FILE *in, *out;

    if (argc != 3) {
        return fail("usage: png_floor_picture in.png out.h");
    }
    in = fopen(argv[1], "rb");
    if (in == NULL) {
        return fail("cannot open the screenshot");
    }
    size = fread(png, 1, sizeof png, in);
    fclose(in);
    if (size < 8 || memcmp(png, "\x89PNG\r\n\x1a\n", 8) != 0) {
        return fail("not a PNG file");
    }
    /* A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. This condition
       also keeps the subtraction in the length check below from wrapping. */
    while (at + 12 <= size) {
        const unsigned long length = be32(png + at);
        const unsigned char *type = png + at + 4, *data = png + at + 8;
        if (length > size - at - 12) {
            return fail("truncated chunk");
        }
        if (memcmp(type, "IHDR", 4) == 0) {
            /* Colour type 3 means palette indices. Interlaced data would come in several passes,
               which the row loop below cannot read. */
            if (length != 13 || (data[8] != 8 && data[8] != 4) || data[9] != 3 || data[12] != 0) {
                return fail("not a 4- or 8-bit indexed picture");
            }
            depth = data[8];
            width = be32(data);
            height = be32(data + 4);
        } else if (memcmp(type, "PLTE", 4) == 0) {
            if (length % 3 != 0 || length > sizeof palette) {
                return fail("bad palette");
            }
            memcpy(palette, data, length);
            colours = length / 3;
        } else if (memcmp(type, "IDAT", 4) == 0) {
            /* Compressed data may be split over several IDATs at any byte, so they are joined
               before inflating. */
            if (length > sizeof idat - idat_size) {
                return fail("picture too big");
            }
            memcpy(idat + idat_size, data, length);
            idat_size += length;
        }
        at += 12 + length;
    }
    /* The 4096 limits also keep the size products below small: at most 4097 * 4096 bytes, which
       fits in 32 bits. */
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || colours == 0) {
        return fail("no picture");
    }
    /* The bytes of a row; filters work on them, a byte at a time. */
    bytes = (width * depth + 7) / 8;
    /* Each row has one filter byte before its pixels. At 4 bits, a width of 5 gives 3 bytes a row,
       4 with the filter. */
    raw_size = (uLongf)((bytes + 1) * height);
    raw = malloc(raw_size);
    packed = malloc(bytes * height);
    pixels = malloc(width * height);
    if (raw == NULL || packed == NULL || pixels == NULL) {
        return fail("out of memory");
    }
    /* raw_size goes in as the buffer's capacity and comes back as the bytes produced, so a stream
       that ends early is caught by the second test. */
    if (uncompress(raw, &raw_size, idat, (uLong)idat_size) != Z_OK || raw_size != (bytes + 1) * height) {
        return fail("bad compressed data");
    }
    for (row = 0; row < height; ++row) {
        const unsigned char* f = raw + row * (bytes + 1);
        unsigned char* p = packed + row * bytes;
        /* The row above must already be unfiltered, hence the order from top to bottom. */
        const unsigned char* up = row > 0 ? p - bytes : NULL;
        for (x = 0; x < bytes; ++x) {
            /* Neighbours outside the picture count as 0. */
            const int a = x > 0 ? p[x - 1] : 0, b = up != NULL ? up[x] : 0;
            const int c = x > 0 && up != NULL ? up[x - 1] : 0;
            int pred;
            switch (f[0]) {
            case 0: pred = 0; break;
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) / 2; break;
            case 4: pred = paeth(a, b, c); break;
            default: return fail("bad row filter");
            }
            /* The sum wraps modulo 256, as the filters require: 200 + 100 gives 44. */
            p[x] = (unsigned char)(f[1 + x] + pred);
        }
    }
    for (x = 0; x < width * height; ++x) {
        const size_t r = x / width, c = x % width;
        /* At 4 bits the left pixel is the high half: 0xA3 holds 10, then 3. */
        pixels[x] = depth == 8 ? packed[r * bytes + c]
                               : (unsigned char)(packed[r * bytes + c / 2] >> (c % 2 == 0 ? 4 : 0) & 15U);
    }
    out = fopen(argv[2], "w");
    if (out == NULL) {
        return fail("cannot write the header");
    }
    fprintf(out, "/* Made by png_floor_picture from the program's screenshot. */\n");
    fprintf(out, "#define FLOOR_WIDTH %lu\n#define FLOOR_HEIGHT %lu\n#define FLOOR_COLOURS %lu\n", width, height,
            (unsigned long)colours);
    fprintf(out, "static const unsigned char floor_palette[] = {");
    for (x = 0; x < 3 * colours; ++x) {
        /* The separator goes before each value, so none trails the last. */
        fprintf(out, "%s%u", x == 0 ? "\n" : x % 24 == 0 ? ",\n" : ",", palette[x]);
    }
    fprintf(out, "};\nstatic const unsigned char floor_pixels[] = {");
    for (x = 0; x < width * height; ++x) {
        fprintf(out, "%s%u", x == 0 ? "\n" : x % 32 == 0 ? ",\n" : ",", pixels[x]);
    }
    fprintf(out, "};\n");
    free(raw);
    free(packed);
    free(pixels);
    /* Buffered output may reach the disk only at the close, so its result decides the exit status. */
    return fclose(out) == 0 ? 0 : fail("cannot write the header");
}
