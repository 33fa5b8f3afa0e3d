// demo_art.cpp -- draws the pictures of the demo game as PNG files: backgrounds, the two
// characters with their expressions, the message window and buttons, the mahjong tiles and the
// frames of the station movie. Every picture is made from shapes (ellipses, polygons, thick
// lines) drawn with 4 x 4 supersampling, so edges are smooth and alpha channels soft. The
// output is the same on every run (no clock, a fixed pseudo-random sequence).
//
//   demo-art OUT_DIR            every picture into OUT_DIR
//   demo-art --movie OUT_DIR    the movie frames frame_000.png ... into OUT_DIR
#include <png.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Colour channels run nominally from 0 to 1 and alpha is straight, so r, g and b are not
// multiplied by a. Drawing code doesn't enforce the range; WritePng clamps at the end.
struct Rgba { float r, g, b, a; };

// Takes 0xRRGGBB and ignores the top byte; alpha comes only from the second argument.
// Hex(0xFF8000) gives r = 1, g = 128/255 (about 0.5), b = 0, a = 1.
Rgba Hex(uint32_t rgb, float a = 1.0f)
{
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, a};
}

Rgba Mix(Rgba p, Rgba q, float t)
{
    // Clamping makes a gradient hold its end colours outside its range. Street relies on this: its
    // sky gradient ends at y = 300 but is painted down to 480.
    t = std::clamp(t, 0.0f, 1.0f);
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

using Inside = std::function<bool(float, float)>;
using Paint = std::function<Rgba(float, float)>;

// Bounds of a shape in pixel coordinates, y growing downwards. Fill tests no pixel beyond them, so
// a box that is too small cuts the shape off, while one that is too large only costs time.
struct Box { float x0, y0, x1, y1; };

// A picture held in memory as rows from top to bottom. Shapes are painted in call order, each
// blended over what is already there, so the order of calls decides what hides what.
struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    // The default fill is fully transparent, which leaves the surroundings of characters and
    // interface parts see-through. The casts come before the product so that it is computed in
    // size_t, not int.
    Canvas(int w_, int h_, Rgba fill = {0, 0, 0, 0}) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    // There is no range check here. Fill and Area cut their loops to the canvas before they reach
    // this.
    Rgba& At(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }

    // Straight-alpha "over" of a colour with a coverage.
    void Blend(int x, int y, Rgba c, float cover)
    {
        // Half-covering white (a = 0.5) over opaque black gives oa = 1 and grey 0.5. Over an empty
        // pixel it gives oa = 0.5 and r = 0.5 / 0.5 = 1, so soft edges on a transparent canvas
        // keep their full colour and get no dark fringe.
        float a = c.a * cover;
        if (a <= 0) return;
        Rgba& d = At(x, y);
        float oa = a + d.a * (1 - a);
        if (oa <= 0) { d = {0, 0, 0, 0}; return; }
        d.r = (c.r * a + d.r * d.a * (1 - a)) / oa;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / oa;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / oa;
        // Alpha is stored last because the three colour lines above still need the old d.a.
        d.a = oa;
    }

    // Fills the shape with the paint; coverage from 16 samples per pixel.
    void Fill(Box b, const Inside& in, const Paint& paint)
    {
        // The box is widened to whole pixels and then cut to the canvas. A shape wholly outside
        // leaves an empty loop: with a left edge at 700 on a 640-wide canvas, x runs from 700 to
        // 639 and nothing is drawn.
        int x0 = std::max(0, int(std::floor(b.x0))), y0 = std::max(0, int(std::floor(b.y0)));
        int x1 = std::min(w - 1, int(std::ceil(b.x1))), y1 = std::min(h - 1, int(std::ceil(b.y1)));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // Counts how many of the 4 x 4 sample points, at offsets 0.125, 0.375, 0.625 and
                // 0.875 in each direction, lie in the shape. Eight hits mean a coverage of 0.5.
                int n = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        n += in(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4);
                // The paint is asked once, at the pixel's centre, and not per sample. On an edge
                // pixel that centre can lie just outside the shape, so a paint must give a
                // sensible colour there too.
                if (n) Blend(x, y, paint(float(x) + 0.5f, float(y) + 0.5f), float(n) / 16.0f);
            }
    }
    void Fill(Box b, const Inside& in, Rgba c) { Fill(b, in, [c](float, float) { return c; }); }

    // Fills an area that lies wholly inside the canvas (no edges to smooth).
    void Area(int x0, int y0, int x1, int y1, const Paint& paint)
    {
        // Right and bottom edges are excluded, so neighbouring areas can share a coordinate
        // without blending twice. Coverage is 1 throughout, but the paint's own alpha still
        // applies. The limits are cut to the canvas, which lets the train's stripe start left of
        // it.
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
                Blend(x, y, paint(float(x) + 0.5f, float(y) + 0.5f), 1.0f);
    }
};

