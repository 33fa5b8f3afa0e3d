// codec_test.cpp -- RCT / RC8 commands and their boundaries, compressor round trips,
// scrambling, PNG colour types and transparency, BMP depths, JPEG, and damaged files.
#include "helpers.h"
#include <png.h>
#include <zlib.h>
#include <cstring>
#include <random>

using Codec = GfxTest;

static std::vector<uint8_t> Bytes(std::initializer_list<int> v) { std::vector<uint8_t> o; for (int x : v) o.push_back(uint8_t(x)); return o; }

// Hand-made command streams against the pixels they must produce.
TEST_F(Codec, RctCommandBoundaries)
{
    struct Case { const char* what; int w, h; std::vector<uint8_t> block; int expectPixels; bool ok; };
    std::vector<uint8_t> lit128 = Bytes({1, 2, 3, 127, 0, 0});
    for (int i = 0; i < 128; ++i) { lit128.push_back(uint8_t(i)); lit128.push_back(0); lit128.push_back(0); }
    const Case cases[] = {
        // count bits 3 with uint16 0: 4 pixels copied from one to the left
        {"copy L+4", 5, 1, Bytes({9, 8, 7, 0x80 | 0 << 2 | 3, 0, 0}), 5, true},
        {"copy count+1", 3, 1, Bytes({9, 8, 7, 0x80 | 1}), 3, true},
        {"literal 127 + uint16 0 = 128", 129, 1, lit128, 129, true},
        {"literal c+1", 3, 1, Bytes({1, 1, 1, 1, 2, 2, 2, 3, 3, 3}), 3, true},
        {"run past the end is cut", 2, 1, Bytes({9, 8, 7, 0x80 | 2}), 2, false},
        {"block shorter than its literal", 3, 1, Bytes({1, 1, 1, 1, 2, 2}), 1, false},
        {"missing uint16", 9, 1, Bytes({1, 1, 1, 0x83}), 1, false},
        {"copy before the output", 2, 2, Bytes({1, 1, 1, 0x80 | 9 << 2}), 1, false},   // (0, -1) at pixel 1
        {"empty block", 2, 1, {}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(3 * c.w * c.h + 16, 0xEE);
        bool ok = rct_decompress(c.block.data(), c.block.size(), out.data(), c.w, c.h);
        EXPECT_EQ(ok, c.ok) << c.what;
        for (int i = 3 * c.w * c.h; i < int(out.size()); ++i) ASSERT_EQ(out[i], 0xEE) << c.what << ": wrote past the picture";
        if (c.ok) {
            if (std::string(c.what) == "copy L+4") {
                for (int i = 0; i < 5; ++i) EXPECT_EQ(out[3 * i], 9);
            }
            if (std::string(c.what) == "literal 127 + uint16 0 = 128") {
                EXPECT_EQ(out[3 * 128], 127);
            }
        } else {
            for (int i = 3 * c.expectPixels; i < 3 * c.w * c.h; ++i) EXPECT_EQ(out[i], 0) << c.what << ": undecoded rest is cleared";
        }
    }
}

TEST_F(Codec, Rc8CommandBoundaries)
{
    struct Case { const char* what; int w, h; std::vector<uint8_t> block; bool ok; int check, value; };
    const Case cases[] = {
        {"count bits 7 + uint16 0 copies 10", 11, 1, Bytes({5, 0x80 | 7, 0, 0}), true, 10, 5},
        {"count 0 copies 3", 4, 1, Bytes({6, 0x80}), true, 3, 6},
        {"(0,-1) from the row above", 2, 2, Bytes({4, 0, 7, 0x80 | 7 << 3 | 0}), false, -1, 0},   // 3 > 2 left: cut
        {"offset ahead on a narrow picture", 2, 2, Bytes({4, 0x80 | 4 << 3}), false, -1, 0},      // (3, -1) with w = 2
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.w * c.h + 8, 0xEE);
        EXPECT_EQ(rc8_decompress(c.block.data(), c.block.size(), out.data(), c.w, c.h), c.ok) << c.what;
        for (int i = c.w * c.h; i < int(out.size()); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
        if (c.check >= 0) {
            EXPECT_EQ(out[c.check], c.value) << c.what;
        }
    }
}

// Every entry of both copy-run tables, written out as (dx, dy) pairs as the format states
// them: one copy at row 4, column 4 of an 8-wide picture of distinct pixels takes the pixel dx
// to the right and |dy| rows up. A table changed in the coder and the decoder alike would
// still round-trip; files made elsewhere would not decode.
TEST_F(Codec, CopyRunTablesAsTheFormatStatesThem)
{
    struct Entry { int dx, dy; };
    std::vector<Entry> rct, rc8;
    for (int dx = -1; dx >= -6; --dx) rct.push_back({dx, 0});
    for (int dy = 1; dy <= 3; ++dy)
        for (int dx = 3; dx >= -3; --dx) rct.push_back({dx, dy});
    for (int dx = 2; dx >= -2; --dx) rct.push_back({dx, 4});
    for (int dx = -1; dx >= -4; --dx) rc8.push_back({dx, 0});
    for (int dx = 3; dx >= -3; --dx) rc8.push_back({dx, 1});
    for (int dx = 2; dx >= -2; --dx) rc8.push_back({dx, 2});
    ASSERT_EQ(rct.size(), 32u);
    ASSERT_EQ(rc8.size(), 16u);
    const int w = 8, h = 6, at = 4 * w + 4, total = w * h;
    for (int bpp : {3, 1}) {
        const std::vector<Entry>& table = bpp == 3 ? rct : rc8;
        for (size_t k = 0; k < table.size(); ++k) {
            SCOPED_TRACE(std::string(bpp == 3 ? "RCT" : "RC8") + " entry " + std::to_string(k));
            // pixel i is (i, 100, 200) for RCT and i for RC8; the copied ones are overwritten
            auto pixel = [&](int i, std::vector<uint8_t>& b) {
                b.push_back(uint8_t(i));
                if (bpp == 3) { b.push_back(100); b.push_back(200); }
            };
            int copied = bpp == 3 ? 1 : 3;
            std::vector<uint8_t> block;
            pixel(0, block);
            block.push_back(uint8_t(at - 2));   // literal of pixels 1 .. at-1
            for (int i = 1; i < at; ++i) pixel(i, block);
            block.push_back(uint8_t(bpp == 3 ? 0x80 | k << 2 : 0x80 | k << 3));   // shortest copy
            block.push_back(uint8_t(total - at - copied - 1));
            for (int i = at + copied; i < total; ++i) pixel(i, block);
            std::vector<uint8_t> out(size_t(bpp) * total);
            bool ok = bpp == 3 ? rct_decompress(block.data(), block.size(), out.data(), w, h)
                               : rc8_decompress(block.data(), block.size(), out.data(), w, h);
            ASSERT_TRUE(ok);
            EXPECT_EQ(out[size_t(bpp) * at], at + table[k].dx - w * table[k].dy);
        }
    }
}

// Pictures of different character: the compressor's output decodes to the input exactly.
TEST_F(Codec, CompressorRoundTrips)
{
    std::mt19937 rng(3);
    struct Case { const char* what; int w, h; int kind; };
    const Case cases[] = {{"noise", 37, 11, 0}, {"noise", 640, 48, 0}, {"noisy gradient", 333, 77, 4}, {"flat", 300, 300, 1}, {"stripes", 64, 40, 2},
                          {"gradient", 1, 200, 3}, {"gradient", 200, 1, 3}, {"pattern", 3, 3, 2},
                          {"long flat rows", 20000, 8, 1}};
    for (const Case& c : cases) {
        size_t n = size_t(c.w) * c.h;
        std::vector<uint8_t> px3(3 * n), px1(n);
        for (size_t i = 0; i < n; ++i) {
            int x = int(i % c.w), y = int(i / c.w);
            uint8_t v = c.kind == 0 ? uint8_t(rng()) : c.kind == 1 ? 77 : c.kind == 2 ? uint8_t((x / 3 + y) % 5 * 40)
                      : c.kind == 3 ? uint8_t(x + y) : uint8_t(x / 2 + rng() % 3);
            px1[i] = v;
            px3[3 * i] = v; px3[3 * i + 1] = uint8_t(v ^ (c.kind == 0 ? rng() : 0)); px3[3 * i + 2] = uint8_t(v / 2);
        }
        std::vector<uint8_t> b3 = rct_compress(px3.data(), c.w, c.h);
        std::vector<uint8_t> out3(3 * n);
        ASSERT_TRUE(rct_decompress(b3.data(), b3.size(), out3.data(), c.w, c.h)) << c.what;
        EXPECT_EQ(out3, px3) << c.what;
        std::vector<uint8_t> b1 = rc8_compress(px1.data(), c.w, c.h);
        std::vector<uint8_t> out1(n);
        ASSERT_TRUE(rc8_decompress(b1.data(), b1.size(), out1.data(), c.w, c.h)) << c.what << " " << c.w << "x" << c.h;
        EXPECT_EQ(out1, px1) << c.what;
        // The greedy parse decodes too, and the shortest parse is never longer.
        g_rctParse = 0;
        std::vector<uint8_t> g3 = rct_compress(px3.data(), c.w, c.h), g1 = rc8_compress(px1.data(), c.w, c.h);
        g_rctParse = 2;
        ASSERT_TRUE(rct_decompress(g3.data(), g3.size(), out3.data(), c.w, c.h)) << c.what;
        EXPECT_EQ(out3, px3) << c.what;
        ASSERT_TRUE(rc8_decompress(g1.data(), g1.size(), out1.data(), c.w, c.h)) << c.what;
        EXPECT_EQ(out1, px1) << c.what;
        EXPECT_LE(b3.size(), g3.size()) << c.what;
        EXPECT_LE(b1.size(), g1.size()) << c.what;
        // The page decoder takes the fast paths up to the picture's end.
        std::vector<uint8_t> file = RctFile(RCT_TC00, c.w, c.h, b3);
        Page* p = rct_decode(file.data(), file.size());
        ASSERT_NE(p, nullptr);
        for (int y = 0; y < c.h; ++y) ASSERT_EQ(0, std::memcmp(page_row(p, y), &px3[3 * size_t(c.w) * y], 3 * size_t(c.w))) << c.what;
        page_release(p, true);
        if (c.kind == 1) {
            EXPECT_LT(b3.size(), 3 * n / 100) << "flat pictures compress to almost nothing";
            EXPECT_LT(b1.size(), n / 100);
        }
    }
}

TEST_F(Codec, RctDecodeSpreadsRowsAndKeepsPalette)
{
    // 5 pixels wide: packed rows of 15 bytes spread to a stride of 16.
    std::vector<uint8_t> px(3 * 5 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
    std::vector<uint8_t> f = RctFile(RCT_TC00, 5, 3, rct_compress(px.data(), 5, 3));
    std::string err;
    Page* p = rct_decode(f.data(), f.size(), &err);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(err.empty()) << err;
    for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(page_row(p, y), &px[15 * y], 15)) << y;
    uint8_t pal[768];
    for (int i = 0; i < 768; ++i) pal[i] = uint8_t(255 - i % 256);
    std::vector<uint8_t> idx = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> g = Rc8File(3, 2, rc8_compress(idx.data(), 3, 2), pal);
    Page* q = rc8_decode(g.data(), g.size());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(page_row(q, 1)[2], 6);
    EXPECT_EQ(q->palette[4 * 1], pal[3]);
    EXPECT_EQ(q->palette[4 * 1 + 3], 0);
}

TEST_F(Codec, MalformedRctHeaders)
{
    std::vector<uint8_t> ok = RctFile(RCT_TC00, 2, 2, Bytes({1, 2, 3, 0x80 | 2}));
    struct Case { const char* what; std::vector<uint8_t> file; bool page; };
    std::vector<uint8_t> badMagic = ok; badMagic[3] ^= 1;
    std::vector<uint8_t> zeroW = ok; zeroW[8] = 0;
    std::vector<uint8_t> negH = ok; negH[15] = 0xFF;
    std::vector<uint8_t> huge = ok; huge[10] = 0xFF; huge[14] = 0xFF;   // width * height beyond any page
    std::vector<uint8_t> overflow = ok; for (int i = 8; i < 16; ++i) overflow[i] = 0xFF; overflow[11] = 0x7F; overflow[15] = 0x7F;
    std::vector<uint8_t> longSize = ok; longSize[18] = 0x10;            // claims more than the file holds
    std::vector<uint8_t> shortHeader(ok.begin(), ok.begin() + 12);
    std::vector<uint8_t> tooBigForData = RctFile(RCT_TC00, 30000, 2000, Bytes({1, 2, 3, 0x83, 0xFF, 0xFF}));   // 60 M pixels from 6 bytes
    std::vector<uint8_t> scrambledTooBig = RctFile(RCT_TS00, 30000, 2000, Bytes({1, 2}));
    std::vector<uint8_t> diffNoName = RctFile(RCT_TC01, 2, 2, {}, "x"); diffNoName[20] = 0xFF; diffNoName[21] = 0xFF;
    const Case cases[] = {{"bad magic", badMagic, false}, {"zero width", zeroW, false}, {"negative height", negH, false},
                          {"huge", huge, false}, {"overflowing product", overflow, false}, {"size beyond file", longSize, true},
                          {"short header", shortHeader, false}, {"base name beyond file", diffNoName, false},
                          {"more pixels than the data can make", tooBigForData, false}, {"scrambled, too big", scrambledTooBig, false}};
    for (const Case& c : cases) {
        std::string err;
        Page* p = rct_decode(c.file.data(), c.file.size(), &err);
        EXPECT_EQ(p != nullptr, c.page) << c.what;
        if (p) { EXPECT_FALSE(err.empty()) << c.what; page_release(p, true); }
    }
    // Every truncation of a valid file decodes or refuses cleanly.
    std::vector<uint8_t> px(3 * 40 * 30);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i / 3) % 40 + (i % 3) * 50);
    std::vector<uint8_t> full = RctFile(RCT_TC00, 40, 30, rct_compress(px.data(), 40, 30));
    for (size_t n = 0; n < full.size(); n += 7) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + n);
        Page* p = rct_decode(cut.data(), cut.size());
        if (p) page_release(p, true);
    }
}

