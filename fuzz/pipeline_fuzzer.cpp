// The wireframe pipeline with arbitrary camera states, model points and end
// points: transform_object, render_object, project_point,
// clip_to_near_plane and draw_line across the full 32-bit and 16-bit
// ranges. Headings stay within 0..359, the only values the program ever
// gives them (the turns keep them there); the table lookups rely on it.
//
// Input, read from the front, little-endian, zero once it runs out:
//   u8 flags: bits 0-1 the object (0..2 a slot of the built-in scene,
//             3 one made from the input); bit 2 replace the view points
//             after the transform; bit 3 draw on page 1; bit 4 replace the
//             view origin after the transform (steps move it alone)
//   camera:   x, y, z, view_x, view_y, view_z (i32), heading (u16 mod 360)
//   object 3: u8 vertex count (mod 25, minus 1), u8 edge count (mod 35,
//             minus 1), the model points (3 x i32), the edges (2 x u8, mod
//             the vertex count)
//   then the replacement view points and view origin, if flagged,
//   then operations until the input ends: u8 op mod 3, 0 project a point
//   (point, view origin), 1 clip a segment (front, back, zc), 2 draw a line
//   (x0, y0, x1, y1 as i16).
#include "display/display.hpp"
#include "fuzz_check.hpp"
#include "platform/hosted/adapter.hpp"
#include "platform/port/video.hpp"
#include "scene/scene.hpp"
#include "wireframe/wireframe.hpp"

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace telvora;

class input_reader {
public:
    input_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }

    std::uint32_t take(int bytes)
    {
        std::uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) {
            const std::uint32_t b = position_ < size_ ? data_[position_] : 0U;
            ++position_;
            v |= b << (8 * k);
        }
        return v;
    }
    u8 u8_() { return static_cast<u8>(take(1)); }
    i16 i16_() { return static_cast<i16>(static_cast<u16>(take(2))); }
    i32 i32_() { return static_cast<i32>(take(4)); }
    point3 point() { return {i32_(), i32_(), i32_()}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

constexpr int VIEW_W = 128;
constexpr int VIEW_H = 64;

using viewport_bits = std::bitset<VIEW_W * VIEW_H>;

// The line walk as the program defines it: differences modulo 2^16 read as
// signed, unsigned 16-bit magnitudes and error term, every pixel visited;
// the ones inside the viewport are collected.
FUZZ_ORACLE viewport_bits reference_line(i16 x0, i16 y0, i16 x1, i16 y1)
{
    viewport_bits bits;
    auto plot = [&bits](u16 x, u16 y) {
        const i16 sx = static_cast<i16>(x);
        const i16 sy = static_cast<i16>(y);
        if (sx >= 0 && sx < VIEW_W && sy >= 0 && sy < VIEW_H) {
            bits.set(static_cast<std::size_t>(sy * VIEW_W + sx));
        }
    };
    const u16 ux1 = static_cast<u16>(x1);
    const u16 uy1 = static_cast<u16>(y1);
    u16 dx = static_cast<u16>(ux1 - static_cast<u16>(x0));
    u16 dy = static_cast<u16>(uy1 - static_cast<u16>(y0));
    u16 step_x = 1;
    u16 step_y = 1;
    if ((dx & 0x8000U) != 0) {
        step_x = 0xFFFF;
        dx = static_cast<u16>(0U - dx);
    }
    if ((dy & 0x8000U) != 0) {
        step_y = 0xFFFF;
        dy = static_cast<u16>(0U - dy);
    }
    u16 x = static_cast<u16>(x0);
    u16 y = static_cast<u16>(y0);
    if (dx >= dy) {
        u16 err = static_cast<u16>(dx / 2U);
        while (x != ux1) {
            plot(x, y);
            x = static_cast<u16>(x + step_x);
            err = static_cast<u16>(err + dy);
            if (err >= dx) {
                y = static_cast<u16>(y + step_y);
                err = static_cast<u16>(err - dx);
            }
        }
    } else {
        u16 err = static_cast<u16>(dy / 2U);
        while (y != uy1) {
            plot(x, y);
            y = static_cast<u16>(y + step_y);
            err = static_cast<u16>(err + dx);
            if (err >= dy) {
                x = static_cast<u16>(x + step_x);
                err = static_cast<u16>(err - dy);
            }
        }
    }
    plot(ux1, uy1);
    return bits;
}

void clear_pages()
{
    platform::vram_clear_page(0);
    platform::vram_clear_page(1);
}

bool page_untouched(int page)
{
    const platform::dirty_rect r = platform::written_bounds(platform::adapter(), page);
    return r.x0 >= r.x1;
}

// Only wireframe pixels, and only inside the viewport, on the page drawn.
FUZZ_ORACLE void check_wire_only(int page)
{
    const platform::video_adapter& a = platform::adapter();
    FUZZ_CHECK(page_untouched(1 - page));
    for (int y = 0; y < platform::SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < platform::SCREEN_WIDTH; ++x) {
            const int c = a.pages[page][y][x];
            FUZZ_CHECK(c == 0 || (c == COLOUR_WIRE && x < VIEW_W && y < VIEW_H));
        }
    }
}

bool fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