// ---- shapes ----------------------------------------------------------------------------------

void Ellipse(Canvas& c, float cx, float cy, float rx, float ry, const Paint& p)
{
    // The point is scaled to a unit circle before the test, so both radii must be non-zero.
    c.Fill({cx - rx, cy - ry, cx + rx, cy + ry}, [=](float x, float y) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0f;
    }, p);
}
void Ellipse(Canvas& c, float cx, float cy, float rx, float ry, Rgba col)
{
    Ellipse(c, cx, cy, rx, ry, [col](float, float) { return col; });
}

struct Pt { float x, y; };

// The outline closes itself from the last point back to the first. An empty list leaves the box
// inside out, so Fill visits no pixel.
void Polygon(Canvas& c, const std::vector<Pt>& pts, const Paint& p)
{
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Pt& q : pts) {
        b.x0 = std::min(b.x0, q.x); b.y0 = std::min(b.y0, q.y);
        b.x1 = std::max(b.x1, q.x); b.y1 = std::max(b.y1, q.y);
    }
    // Even-odd test: each edge crossed by a ray going right from the point flips the answer, so
    // areas where an outline overlaps itself can become holes. Capturing pts by reference works
    // because Fill finishes before this function returns.
    c.Fill(b, [&pts](float x, float y) {
        bool in = false;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Pt& a = pts[i];
            const Pt& d = pts[j];
            // The first condition holds only when the ends lie on different sides of y, so d.y -
            // a.y is never zero in the division. The strict comparison on both ends also counts a
            // corner shared by two edges consistently.
            if ((a.y > y) != (d.y > y) && x < (d.x - a.x) * (y - a.y) / (d.y - a.y) + a.x) in = !in;
        }
        return in;
    }, p);
}
void Polygon(Canvas& c, const std::vector<Pt>& pts, Rgba col)
{
    Polygon(c, pts, [col](float, float) { return col; });
}

void RoundRect(Canvas& c, float x0, float y0, float x1, float y1, float r, const Paint& p)
{
    c.Fill({x0, y0, x1, y1}, [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        // Finds the nearest point of the inner rectangle, inset by r, and accepts anything within
        // r of it. With x0 = y0 = 0 and r = 4, the point (0.5, 0.5) is measured from (4, 4): 24.5
        // > 16, so the corner is cut. r must not exceed half the shorter side, or the clamp limits
        // would cross.
        float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }, p);
}
void RoundRect(Canvas& c, float x0, float y0, float x1, float y1, float r, Rgba col)
{
    RoundRect(c, x0, y0, x1, y1, r, [col](float, float) { return col; });
}

float SegmentDistance(float x, float y, Pt a, Pt b)
{
    float vx = b.x - a.x, vy = b.y - a.y;
    // Projects the point on the line and clamps to the segment's ends, which is what makes the
    // ends round. From (0, 0) to (10, 0), the point (13, 4) gives t = 1.3, clamped to 1, and a
    // distance of 5. The small minimum avoids dividing by zero when both ends coincide.
    float t = std::clamp(((x - a.x) * vx + (y - a.y) * vy) / std::max(1e-6f, vx * vx + vy * vy), 0.0f, 1.0f);
    float dx = x - (a.x + vx * t), dy = y - (a.y + vy * t);
    return std::sqrt(dx * dx + dy * dy);
}

// A thick line through the points (round joins and ends).
void Stroke(Canvas& c, const std::vector<Pt>& pts, float width, Rgba col)
{
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Pt& q : pts) {
        b.x0 = std::min(b.x0, q.x - width); b.y0 = std::min(b.y0, q.y - width);
        b.x1 = std::max(b.x1, q.x + width); b.y1 = std::max(b.y1, q.y + width);
    }
    // All segments are tested as one shape, so a pixel near a joint is blended once and a
    // translucent line would not get darker there.
    c.Fill(b, [&pts, width](float x, float y) {
        // Written as i + 1 < size because size - 1 would wrap around for an empty list. A single
        // point has no segment and is handled below as a round dot.
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            if (SegmentDistance(x, y, pts[i], pts[i + 1]) <= width / 2) return true;
        return pts.size() == 1 && SegmentDistance(x, y, pts[0], pts[0]) <= width / 2;
    }, col);
}