TEST_F(Codec, ScrambledPicturesNeedTheirPassword)
{
    std::vector<uint8_t> px(3 * 4 * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + 1);
    std::vector<uint8_t> block = rct_compress(px.data(), 4, 4);
    block.push_back(kScrambleMarker[0]);
    block.push_back(kScrambleMarker[1]);
    uint8_t key[1024];
    pic_key_from_password("open sesame", key);
    pic_scramble(block.data(), block.size(), key);
    std::vector<uint8_t> f = RctFile(RCT_TS00, 4, 4, block);
    // Before the password: a blank page of the stated size.
    Page* blank = rct_decode(f.data(), f.size());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->width, 4);
    EXPECT_EQ(page_row(blank, 0)[0], 0);
    pic_set_password_text("wrong");
    Page* wrong = rct_decode(f.data(), f.size());
    EXPECT_EQ(page_row(wrong, 3)[11], 0);
    pic_set_password_text("open sesame");
    pic_set_password_text("");   // an empty password changes nothing
    Page* p = rct_decode(f.data(), f.size());
    for (int y = 0; y < 4; ++y) EXPECT_EQ(0, std::memcmp(page_row(p, y), &px[12 * y], 12));
    // Different passwords give different keys; the key is a fixed function of the text.
    uint8_t k2[1024], k3[1024];
    pic_key_from_password("open sesamf", k2);
    pic_key_from_password("open sesame", k3);
    EXPECT_NE(0, std::memcmp(key, k2, 1024));
    EXPECT_EQ(0, std::memcmp(key, k3, 1024));
}