FUZZ_ORACLE void check_transform(const wire_object& before, const wire_object& after, const camera& cam)
{
    FUZZ_CHECK(cam.view_x == cam.x && cam.view_y == cam.y && cam.view_z == cam.z);
    for (int i = 0; i < MAX_VERTICES; ++i) {
        const point3& m = after.model[i];
        const point3& v = after.view[i];
        if (i >= after.vertex_count) {
            FUZZ_CHECK(std::memcmp(&v, &before.view[i], sizeof v) == 0);
            continue;
        }
        FUZZ_CHECK(v.y == m.y);
        // At heading 0 the view frame is the world, while the products
        // stay within 32 bits.
        const std::int64_t dx = std::int64_t{m.x} - cam.x;
        const std::int64_t dz = std::int64_t{m.z} - cam.z;
        const std::int64_t limit = std::int64_t{1} << 23;
        if (cam.heading == 0 && dx > -limit && dx < limit && dz > -limit && dz < limit) {
            FUZZ_CHECK(v.x == m.x && v.z == m.z);
        }
    }
}

void project_one(input_reader& in)
{
    const point3 p = in.point();
    camera cam{};
    cam.view_x = in.i32_();
    cam.view_y = in.i32_();
    cam.view_z = in.i32_();
    const screen_point s = project_point(p, cam);
    const i32 d = static_cast<i32>(static_cast<u32>(p.z) - static_cast<u32>(cam.view_z) + 100U);
    // A point on the line of sight lands on the screen centre, whatever d;
    // so does every point when d is 0 (the division gives 0).
    if (p.x == cam.view_x || d == 0) {
        FUZZ_CHECK(s.sx == SCREEN_CENTRE_X);
    }
    if (p.y == cam.view_y || d == 0) {
        FUZZ_CHECK(s.sy == SCREEN_CENTRE_Y);
    }
}

void clip_one(input_reader& in)
{
    const point3 front = in.point();
    const point3 back = in.point();
    const i32 zc = in.i32_();
    point3 out{};
    clip_to_near_plane(front, back, zc, out);
    FUZZ_CHECK(out.z == zc);
    if (!(front.z > zc && zc >= back.z)) {
        return;
    }
    // Where nothing wraps, the crossing lies between the two ends.
    const std::int64_t t = std::int64_t{zc} - back.z;
    const std::int64_t n = std::int64_t{front.z} - back.z;
    auto between = [&](i32 b, i32 f, i32 o) {
        const std::int64_t diff = std::int64_t{f} - b;
        if (!fits32(t) || !fits32(n) || !fits32(diff) || !fits32(t * diff)) {
            return;
        }
        FUZZ_CHECK(o >= std::min(b, f) && o <= std::max(b, f));
    };
    between(back.x, front.x, out.x);
    between(back.y, front.y, out.y);
}

void line_one(input_reader& in, i16 page)
{
    const i16 x0 = in.i16_();
    const i16 y0 = in.i16_();
    const i16 x1 = in.i16_();
    const i16 y1 = in.i16_();
    clear_pages();
    draw_line(x0, y0, x1, y1, page);
    check_wire_only(page);
    const viewport_bits expected = reference_line(x0, y0, x1, y1);
    const platform::video_adapter& a = platform::adapter();
    for (int y = 0; y < VIEW_H; ++y) {
        for (int x = 0; x < VIEW_W; ++x) {
            FUZZ_CHECK((a.pages[page][y][x] == COLOUR_WIRE) == expected.test(static_cast<std::size_t>(y * VIEW_W + x)));
        }
    }
}

wire_object object_from(input_reader& in)
{
    wire_object o{};
    o.active = 1;
    o.vertex_count = static_cast<i16>(in.u8_() % (MAX_VERTICES + 2) - 1);
    o.edge_count = static_cast<i16>(in.u8_() % (MAX_EDGES + 2) - 1);
    for (int i = 0; i < o.vertex_count; ++i) {
        o.model[i] = in.point();
    }
    const int vertices = std::max<int>(o.vertex_count, 1);
    for (int e = 0; e < o.edge_count; ++e) {
        o.edges[e].a = static_cast<i16>(in.u8_() % vertices);
        o.edges[e].b = static_cast<i16>(in.u8_() % vertices);
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input_reader in(data, size);
    const u8 flags = in.u8_();
    camera cam{};
    cam.x = in.i32_();
    cam.y = in.i32_();
    cam.z = in.i32_();
    cam.view_x = in.i32_();
    cam.view_y = in.i32_();
    cam.view_z = in.i32_();
    cam.heading = static_cast<i16>(static_cast<u16>(in.take(2)) % 360U);
    const i16 page = (flags & 8U) != 0 ? 1 : 0;

    wire_object object{};
    const int source = flags & 3;
    if (source < SCENE_SLOTS) {
        wire_object scene[SCENE_SLOTS];
        u16 count = 0;
        load_scene(scene, count);
        object = scene[source];
    } else {
        object = object_from(in);
    }

    const wire_object before = object;
    transform_object(object, cam);
    check_transform(before, object, cam);

    if ((flags & 4U) != 0) {
        for (int i = 0; i < object.vertex_count; ++i) {
            object.view[i] = in.point();
        }
    }
    if ((flags & 16U) != 0) {
        cam.view_x = in.i32_();
        cam.view_y = in.i32_();
        cam.view_z = in.i32_();
    }
    clear_pages();
    render_object(object, cam, page);
    check_wire_only(page);

    while (!in.empty()) {
        switch (in.u8_() % 3) {
        case 0: project_one(in); break;
        case 1: clip_one(in); break;
        default: line_one(in, page); break;
        }
    }
    return 0;
}