// Points along an elliptic arc, angles in degrees (0 = right, 90 = down).
std::vector<Pt> Arc(float cx, float cy, float rx, float ry, float from, float to, int steps = 24)
{
    std::vector<Pt> v;
    // Both ends are included, giving steps + 1 points; steps must be above zero. As y grows
    // downwards, 270 degrees is the top: 200 to 340 is an upper arch and 30 to 150 a lower bow.
    for (int i = 0; i <= steps; ++i) {
        float a = (from + (to - from) * float(i) / float(steps)) * 3.14159265f / 180.0f;
        v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return v;
}

Paint Vertical(Rgba top, Rgba bottom, float y0, float y1)
{
    // The end colours and limits are copied into the returned function, so it can outlive this
    // call. y0 and y1 must differ.
    return [=](float, float y) { return Mix(top, bottom, (y - y0) / (y1 - y0)); };
}

// A fixed pseudo-random sequence (the same pictures on every run).
struct Lcg {
    uint32_t s;
    // The unsigned product wraps modulo 2^32 by definition. The low 8 bits are dropped because in
    // a generator of this kind they repeat after very short periods.
    uint32_t Next() { s = s * 1664525u + 1013904223u; return s >> 8; }
    // Gives 0 to 0.9999 in steps of 1/10000, never 1. Each call advances the state, so adding or
    // removing one draw changes everything drawn later from the same generator.
    float Unit() { return float(Next() % 10000) / 10000.0f; }
};

// ---- output ----------------------------------------------------------------------------------

bool WritePng(const Canvas& c, const std::string& path, bool alpha)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(c.px.size() * 4);
    for (const Rgba& p : c.px) {
        // Clamping has to come before the conversion: a channel of 1.02 would round to 260 and
        // wrap to 4 as a byte, turning a bright pixel dark.
        bytes.push_back(uint8_t(std::lround(std::clamp(p.r, 0.0f, 1.0f) * 255)));
        bytes.push_back(uint8_t(std::lround(std::clamp(p.g, 0.0f, 1.0f) * 255)));
        bytes.push_back(uint8_t(std::lround(std::clamp(p.b, 0.0f, 1.0f) * 255)));
        // Without alpha the pixels are packed as three bytes and transparency is simply lost, so
        // such a canvas should be opaque everywhere. The byte count per pixel must agree with
        // img.format below.
        if (alpha) bytes.push_back(uint8_t(std::lround(std::clamp(p.a, 0.0f, 1.0f) * 255)));
    }
    // libpng's simplified API needs the structure zeroed and its version set before use. The row
    // stride of 0 passed below means tightly packed rows, which is how bytes was filled.
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(c.w);
    img.height = png_uint_32(c.h);
    img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    bool ok = png_image_write_to_file(&img, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
    if (!ok) std::fprintf(stderr, "demo-art: cannot write %s: %s\n", path.c_str(), img.message);
    return ok;
}

// ---- backgrounds -----------------------------------------------------------------------------

void Stars(Canvas& c, int count, float maxY, uint32_t seed)
{
    Lcg r{seed};
    for (int i = 0; i < count; ++i) {
        // Separate initialisers are evaluated from left to right, so the draws always go to x, y
        // and s in that order.
        float x = r.Unit() * float(c.w), y = r.Unit() * maxY, s = 0.6f + r.Unit() * 1.2f;
        Ellipse(c, x, y, s, s, Hex(0xFFFFF0, 0.5f + r.Unit() * 0.5f));
    }
}

Canvas Title()
{
    Canvas c(640, 480);
    c.Area(0, 0, 640, 480, Vertical(Hex(0x0B1030), Hex(0x3A2A5A), 0, 480));
    Stars(c, 140, 300, 7);
    // A glow whose alpha falls with the square of the distance: 0.4 in the middle, 0.1 halfway out
    // and 0 at the rim, so no edge shows. The disc is painted after it.
    Ellipse(c, 548, 86, 90, 90, [](float x, float y) {
        float d = std::hypot(x - 548, y - 86) / 90;
        return Hex(0xFFF4D0, 0.4f * (1 - d) * (1 - d));
    });
    Ellipse(c, 548, 86, 46, 46, Hex(0xFFF6DA));
    Ellipse(c, 536, 72, 8, 6, Hex(0xE8DCB8));
    Ellipse(c, 560, 100, 10, 8, Hex(0xE8DCB8));
    // far hills and a small station with lit windows
    std::vector<Pt> hills{{0, 480}, {0, 360}};
    // Two sine waves of different length make the ridge look irregular. It stays between y = 308
    // and 392, and the bottom corners before and after the loop close it into a solid area.
    for (int x = 0; x <= 640; x += 16) hills.push_back({float(x), 350 - 30 * std::sin(float(x) / 90.0f) - 12 * std::sin(float(x) / 31.0f)});
    hills.push_back({640, 480});
    Polygon(c, hills, Hex(0x1A1530));
    RoundRect(c, 90, 300, 250, 390, 4, Hex(0x231C38));
    Polygon(c, {{80, 305}, {170, 270}, {260, 305}}, Hex(0x2C2242));
    for (int i = 0; i < 4; ++i) RoundRect(c, 104 + float(i) * 36, 320, 128 + float(i) * 36, 344, 2, Hex(0xFFD88A));
    // petals drifting over everything
    Lcg r{99};
    for (int i = 0; i < 40; ++i) {
        float x = r.Unit() * 640, y = r.Unit() * 480;
        Ellipse(c, x, y, 4, 2.5f, Hex(0xF8B8CC, 0.85f));
    }
    // Painted last so that the darkening, from nothing at y = 390 to 0.6 at the bottom, also
    // covers hills and petals.
    c.Area(0, 390, 640, 480, Vertical(Hex(0x000000, 0.0f), Hex(0x000000, 0.6f), 390, 480));
    return c;
}

Canvas Room(bool night)
{
    Canvas c(640, 480);
    Rgba wall = night ? Hex(0x3A3550) : Hex(0xE8DCC4);
    Rgba stripe = night ? Hex(0x34304A) : Hex(0xDDD0B4);
    c.Area(0, 0, 640, 340, [&](float x, float) { return (int(x) / 24) % 2 ? wall : stripe; });
    c.Area(0, 330, 640, 345, [&](float, float) { return night ? Hex(0x2A2030) : Hex(0x8A6A48); });
    // floor boards
    c.Area(0, 345, 640, 480, [&](float x, float y) {
        Rgba base = night ? Hex(0x3A2A28) : Hex(0xA07850);
        int board = int(y - 345) / 22;
        // Each 22-pixel board is split every 160 pixels, shifted by 83 per row so the joints don't
        // line up. The remainder picks one of five shades from 0 to 0.12: the first piece of board
        // 0 gets 0, that of board 1 gets 37 % 5 = 2, so 0.06.
        float shade = ((board * 37 + int(x + float(board) * 83) / 160) % 5) * 0.03f;
        // The top pixel row of each board is darkened by a further 0.3, which draws the gap
        // between boards.
        return Mix(base, Hex(0x000000), shade + (int(y - 345) % 22 == 0 ? 0.3f : 0.0f));
    });
    // the window and what it shows
    RoundRect(c, 380, 60, 600, 250, 3, Hex(night ? 0x2A2436 : 0xF6F0E4));
    if (night) {
        c.Area(392, 72, 588, 238, Vertical(Hex(0x0A1030), Hex(0x2A2A60), 72, 238));
        Lcg r{3};
        for (int i = 0; i < 30; ++i) Ellipse(c, 392 + r.Unit() * 196, 72 + r.Unit() * 120, 1, 1, Hex(0xFFFFFF, 0.9f));
        Ellipse(c, 540, 110, 18, 18, Hex(0xFFF6D0));
    } else {
        c.Area(392, 72, 588, 238, Vertical(Hex(0x5AA8E8), Hex(0xC0E4F8), 72, 238));
        Ellipse(c, 450, 130, 40, 14, Hex(0xFFFFFF, 0.9f));
        Ellipse(c, 480, 122, 30, 14, Hex(0xFFFFFF, 0.9f));
        Ellipse(c, 540, 190, 34, 10, Hex(0xFFFFFF, 0.8f));
    }
    // The crossbars come after the sky, stars and clouds so that they lie in front of them.
    c.Area(486, 72, 494, 238, [&](float, float) { return Hex(night ? 0x2A2436 : 0xF6F0E4); });
    c.Area(392, 150, 588, 156, [&](float, float) { return Hex(night ? 0x2A2436 : 0xF6F0E4); });
    // curtains
    Polygon(c, {{366, 50}, {410, 50}, {396, 150}, {404, 262}, {360, 262}}, Hex(night ? 0x5A3050 : 0xD06070));
    Polygon(c, {{570, 50}, {614, 50}, {620, 262}, {576, 262}, {584, 150}}, Hex(night ? 0x5A3050 : 0xD06070));
    // a shelf with books, a table, a plant, a lamp
    c.Area(60, 120, 260, 128, [&](float, float) { return Hex(night ? 0x302428 : 0x7A5A3A); });
    // The draws below don't depend on night, so both versions of the room show the same books in
    // the same places; only their colours are dimmed.
    Lcg r{11};
    float bx = 70;
    while (bx < 245) {
        float bw = 10 + r.Unit() * 10, bh = 40 + r.Unit() * 22;
        uint32_t cols[] = {0x8A3040, 0x305A8A, 0x3A7A4A, 0xC89A30, 0x6A4A8A};
        Rgba col = Hex(cols[r.Next() % 5]);
        if (night) col = Mix(col, Hex(0x101020), 0.6f);
        // The book reaches down to 121, one pixel into the shelf that starts at 120, so no gap
        // shows between them.
        RoundRect(c, bx, 120 - bh, bx + bw, 121, 1, col);
        bx += bw + 2;
    }
    Ellipse(c, 320, 420, 200, 34, Hex(0x000000, 0.25f));
    RoundRect(c, 130, 370, 510, 392, 6, Hex(night ? 0x4A3028 : 0x8A5A34));
    c.Area(150, 392, 164, 470, [&](float, float) { return Hex(night ? 0x3A2420 : 0x6A4428); });
    c.Area(476, 392, 490, 470, [&](float, float) { return Hex(night ? 0x3A2420 : 0x6A4428); });
    RoundRect(c, 40, 260, 90, 330, 6, Hex(night ? 0x5A4038 : 0xB86A40));
    for (int i = 0; i < 7; ++i) {
        // Angles run from -150 to -30 degrees. Negative angles point upwards here, so the leaves
        // fan out above the pot; i = 3 gives -90, straight up at (65, 204).
        float a = -150.0f + float(i) * 20.0f;
        Ellipse(c, 65 + 36 * std::cos(a * 3.14159f / 180), 240 + 36 * std::sin(a * 3.14159f / 180), 18, 9,
                Hex(night ? 0x2A4A30 : 0x4A9A50));
    }
    // The lamp's glow goes over the furniture but before the lamp itself, which would otherwise be
    // tinted by it.
    if (night) {
        Ellipse(c, 290, 310, 150, 110, [](float x, float y) {
            float d = std::hypot((x - 290) / 150, (y - 310) / 110);
            return Hex(0xFFD890, 0.35f * (1 - d) * (1 - d));
        });
    }
    RoundRect(c, 280, 330, 300, 372, 3, Hex(0x5A5050));
    Polygon(c, {{260, 300}, {320, 300}, {306, 330}, {274, 330}}, Hex(night ? 0xFFE0A0 : 0xF0E8D0));
    return c;
}

// The default of -1000 means no train: only values above -900 draw one. A train placed between
// -900 and -520 is drawn too, but lies wholly off the canvas.
Canvas Street(float trainX = -1000)
{
    Canvas c(640, 480);
    c.Area(0, 0, 640, 480, Vertical(Hex(0x2A1E50), Hex(0xF09050), 0, 300));
    Ellipse(c, 160, 250, 60, 60, Hex(0xFFC070, 0.25f));
    Ellipse(c, 160, 250, 38, 38, Hex(0xFFD890));
    // town against the sky
    Lcg r{5};
    float x = 0;
    // Buildings are added until the right edge is passed; the last one may stick out and is cut by
    // Fill. Their bottoms at 301 are covered by the platform, painted later from 300 down.
    while (x < 640) {
        float bw = 40 + r.Unit() * 60, bh = 60 + r.Unit() * 120;
        RoundRect(c, x, 300 - bh, x + bw, 301, 1, Hex(0x2A2038));
        for (float wy = 300 - bh + 10; wy < 290; wy += 18)
            for (float wx = x + 6; wx < x + bw - 10; wx += 14)
                if (r.Unit() < 0.4f) c.Area(int(wx), int(wy), int(wx) + 6, int(wy) + 8, [](float, float) { return Hex(0xFFD070); });
        x += bw + 4;
    }
    // the platform and the rails
    c.Area(0, 300, 640, 480, Vertical(Hex(0x5A4A50), Hex(0x3A3038), 300, 480));
    c.Area(0, 318, 640, 324, [](float, float) { return Hex(0x8A8088); });
    c.Area(0, 342, 640, 348, [](float, float) { return Hex(0x8A8088); });
    for (int i = 0; i < 40; ++i) c.Area(i * 18, 314, i * 18 + 8, 352, [](float, float) { return Hex(0x3A2A28, 0.8f); });
    c.Area(0, 380, 640, 390, [](float, float) { return Hex(0xE8D060); });
    // a train passing (the movie frames move it)
    if (trainX > -900) {
        RoundRect(c, trainX, 230, trainX + 520, 340, 18, Vertical(Hex(0xE8ECF0), Hex(0xA0A8B0), 230, 340));
        c.Area(int(trainX) + 10, 300, int(trainX) + 510, 310, [](float, float) { return Hex(0x3070C0); });
        for (int i = 0; i < 8; ++i)
            RoundRect(c, trainX + 24 + float(i) * 60, 248, trainX + 64 + float(i) * 60, 282, 4, Hex(0xFFE0A0));
        Ellipse(c, trainX + 508, 320, 8, 6, Hex(0xFFFFC0));
    }
    // lamp posts and the station sign
    for (float lx : {80.0f, 560.0f}) {
        c.Area(int(lx), 250, int(lx) + 6, 380, [](float, float) { return Hex(0x2A2A30); });
        Ellipse(c, lx + 3, 248, 26, 26, Hex(0xFFE8A0, 0.2f));
        Ellipse(c, lx + 3, 248, 8, 8, Hex(0xFFF0C0));
    }
    RoundRect(c, 250, 370, 390, 410, 4, Hex(0xF0F0F0));
    c.Area(256, 400, 384, 404, [](float, float) { return Hex(0x3070C0); });
    return c;
}

Canvas Ending()
{
    Canvas c(640, 480);
    c.Area(0, 0, 640, 480, Vertical(Hex(0xF8C8A0), Hex(0x7A5AA0), 0, 480));
    Ellipse(c, 320, 330, 170, 170, [](float x, float y) {
        float d = std::hypot(x - 320, y - 330) / 170;
        return Hex(0xFFE0B0, 0.6f * (1 - d) * (1 - d));
    });
    Ellipse(c, 320, 330, 90, 90, Hex(0xFFF0D0));
    // The sea is painted after the sun, whose disc reaches y = 420, and so cuts it off at the
    // horizon, y = 340.
    std::vector<Pt> sea{{0, 480}, {0, 340}, {640, 340}, {640, 480}};
    Polygon(c, sea, Vertical(Hex(0x5A4A8A), Hex(0x2A2050), 340, 480));
    for (int i = 0; i < 12; ++i) {
        // The sun's reflection: twelve bars from y = 350 to 460 whose half-width shrinks from 80
        // to 25.
        float y = 350 + float(i) * 10, wdt = 80 - float(i) * 5;
        c.Area(int(320 - wdt), int(y), int(320 + wdt), int(y) + 3, [](float, float) { return Hex(0xFFE8C0, 0.6f); });
    }
    Lcg r{21};
    for (int i = 0; i < 30; ++i) {
        float x = r.Unit() * 640, y = r.Unit() * 300;
        Ellipse(c, x, y, 4, 2.5f, Hex(0xF8B8CC, 0.8f));
    }
    return c;
}

// ---- characters --------------------------------------------------------------------------------

enum Face { NORMAL, SMILE, SURPRISE, ANGRY };

// The colours and hair style that tell one character from another; pose and proportions are
// shared. kAoi and kRen fill it by position, so reordering the fields would silently swap their
// colours.
struct Look {
    Rgba skin, hair, hairShade, eyes, top, topShade, accent;
    bool longHair;
};

void Eyes(Canvas& c, const Look& k, Face f, float cy)
{
    for (float ex : {100.0f, 160.0f}) {
        // A smiling eye is closed: one upper arch replaces the whole eye, and the loop skips the
        // eyeball. Open eyes are layered from white to iris, pupil, highlight and lid.
        if (f == SMILE) {
            Stroke(c, Arc(ex, cy + 6, 13, 9, 200, 340), 4, Hex(0x2A1A20));
            continue;
        }
        float ry = f == SURPRISE ? 17.0f : 14.0f, rx = f == SURPRISE ? 12.0f : 11.0f;
        Ellipse(c, ex, cy, rx, ry, Hex(0xFFFFFF));
        Ellipse(c, ex, cy + 2, rx * 0.75f, ry * 0.8f, k.eyes);
        Ellipse(c, ex, cy + 4, rx * 0.35f, ry * 0.4f, Hex(0x10101A));
        Ellipse(c, ex - 4, cy - 4, 3.5f, 3.5f, Hex(0xFFFFFF));
        Stroke(c, Arc(ex, cy, rx + 1, ry + 1, 200, 340), 3.5f, Hex(0x2A1A20));
    }
    // brows
    if (f == ANGRY) {
        // The inner ends sit 10 pixels lower than the outer ones, so the brows slope down towards
        // the nose.
        Stroke(c, {{84, cy - 26}, {114, cy - 16}}, 4, k.hairShade);
        Stroke(c, {{176, cy - 26}, {146, cy - 16}}, 4, k.hairShade);
    } else {
        float lift = f == SURPRISE ? 8.0f : 0.0f;
        Stroke(c, Arc(100, cy - 18 - lift, 14, 5, 200, 340, 8), 3.5f, k.hairShade);
        Stroke(c, Arc(160, cy - 18 - lift, 14, 5, 200, 340, 8), 3.5f, k.hairShade);
    }
}

void Mouth(Canvas& c, Face f, float cy)
{
    switch (f) {
    case NORMAL: Stroke(c, Arc(130, cy - 6, 10, 5, 30, 150, 10), 3, Hex(0x8A3A3A)); break;
    case SMILE:
        // The arc is the lower half of an ellipse, and closing the polygon joins its ends with a
        // straight line, which gives an open mouth with a flat top.
        Polygon(c, Arc(130, cy - 4, 14, 12, 0, 180, 16), Hex(0xA83A48));
        Ellipse(c, 130, cy + 4, 7, 3.5f, Hex(0xF08090));
        break;
    case SURPRISE: Ellipse(c, 130, cy, 7, 9, Hex(0x8A2A38)); break;
    case ANGRY: Stroke(c, Arc(130, cy + 6, 11, 6, 200, 340, 10), 3, Hex(0x8A3A3A)); break;
    }
}

Canvas Character(const Look& k, Face f)
{
    // Every part has fixed coordinates around the centre line x = 130 and is painted from back to
    // front: long hair, head of hair, body, head, face, fringe. Moving a step changes what covers
    // what.
    Canvas c(260, 420);
    // hair behind the head
    if (k.longHair) {
        Polygon(c, {{56, 110}, {204, 110}, {226, 320}, {196, 300}, {176, 330}, {84, 330}, {64, 300}, {34, 320}},
                Vertical(k.hair, k.hairShade, 110, 330));
    }
    Ellipse(c, 130, 118, 78, 84, k.hair);
    // body: a top with shoulders, arms hanging
    Polygon(c, {{60, 218}, {200, 218}, {236, 268}, {246, 420}, {14, 420}, {24, 268}},
            Vertical(k.top, k.topShade, 218, 420));
    RoundRect(c, 116, 180, 144, 224, 8, k.skin);
    Polygon(c, {{112, 214}, {148, 214}, {130, 248}}, Mix(k.skin, Hex(0x000000), 0.12f));
    // collar and tie or ribbon
    Polygon(c, {{90, 218}, {130, 260}, {170, 218}, {156, 212}, {130, 238}, {104, 212}}, Hex(0xF4F4F8));
    Polygon(c, {{130, 250}, {116, 268}, {130, 318}, {144, 268}}, k.accent);
    Stroke(c, {{36, 288}, {30, 420}}, 2, Mix(k.topShade, Hex(0x000000), 0.3f));
    Stroke(c, {{224, 288}, {230, 420}}, 2, Mix(k.topShade, Hex(0x000000), 0.3f));
    // head
    Ellipse(c, 130, 130, 64, 72, k.skin);
    Ellipse(c, 66, 138, 10, 16, k.skin);
    Ellipse(c, 194, 138, 10, 16, k.skin);
    Eyes(c, k, f, 140);
    Mouth(c, f, 176);
    if (f == SMILE) {
        Ellipse(c, 88, 164, 12, 6, Hex(0xF07080, 0.45f));
        Ellipse(c, 172, 164, 12, 6, Hex(0xF07080, 0.45f));
    }
    Stroke(c, {{128, 150}, {126, 160}, {132, 161}}, 2, Mix(k.skin, Hex(0x000000), 0.25f));
    // fringe over the forehead
    std::vector<Pt> fringe{{58, 130}, {60, 80}, {90, 46}, {130, 36}, {170, 46}, {200, 80}, {202, 130}};
    // The outline so far runs over the top of the head from left to right. The added points must
    // come back from right to left as the jagged lower edge, or the polygon would cross itself and
    // the even-odd fill would leave holes.
    if (k.longHair) {
        fringe.insert(fringe.end(), {{190, 108}, {178, 92}, {166, 110}, {150, 88}, {132, 108}, {116, 86}, {98, 106}, {84, 92}, {70, 112}});
    } else {
        fringe.insert(fringe.end(), {{194, 100}, {176, 102}, {172, 84}, {152, 100}, {140, 80}, {122, 98}, {106, 80}, {92, 100}, {74, 96}});
    }
    Polygon(c, fringe, Vertical(k.hair, k.hairShade, 36, 130));
    Stroke(c, Arc(112, 64, 30, 12, 200, 300, 10), 4, Mix(k.hair, Hex(0xFFFFFF), 0.35f));
    if (!k.longHair) Polygon(c, {{150, 40}, {176, 14}, {170, 46}}, k.hair);   // a tuft
    return c;
}

const Look kAoi{Hex(0xFBE2D0), Hex(0x2A3A6A), Hex(0x18203A), Hex(0x3A6AC0), Hex(0x2A3A7A), Hex(0x1A2250), Hex(0xD03040), true};
const Look kRen{Hex(0xF4D6BE), Hex(0x7A4A2A), Hex(0x4A2A18), Hex(0x4A8A3A), Hex(0x3A3A40), Hex(0x222228), Hex(0xE08020), false};

// ---- interface ---------------------------------------------------------------------------------

Canvas Window()
{
    Canvas c(624, 144);
    RoundRect(c, 0, 0, 624, 144, 14, Hex(0xC0D8F8, 0.9f));
    // Inset by 3 with a radius 3 smaller, so the border keeps an even width round the corners. It
    // blends over the frame's 0.9 alpha, so the top of the inside ends at 0.78 + 0.9 * 0.22 =
    // 0.978, far less see-through than 0.78 suggests.
    RoundRect(c, 3, 3, 621, 141, 11, Vertical(Hex(0x101830, 0.78f), Hex(0x182848, 0.86f), 3, 141));
    return c;
}

Canvas NameBox()
{
    Canvas c(160, 32);
    RoundRect(c, 0, 0, 160, 32, 10, Hex(0xC0D8F8, 0.95f));
    RoundRect(c, 2, 2, 158, 30, 8, Hex(0x203468, 0.92f));
    return c;
}

// Two states one above the other: at rest and under the pointer.
Canvas Button(int w, int h, float radius)
{
    Canvas c(w, h * 2);
    for (int s = 0; s < 2; ++s) {
        // State s starts at row s * h with no gap between the two: Button(220, 40, 10) is 220 x 80
        // and its second state begins at y = 40.
        float y0 = float(s * h);
        RoundRect(c, 0, y0, float(w), y0 + float(h), radius, Hex(s ? 0xFFE8A8 : 0xB8D0F0, 0.95f));
        RoundRect(c, 2, y0 + 2, float(w) - 2, y0 + float(h) - 2, radius - 2,
                  Vertical(Hex(s ? 0x6A4A20 : 0x18284C, 0.9f), Hex(s ? 0x3A2810 : 0x0C1428, 0.9f), y0, y0 + float(h)));
    }
    return c;
}

// The click-wait mark: four cells of a small bouncing triangle.
Canvas WaitMark()
{
    Canvas c(64, 16);
    for (int i = 0; i < 4; ++i) {
        // The offset goes 0, 3, 0, -3 over the four 16-pixel cells, so it loops smoothly. The
        // triangle stays between y = 1 and 15, inside its cell.
        float x = float(i) * 16, dy = std::sin(float(i) * 3.14159f / 2) * 3;
        Polygon(c, {{x + 3, 4 + dy}, {x + 13, 4 + dy}, {x + 8, 12 + dy}}, Hex(0xFFE8A0));
    }
    return c;
}

// Mahjong tiles: the face (its mark is written by the game) and the back.
Canvas Tile(bool back)
{
    Canvas c(32, 44);
    // The darker slab reaches 4 pixels below the face painted over it, and that strip shows as the
    // tile's thickness.
    RoundRect(c, 0, 2, 32, 44, 4, Hex(back ? 0x1A5A30 : 0xC8B890));
    RoundRect(c, 0, 0, 32, 40, 4, back ? Vertical(Hex(0x3AA060), Hex(0x208040), 0, 40) : Vertical(Hex(0xFFFDF4), Hex(0xEAE2CC), 0, 40));
    return c;
}

Canvas Felt()
{
    Canvas c(640, 480);
    c.Area(0, 0, 640, 480, [](float x, float y) {
        // The distance from the centre to a corner is exactly 400, so the dark colour is reached
        // only in the corners.
        float d = std::hypot(x - 320, y - 240) / 400;
        return Mix(Hex(0x1E6A40), Hex(0x0C3020), d);
    });
    RoundRect(c, 200, 160, 440, 300, 10, Hex(0x000000, 0.18f));
    return c;
}

// One picture waiting to be written: a file name without folder or extension, its pixels, and
// whether the PNG keeps the alpha channel.
struct Job { std::string name; Canvas pic; bool alpha; };

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--movie") {
        // 4 seconds at 12 frames a second: a train crosses the evening station
        std::string dir = argv[2];
        for (int i = 0; i < 48; ++i) {
            // Each frame is drawn afresh, and Street restarts its generator with the same seed, so
            // only the train changes. It moves 26 pixels left per frame, from 700, just off the
            // right side, to -522, where its 520-pixel length has left on the other.
            Canvas f = Street(700 - float(i) * 26);
            char name[32];
            std::snprintf(name, sizeof name, "/frame_%03d.png", i);
            // The first failed write ends the run with code 1 and leaves the earlier frames in
            // place. The folder is not created here, so it must exist.
            if (!WritePng(f, dir + name, false)) return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-art OUT_DIR | demo-art --movie OUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<Job> jobs;
    jobs.push_back({"title", Title(), false});
    jobs.push_back({"room", Room(false), false});
    jobs.push_back({"room_night", Room(true), false});
    jobs.push_back({"street", Street(), false});
    jobs.push_back({"ending", Ending(), false});
    jobs.push_back({"felt", Felt(), false});
    // The order must match the Face enum, because the index is cast to Face below; otherwise files
    // would carry the wrong expression's name.
    const char* faces[] = {"normal", "smile", "surprise", "angry"};
    for (int f = 0; f < 4; ++f) {
        jobs.push_back({std::string("aoi_") + faces[f], Character(kAoi, Face(f)), true});
        jobs.push_back({std::string("ren_") + faces[f], Character(kRen, Face(f)), true});
    }
    jobs.push_back({"window", Window(), true});
    jobs.push_back({"namebox", NameBox(), true});
    jobs.push_back({"button", Button(220, 40, 10), true});
    jobs.push_back({"smallbutton", Button(56, 22, 6), true});
    jobs.push_back({"waitmark", WaitMark(), true});
    jobs.push_back({"tile", Tile(false), true});
    jobs.push_back({"tileback", Tile(true), true});
    for (const Job& j : jobs)
        if (!WritePng(j.pic, dir + "/" + j.name + ".png", j.alpha)) return 1;
    return 0;
}