// ---- PNG ----
TEST_F(Codec, PngColourTypesAndTransparency)
{
    struct Case {
        const char* what; int type; std::vector<uint8_t> samples; std::vector<uint8_t> palette, trns;
        int keyR, keyG, keyB; bool adam7;
        uint32_t px0, px1; bool alpha; int t0, t1;
    };
    const Case cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, {10, 200}, {}, {}, -1, -1, -1, false, 0x0A0A0A, 0xC8C8C8, false, 0, 0},
        {"grey key", PNG_COLOR_TYPE_GRAY, {10, 200}, {}, {}, 200, 0, 0, false, 0x0A0A0A, 0xC8C8C8, true, 0, 255},
        {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {10, 255, 200, 0}, {}, {}, -1, -1, -1, false, 0x0A0A0A, 0xC8C8C8, true, 0, 255},
        {"rgb", PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, {}, {}, -1, -1, -1, false, 0x010203, 0x040506, false, 0, 0},
        {"rgb key", PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, {}, {}, 1, 2, 3, false, 0x010203, 0x040506, true, 255, 0},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 255, 4, 5, 6, 55}, {}, {}, -1, -1, -1, false, 0x010203, 0x040506, true, 0, 200},
        {"palette", PNG_COLOR_TYPE_PALETTE, {1, 0}, {9, 8, 7, 30, 20, 10}, {}, -1, -1, -1, false, 0x1E140A, 0x090807, false, 0, 0},
        {"palette trns", PNG_COLOR_TYPE_PALETTE, {1, 0}, {9, 8, 7, 30, 20, 10}, {100}, -1, -1, -1, false, 0x1E140A, 0x090807, true, 0, 155},
        {"adam7", PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6}, {}, {}, -1, -1, -1, true, 0x010203, 0x040506, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = EncodePng(2, 1, c.type, c.samples, c.palette, c.trns, c.adam7, c.keyR, c.keyG, c.keyB);
        Page* col = nullptr;
        Page* al = nullptr;
        ASSERT_TRUE(png_decode(file.data(), file.size(), &col, &al)) << c.what;
        // Px packs blue | green << 8 | red << 16: the file's r, g, b read as 0xRRGGBB.
        EXPECT_EQ(Px(col, 0, 0), c.px0) << c.what;
        EXPECT_EQ(Px(col, 1, 0), c.px1) << c.what;
        EXPECT_EQ(al != nullptr, c.alpha) << c.what;
        if (al) {
            EXPECT_TRUE(al->indexed);
            EXPECT_EQ(page_row(al, 0)[0], c.t0) << c.what;
            EXPECT_EQ(page_row(al, 0)[1], c.t1) << c.what;
        }
    }
    // A larger interlaced picture lands every pass in place.
    std::vector<uint8_t> big(3 * 13 * 11);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 5);
    std::vector<uint8_t> f = EncodePng(13, 11, PNG_COLOR_TYPE_RGB, big, {}, {}, true);
    Page* col = nullptr;
    Page* al = nullptr;
    ASSERT_TRUE(png_decode(f.data(), f.size(), &col, &al));
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint8_t* s = &big[3 * (13 * y + x)];
            ASSERT_EQ(Px(col, x, y), uint32_t(s[2] | s[1] << 8 | s[0] << 16)) << x << "," << y;
        }
}

TEST_F(Codec, PngRejectsWhatTheEngineDoesNotRead)
{
    std::vector<uint8_t> good = EncodePng(4, 4, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(48, 9));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    std::vector<uint8_t> junk = Bytes({1, 2, 3, 4});
    for (const auto* f : {&truncated, &corrupt, &junk}) {
        Page* col = reinterpret_cast<Page*>(1);
        Page* al = nullptr;
        int pages = page_count();
        EXPECT_FALSE(png_decode(f->data(), f->size(), &col, &al));
        EXPECT_EQ(col, nullptr);
        EXPECT_EQ(page_count(), pages);   // nothing left behind
    }
}

// ---- BMP ----
TEST_F(Codec, BmpDepthsAndAlpha)
{
    std::vector<uint8_t> pal(1024, 0);
    pal[4 * 3] = 1; pal[4 * 3 + 1] = 2; pal[4 * 3 + 2] = 3;
    struct Case { const char* what; int bits; bool topDown; std::vector<uint8_t> rows; bool indexed, alpha; };
    const Case cases[] = {
        {"8 bottom-up", 8, false, {3, 0, 0, 3, 3, 3}, true, false},
        {"24 bottom-up", 24, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, false},
        {"24 top-down", 24, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, false},
        {"32 with alpha", 32, false, {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}, false, true},
        {"32 all alpha 0", 32, false, std::vector<uint8_t>(24, 0), false, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> f = EncodeBmp(3, 2, c.bits, c.rows, c.topDown, pal);
        Page* col = nullptr;
        Page* al = nullptr;
        ASSERT_TRUE(bmp_decode(f.data(), f.size(), &col, &al)) << c.what;
        EXPECT_EQ(bool(col->indexed), c.indexed) << c.what;
        EXPECT_EQ(al != nullptr, c.alpha) << c.what;
        if (c.bits == 8) { EXPECT_EQ(page_row(col, 0)[0], 3); EXPECT_EQ(col->palette[4 * 3 + 2], 3); }
        if (c.bits == 24) { EXPECT_EQ(page_row(col, 0)[0], 1); EXPECT_EQ(page_row(col, 1)[8], 9); }
        if (c.alpha) { EXPECT_EQ(page_row(al, 0)[0], 0); EXPECT_EQ(page_row(al, 0)[1], 255); EXPECT_EQ(page_row(al, 0)[2], 127); }
    }
}

TEST_F(Codec, MalformedBmps)
{
    std::vector<uint8_t> good = EncodeBmp(4, 4, 24, std::vector<uint8_t>(48, 1));
    std::vector<uint8_t> notBm = good; notBm[0] = 'X';
    std::vector<uint8_t> cut(good.begin(), good.end() - 10);
    std::vector<uint8_t> bigW = good; bigW[21] = 0x7F;
    std::vector<uint8_t> depth16 = good; depth16[28] = 16;
    std::vector<uint8_t> hugePal = EncodeBmp(2, 2, 8, std::vector<uint8_t>(4, 0)); hugePal[49] = 0xFF; hugePal[48] = 0xFF;
    std::vector<uint8_t> minH = good; minH[22] = 0; minH[23] = 0; minH[24] = 0; minH[25] = 0x80;   // INT32_MIN
    for (const auto* f : {&notBm, &cut, &bigW, &depth16, &hugePal, &minH}) {
        Page* col = nullptr;
        Page* al = nullptr;
        EXPECT_FALSE(bmp_decode(f->data(), f->size(), &col, &al));
        EXPECT_EQ(col, nullptr);
    }
}

// ---- JPEG ----
TEST_F(Codec, JpegColourAndGreyscale)
{
    std::vector<uint8_t> rgb(8 * 8 * 3);
    for (int i = 0; i < 64; ++i) { rgb[3 * i] = 200; rgb[3 * i + 1] = 100; rgb[3 * i + 2] = 50; }
    std::vector<uint8_t> f = EncodeJpeg(8, 8, 3, rgb);
    Page* p = jpeg_decode(f.data(), f.size());
    ASSERT_NE(p, nullptr);
    const uint8_t* q = page_row(p, 4) + 12;
    EXPECT_NEAR(q[2], 200, 3);   // red, stored last
    EXPECT_NEAR(q[0], 50, 3);
    std::vector<uint8_t> grey(8 * 8, 77);
    std::vector<uint8_t> g = EncodeJpeg(8, 8, 1, grey);
    Page* gp = jpeg_decode(g.data(), g.size());
    ASSERT_NE(gp, nullptr);
    EXPECT_FALSE(gp->indexed);
    EXPECT_NEAR(page_row(gp, 7)[21], 77, 2);
    EXPECT_NEAR(page_row(gp, 7)[23], 77, 2);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(jpeg_size(g.data(), g.size(), &w, &h));
    EXPECT_EQ(w, 8);
    std::vector<uint8_t> cut(f.begin(), f.begin() + 20);
    EXPECT_EQ(jpeg_decode(cut.data(), cut.size()), nullptr);
    std::vector<uint8_t> junk = Bytes({0xFF, 0xD8, 0, 0, 0});
    EXPECT_EQ(jpeg_decode(junk.data(), junk.size()), nullptr);
}

TEST_F(Codec, MagicsAreTheShiftJisText)
{
    // "六丁" in Shift-JIS, then the format tag (literals here are compiled to Shift-JIS).
    EXPECT_EQ(std::string(kRctMagic[0], 8), "六丁TC00");
    EXPECT_EQ(std::string(kRctMagic[1], 8), "六丁TC01");
    EXPECT_EQ(std::string(kRctMagic[2], 8), "六丁TS00");
    EXPECT_EQ(std::string(kRctMagic[3], 8), "六丁TS01");
    EXPECT_EQ(std::string(kRc8Magic, 8), "六丁8_00");
}

// Headers that claim far more pixels than the file could hold are refused before any
// allocation of that size.
TEST_F(Codec, OversizedHeadersAreRefusedEarly)
{
    std::vector<uint8_t> png = EncodePng(4, 4, PNG_COLOR_TYPE_RGB, std::vector<uint8_t>(48, 1));
    // IHDR width and height at bytes 16..23 (big-endian): 30000 x 2000.
    png[16] = 0; png[17] = 0; png[18] = 0x75; png[19] = 0x30;
    png[20] = 0; png[21] = 0; png[22] = 0x07; png[23] = 0xD0;
    uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    png[29] = uint8_t(crc >> 24); png[30] = uint8_t(crc >> 16); png[31] = uint8_t(crc >> 8); png[32] = uint8_t(crc);
    Page* c = nullptr;
    Page* a = nullptr;
    EXPECT_FALSE(png_decode(png.data(), png.size(), &c, &a));
    std::vector<uint8_t> rgb(8 * 8 * 3, 9);
    std::vector<uint8_t> jpg = EncodeJpeg(8, 8, 3, rgb);
    // SOF0 height and width follow its marker, length and precision.
    for (size_t i = 0; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && jpg[i + 1] == 0xC0) { jpg[i + 5] = 0x1F; jpg[i + 6] = 0x40; jpg[i + 7] = 0x1F; jpg[i + 8] = 0x40; break; }   // 8000 x 8000
    EXPECT_EQ(jpeg_decode(jpg.data(), jpg.size()), nullptr);
}

// The 12-byte (OS/2) header: 16-bit sizes and a palette of three-byte entries.
TEST_F(Codec, BmpWithCoreHeader)
{
    const int w = 2, h = 2;
    std::vector<uint8_t> f(14 + 12 + 768 + 4 * h, 0);
    f[0] = 'B'; f[1] = 'M';
    f[2] = uint8_t(f.size()); f[3] = uint8_t(f.size() >> 8);
    f[14] = 12;
    f[18] = w; f[20] = h; f[22] = 1; f[24] = 8;
    f[26 + 3 * 5] = 11; f[26 + 3 * 5 + 1] = 22; f[26 + 3 * 5 + 2] = 33;   // entry 5: blue, green, red
    size_t px = 26 + 768;
    f[px] = 5;          // bottom row, first pixel
    f[px + 4 + 1] = 5;  // top row, second pixel
    Page* col = nullptr;
    Page* al = nullptr;
    ASSERT_TRUE(bmp_decode(f.data(), f.size(), &col, &al));
    EXPECT_TRUE(col->indexed);
    EXPECT_EQ(page_row(col, 1)[0], 5);
    EXPECT_EQ(page_row(col, 0)[1], 5);
    EXPECT_EQ(col->palette[4 * 5 + 2], 33);
    EXPECT_EQ(col->palette[4 * 5 + 3], 0);
}

// Scrambling is byte i XOR key byte (i mod 1024), whatever the block's length.
TEST_F(Codec, ScrambleIsAPlainXorOverTheKeyBlock)
{
    uint8_t key[1024];
    pic_key_from_password("k", key);
    for (size_t n : {size_t(0), size_t(1), size_t(1023), size_t(1024), size_t(1025), size_t(3000)}) {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
        std::vector<uint8_t> orig = b;
        pic_scramble(b.data(), n, key);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(b[i], uint8_t(orig[i] ^ key[i % 1024])) << n << " " << i;
        pic_scramble(b.data(), n, key);
        EXPECT_EQ(b, orig);
    }
}
