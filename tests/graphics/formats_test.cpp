// formats_test.cpp -- every picture an author has: PNG of every depth and colour type, CMYK and
// YCCK JPEG, lossy and lossless WebP, each against a reference decoding made by another
// decoder (tests/graphics/pictures/make.py), and damaged files of each kind.
#include "graphics/script.h"
#include "helpers.h"
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

using Formats = GfxTest;

// The length test runs first because s.size() - n is unsigned: for a name shorter than the tail it
// would wrap, and compare throws when its start lies past the end. The match is case-sensitive.
static bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The engine's decoder for the file's kind: colour page and transparency page.
static bool DecodeKind(const std::string& name, const std::vector<uint8_t>& d, Page** c, Page** a)
{
    *c = *a = nullptr;
    if (EndsWith(name, ".png")) return png_decode(d.data(), d.size(), c, a);
    if (EndsWith(name, ".webp")) return webp_decode(d.data(), d.size(), c, a);
    *c = jpeg_decode(d.data(), d.size());
    // Names that end in neither .png nor .webp land here. JPEG has no transparency, so *a keeps
    // the null set on entry, and failure shows as a null page instead of a false result.
    return *c != nullptr;
}

// Restores the IHDR checksum after a test changed its fields.
static void FixIhdrCrc(std::vector<uint8_t>& png)
{
    // A PNG checksum covers the chunk type and data but not the length. After 8 signature bytes
    // and 4 length bytes the type starts at 12; 4 type bytes and 13 IHDR data bytes make 17, and
    // the checksum follows at 29, high byte first.
    uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    png[29] = uint8_t(crc >> 24); png[30] = uint8_t(crc >> 16); png[31] = uint8_t(crc >> 8); png[32] = uint8_t(crc);
}

static void Put16BE(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x >> 8)); v.push_back(uint8_t(x)); }

// Decodes each fixture and compares it pixel by pixel with a raw R, G, B, A file of the same base
// name. The width of 11 is deliberate ground for low depths: at 1, 2 or 4 bits a row takes 11, 22
// or 44 bits and so ends inside a byte.
TEST_F(Formats, EveryKindMatchesTheReferenceDecoding)
{
    struct Case { const char* file; bool transparency; };
    const Case cases[] = {
        {"grey1.png", false}, {"grey2.png", false}, {"grey4.png", false}, {"grey8.png", false}, {"grey16.png", false},
        {"grey1_key.png", true}, {"grey2_key.png", true}, {"grey4_key.png", true}, {"grey8_key.png", true},
        {"grey16_key.png", true}, {"grey1_adam7.png", false}, {"grey16_adam7.png", false},
        {"greyalpha8.png", true}, {"greyalpha16.png", true},
        {"rgb8.png", false}, {"rgb16.png", false}, {"rgb8_key.png", true}, {"rgb16_key.png", true},
        {"rgba8.png", true}, {"rgba16.png", true}, {"rgba16_adam7.png", true},
        {"palette1.png", false}, {"palette2.png", false}, {"palette4.png", false}, {"palette8.png", false},
        {"palette1_trns.png", true}, {"palette2_trns.png", true}, {"palette4_trns.png", true},
        {"palette8_trns.png", true}, {"palette2_trns_adam7.png", true},
        {"ycck.jpg", false},
        {"lossy.webp", false}, {"lossy_alpha.webp", true}, {"lossless.webp", false}, {"lossless_alpha.webp", true},
    };
    const int w = 11, h = 7;
    for (const Case& c : cases) {
        // Cuts the ending, 5 characters for .webp and 4 for the others, so rgba8.png is checked
        // against rgba8.rgba.
        std::string base = std::string(c.file).substr(0, std::strlen(c.file) - (EndsWith(c.file, ".webp") ? 5 : 4));
        std::vector<uint8_t> file = PictureFixture(c.file), ref = PictureFixture(base + ".rgba");
        ASSERT_FALSE(file.empty()) << c.file;
        // 4 x 11 x 7 is 308 bytes. A missing reference reads as an empty vector and stops here,
        // before the loop below indexes into it.
        ASSERT_EQ(ref.size(), size_t(4 * w * h)) << c.file;
        Page* col = nullptr;
        Page* al = nullptr;
        ASSERT_TRUE(DecodeKind(c.file, file, &col, &al)) << c.file;
        ASSERT_EQ(col->width, w) << c.file;
        ASSERT_EQ(col->height, h) << c.file;
        EXPECT_FALSE(col->indexed) << c.file;
        // The transparency page must exist exactly when the file carries transparency; an opaque
        // picture has to give null, not a page of zeros.
        EXPECT_EQ(al != nullptr, c.transparency) << c.file;
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* r = &ref[4 * (size_t(y) * w + x)];
                const uint8_t* q = page_row(col, y) + 3 * x;
                // The transparency page holds the inverse of alpha: 0 is opaque and 255 is clear.
                // Without a page the pixel counts as alpha 255.
                int alpha = al ? 255 - page_row(al, y)[x] : 255;
                // Pages store blue, green, red while the reference stores red, green, blue, alpha,
                // hence the crossed indices.
                if (q[2] != r[0] || q[1] != r[1] || q[0] != r[2] || alpha != r[3]) {
                    // Only the first three wrong pixels of a file are printed, so a broken decoder
                    // does not flood the log with up to 77 lines per picture.
                    if (wrong++ < 3)
                        ADD_FAILURE() << c.file << " (" << x << ", " << y << "): " << int(q[2]) << " " << int(q[1]) << " "
                                      << int(q[0]) << " " << alpha << ", reference " << int(r[0]) << " " << int(r[1]) << " "
                                      << int(r[2]) << " " << int(r[3]);
                }
            }
        page_release(col, true);
        page_release(al, true);
    }
}

// 16-bit samples round to the nearest 8-bit value; dropping the low byte differs at 0x00FF,
// 0x10F0 and 0x807F. Alpha rounds the same way.
TEST_F(Formats, SixteenBitSamplesRoundToTheNearest)
{
    struct Case { uint16_t v; int want; };
    // The wanted value is v / 257 rounded: 0x0080 is 128 / 257 = 0.498 and gives 0, 0x0081 is
    // 0.502 and gives 1. 0x7F80 and 0x0080 also catch the shortcut (v + 128) >> 8, which would
    // give 128 and 1 instead of 127 and 0.
    const Case cases[] = {{0x0000, 0}, {0x00FF, 1}, {0x7FFF, 127}, {0x8080, 128}, {0xFFF3, 255},
                          {0x10F0, 17}, {0x807F, 128}, {0x7F80, 127}, {0xFFFF, 255}, {0x0080, 0}, {0x0081, 1}};
    // Each case becomes one pixel of a picture n wide and one row high, so the pixel index below
    // is also the case index.
    const int n = int(sizeof cases / sizeof cases[0]);
    std::vector<uint8_t> grey, greyAlpha;
    for (const Case& c : cases) {
        Put16BE(grey, c.v);
        // The grey sample stays fixed while alpha takes the case's value, so a fault in alpha
        // rounding cannot hide behind the colour.
        Put16BE(greyAlpha, 0x1234);
        Put16BE(greyAlpha, c.v);
    }
    std::vector<uint8_t> g = EncodePng(n, 1, PNG_COLOR_TYPE_GRAY, grey, {}, {}, false, -1, -1, -1, 16);
    std::vector<uint8_t> ga = EncodePng(n, 1, PNG_COLOR_TYPE_GRAY_ALPHA, greyAlpha, {}, {}, false, -1, -1, -1, 16);
    Page* c1 = nullptr;
    Page* a1 = nullptr;
    Page* c2 = nullptr;
    Page* a2 = nullptr;
    ASSERT_TRUE(png_decode(g.data(), g.size(), &c1, &a1));
    ASSERT_TRUE(png_decode(ga.data(), ga.size(), &c2, &a2));
    // Plain grey without a colour key has no transparency, so the decoder must leave this null.
    EXPECT_EQ(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    for (int i = 0; i < n; ++i) {
        const uint8_t* q = page_row(c1, 0) + 3 * i;
        EXPECT_EQ(q[0], cases[i].want) << std::hex << cases[i].v;
        EXPECT_EQ(q[2], cases[i].want) << std::hex << cases[i].v;
        EXPECT_EQ(page_row(a2, 0)[i], 255 - cases[i].want) << "alpha " << std::hex << cases[i].v;
        EXPECT_EQ(page_row(c2, 0)[3 * i], 18) << i;   // 0x1234 -> 18
    }
}

// A colour key is compared with the samples at the file's depth: a 16-bit pixel that differs
// from the key only in a low byte stays opaque although both round to the same 8-bit colour,
// and a 2-bit key matches its own sample only.
TEST_F(Formats, ColourKeysCompareSamplesAtTheFilesDepth)
{
    // The samples are 16-bit values at depth 16 and already packed row bytes at lower depths. t
    // lists the expected transparency page, where 255 marks a pixel that matched the key.
    struct Case { const char* what; int type, depth, w; std::vector<uint16_t> samples; int key[3]; std::vector<int> t; };
    // 0x1234 and 0x1235 both round to 18, yet only the first matches the key. The byte 0x1B is 00
    // 01 10 11, so key 2 hits the third pixel; 0xA5 is 1010 0101, so key 0 clears the pixels whose
    // bit is 0.
    const Case cases[] = {
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, 3, {0x1234, 0x5678, 0x9ABC, 0x1235, 0x5678, 0x9ABC, 0, 0, 0},
         {0x1234, 0x5678, 0x9ABC}, {255, 0, 0}},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, 3, {0x1234, 0x1235, 0x1233}, {0x1234, 0, 0}, {255, 0, 0}},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, 4, {0x1B}, {2, 0, 0}, {0, 0, 255, 0}},   // samples 0 1 2 3
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, 8, {0xA5}, {0, 0, 0}, {0, 255, 0, 255, 255, 0, 255, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> raw;
        for (uint16_t v : c.samples) {
            if (c.depth == 16) Put16BE(raw, v);
            else raw.push_back(uint8_t(v));
        }
        // For the grey cases only key[0] counts, since EncodePng takes the grey key from its red
        // argument.
        std::vector<uint8_t> f = EncodePng(c.w, 1, c.type, raw, {}, {}, false, c.key[0], c.key[1], c.key[2], c.depth);
        Page* col = nullptr;
        Page* al = nullptr;
        ASSERT_TRUE(png_decode(f.data(), f.size(), &col, &al)) << c.what;
        ASSERT_NE(al, nullptr) << c.what;
        for (int x = 0; x < c.w; ++x) EXPECT_EQ(page_row(al, 0)[x], c.t[size_t(x)]) << c.what << " " << x;
        if (c.depth == 16) {
            // Proves the premise of the 16-bit cases: pixels 0 and 1 have the same 8-bit colour,
            // so only a comparison at full depth can tell them apart.
            EXPECT_EQ(Px(col, 0, 0), Px(col, 1, 0)) << c.what << ": the two round alike";
        }
        if (c.depth == 2) {
            // Two-bit samples are spread over the full range in steps of 255 / 3 = 85, giving 0,
            // 85, 170 and 255.
            for (int x = 0; x < 4; ++x) EXPECT_EQ(page_row(col, 0)[3 * x], x * 85) << x;
        }
        page_release(col, true);
        page_release(al, true);
    }
}

// Each damaged file must fail through both PNG entry points, give a reason, clear the output
// pointers and leave the page count as it was. The last part checks what a script sees for such a
// file.
TEST_F(Formats, DamagedPngsOfEveryDepthAreRefused)
{
    std::vector<uint8_t> s16(4 * 4 * 8, 0x55);
    std::vector<uint8_t> rgba16 = EncodePng(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, s16, {}, {}, false, -1, -1, -1, 16);
    auto withSize = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> f = rgba16;
        // IHDR holds the width at offset 16 and the height at 20, high byte first, so i = 0 takes
        // the top 8 bits.
        for (int i = 0; i < 4; ++i) { f[16 + i] = uint8_t(w >> (24 - 8 * i)); f[20 + i] = uint8_t(h >> (24 - 8 * i)); }
        // With a matching checksum the header is well formed, so the refusal has to come from the
        // claimed size or the lack of data behind it.
        FixIhdrCrc(f);
        return f;
    };
    // Palette indices past the palette: 3 entries, a 2-bit pixel of 3 and an 8-bit one of 200.
    std::vector<uint8_t> pal = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The byte 0x1B unpacks to the indices 0, 1, 2 and 3, and the palette ends at 2.
    std::vector<uint8_t> past2 = EncodePng(4, 1, PNG_COLOR_TYPE_PALETTE, {0x1B}, pal, {}, false, -1, -1, -1, 2);
    std::vector<uint8_t> past8 = EncodePng(2, 1, PNG_COLOR_TYPE_PALETTE, {1, 200}, pal, {7});
    // The closing IEND chunk is 12 bytes long, so dropping 20 also takes the image data chunk's
    // checksum and the last 4 bytes of its compressed stream.
    std::vector<uint8_t> cut16(rgba16.begin(), rgba16.begin() + long(rgba16.size() - 20));
    struct Case { const char* what; std::vector<uint8_t> file; };
    // 32768 x 16384 x 8 is exactly 2^32, which becomes 0 in 32-bit arithmetic and would slip under
    // a size limit; 8192 x 8192 x 8 is 512 MiB and does fit, so it tests the claim against the
    // data present.
    const Case cases[] = {
        {"16-bit RGBA claiming 8192 x 8192 from a few bytes", withSize(8192, 8192)},
        {"16-bit RGBA of 32768 x 16384 (8 bytes a pixel overflow 32 bits)", withSize(32768, 16384)},
        {"16-bit RGBA of 65536 x 1", withSize(65536, 1)},
        {"2-bit palette index past the palette", past2},
        {"8-bit palette index past the palette", past8},
        {"16-bit picture cut short", cut16},
    };
    for (const Case& c : cases) {
        int pages = page_count();
        // The pointers start as a non-null dummy, so the null checks below prove that the decoder
        // itself clears them on failure.
        Page* col = reinterpret_cast<Page*>(1);
        Page* al = reinterpret_cast<Page*>(1);
        std::string why;
        EXPECT_FALSE(png_decode(c.file.data(), c.file.size(), &col, &al, &why)) << c.what;
        EXPECT_EQ(col, nullptr) << c.what;
        EXPECT_EQ(al, nullptr) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // A page created before the damage was noticed must have been released again.
        EXPECT_EQ(page_count(), pages) << c.what;
        PngPixels px;
        EXPECT_FALSE(png_read_pixels(c.file.data(), c.file.size(), px)) << c.what;
        EXPECT_TRUE(px.rgba.empty()) << c.what;
    }
    // Through page_create_file: the report and a 1 x 1 page.
    MemFiles()["past.png"] = past8;
    // The script call still returns a valid handle for an unreadable file, so a script always has
    // a page to work with here; the failure shows only in the error text and the 1 x 1 size.
    Page* p = page_find(uint32_t(sc_page_create_file("past", true)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 1);
    EXPECT_EQ(LastError(), "page_create_file : ファイル[past.png]が読み込めません");
}

// Adobe files store inverted values (255 - c); without the marker they are stored as they
// are. Each case is one flat colour: r = (255 - C)(255 - K) / 255 of the true ink values.
TEST_F(Formats, CmykAndYcckJpegsBecomeRgb)
{
    struct Case { const char* what; uint8_t stored[4]; J_COLOR_SPACE space; bool adobe; int r, g, b; };
    // For the first case red is 255 x 200 / 255 = 200, green is 128 x 200 / 255 = 100 and blue is
    // 0. The plain case stores the true inks and must reach the same colour.
    const Case cases[] = {
        // Inks C 0, M 127, Y 255, K 55: stored inverted as 255, 128, 0, 200.
        {"Adobe CMYK", {255, 128, 0, 200}, JCS_CMYK, true, 200, 100, 0},
        {"Adobe YCCK", {255, 128, 0, 200}, JCS_YCCK, true, 200, 100, 0},
        {"plain CMYK without the Adobe marker", {0, 127, 255, 55}, JCS_CMYK, false, 200, 100, 0},
        {"Adobe CMYK, no black", {30, 200, 255, 255}, JCS_CMYK, true, 30, 200, 255},
        {"Adobe CMYK, full black", {255, 255, 255, 0}, JCS_CMYK, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> flat(4 * 16 * 16);
        for (size_t i = 0; i < flat.size(); ++i) flat[i] = c.stored[i % 4];
        std::vector<uint8_t> f = EncodeJpeg(16, 16, 4, flat, c.space, c.adobe);
        std::string why;
        Page* p = jpeg_decode(f.data(), f.size(), &why);
        ASSERT_NE(p, nullptr) << c.what << ": " << why;
        EXPECT_FALSE(p->indexed);
        // The points lie on both sides of the 8-pixel block border and at the picture's edges; a
        // flat colour must come out the same at each.
        for (int y : {0, 7, 15})
            for (int x : {0, 9, 15}) {
                const uint8_t* q = page_row(p, y) + 3 * x;
                // JPEG rounds in its transform and colour conversion even at quality 100, so a
                // difference of 2 is allowed.
                EXPECT_NEAR(q[2], c.r, 2) << c.what;
                EXPECT_NEAR(q[1], c.g, 2) << c.what;
                EXPECT_NEAR(q[0], c.b, 2) << c.what;
            }
        int32_t w = 0, h = 0;
        EXPECT_TRUE(jpeg_size(f.data(), f.size(), &w, &h)) << c.what;
        EXPECT_EQ(w, 16);
        page_release(p, true);
    }
}

// A file cut anywhere inside the picture data is refused (libjpeg would fill the rest with
// grey); one that lacks only its end marker still loads.
TEST_F(Formats, CutShortJpegsAreRefused)
{
    std::vector<uint8_t> ycck = PictureFixture("ycck.jpg");
    std::vector<uint8_t> rgb(3 * 40 * 24);
    // A row is 120 bytes, so i / 120 shifts the pattern by one on each row. The varied samples
    // leave plenty of compressed data to cut through.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 120);
    std::vector<uint8_t> plain = EncodeJpeg(40, 24, 3, rgb);
    for (const std::vector<uint8_t>* f : {&ycck, &plain}) {
        // An empty or tiny fixture would make the loop below run few rounds or none and pass
        // without testing anything.
        ASSERT_GT(f->size(), 200u);
        // Starts with an empty input and cuts at every third byte, stopping at least 16 bytes
        // before the end; the end marker alone is handled after the loop.
        for (size_t n = 0; n + 16 < f->size(); n += 3) {
            std::vector<uint8_t> cut(f->begin(), f->begin() + long(n));
            std::string why;
            Page* p = jpeg_decode(cut.data(), cut.size(), &why);
            EXPECT_EQ(p, nullptr) << n << " of " << f->size();
            if (p) page_release(p, true);
        }
        std::vector<uint8_t> noEnd(f->begin(), f->end() - 2);   // without FF D9
        Page* p = jpeg_decode(noEnd.data(), noEnd.size());
        EXPECT_NE(p, nullptr);
        page_release(p, true);
    }
    MemFiles()["half.jpg"].assign(ycck.begin(), ycck.begin() + long(ycck.size() / 2));
    Page* p = page_find(uint32_t(sc_page_create_file("half", true)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 1);
    EXPECT_EQ(LastError(), "page_create_file : ファイル[half.jpg]が読み込めません");
}

TEST_F(Formats, DamagedWebpsAreRefused)
{
    std::vector<uint8_t> lossless = PictureFixture("lossless_alpha.webp"), lossy = PictureFixture("lossy_alpha.webp");
    // The byte offsets patched below hold only when the first chunk is of this type. The RIFF
    // header takes 12 bytes, the chunk name 4 and its size 4, so the payload begins at 20.
    ASSERT_EQ(std::string(lossless.begin() + 12, lossless.begin() + 16), "VP8L");
    ASSERT_EQ(std::string(lossy.begin() + 12, lossy.begin() + 16), "VP8X");
    // VP8L: 14 bits of width - 1 and of height - 1 after the signature byte: 16384 x 16384.
    std::vector<uint8_t> huge = lossless;
    uint32_t bits = uint32_t(huge[21]) | uint32_t(huge[22]) << 8 | uint32_t(huge[23]) << 16 | uint32_t(huge[24]) << 24;
    // The top four bits, the alpha flag and the version, are kept. Both size fields become 0x3FFF,
    // and 16383 + 1 is 16384.
    bits = (bits & 0xF0000000u) | 0x3FFFu | 0x3FFFu << 14;
    for (int i = 0; i < 4; ++i) huge[21 + i] = uint8_t(bits >> (8 * i));
    // VP8X: a canvas of 2^24 x 2^24 over the 11 x 7 picture.
    std::vector<uint8_t> canvas = lossy;
    // VP8X stores canvas width - 1 at 24 and height - 1 at 27, three bytes each, so 0xFFFFFF means
    // 2^24.
    for (int i = 24; i < 30; ++i) canvas[i] = 0xFF;
    struct Case { const char* what; std::vector<uint8_t> file; const char* reason; };
    const Case cases[] = {
        {"lossless header of 16384 x 16384", huge, "too large"},
        {"canvas beyond any page", canvas, ""},
        {"animation", PictureFixture("animated.webp"), "animated"},
        {"RIFF without WEBP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, ""},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        int pages = page_count();
        Page* col = reinterpret_cast<Page*>(1);
        Page* al = reinterpret_cast<Page*>(1);
        std::string why;
        EXPECT_FALSE(webp_decode(c.file.data(), c.file.size(), &col, &al, &why)) << c.what;
        EXPECT_EQ(col, nullptr) << c.what;
        EXPECT_EQ(al, nullptr) << c.what;
        // An empty reason is found at position 0 of any text, so those cases do not check the
        // wording.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(page_count(), pages) << c.what;
    }
    // Every cut of both kinds is refused, and nothing is left behind.
    for (const std::vector<uint8_t>* f : {&lossless, &lossy}) {
        int pages = page_count();
        for (size_t n = 0; n < f->size(); ++n) {
            std::vector<uint8_t> cut(f->begin(), f->begin() + long(n));
            Page* col = nullptr;
            Page* al = nullptr;
            EXPECT_FALSE(webp_decode(cut.data(), cut.size(), &col, &al)) << n << " of " << f->size();
        }
        EXPECT_EQ(page_count(), pages);
    }
    // The RIFF header and the VP8X chunk end at byte 30, so this cut keeps the canvas size
    // readable and loses picture data. The fixture must be at least 60 bytes long.
    MemFiles()["broken.webp"].assign(lossy.begin(), lossy.begin() + 60);
    Page* p = page_find(uint32_t(sc_page_create_file("broken", true)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->width, 1);
    EXPECT_EQ(LastError(), "page_create_file : ファイル[broken.webp]が読み込めません");
}

// WebP is the sixth kind of the name search, after the other five; its alpha channel makes
// the mask name exist, as for PNG.
TEST_F(Formats, WebpInTheNameSearchAndAsMask)
{
    std::vector<uint8_t> withAlpha = PictureFixture("lossless_alpha.webp"), ref = PictureFixture("lossless_alpha.rgba");
    MemFiles()["room.webp"] = withAlpha;
    MemFiles()["flat.webp"] = PictureFixture("lossy.webp");
    std::string file;
    // The folder and the ending asked for do not bind the search: the table has no room.png, and
    // room.webp is found instead.
    ASSERT_TRUE(image_find("bg\\room.png", file));
    EXPECT_EQ(file, "room.webp");
    // A trailing underscore asks for the mask. The name returned is made up from the picture's
    // own, as the table holds no room_.webp.
    ASSERT_TRUE(image_find("room_", file));
    EXPECT_EQ(file, "room_.webp");
    EXPECT_FALSE(image_find("flat_", file));
    EXPECT_TRUE(image_is_true_colour("flat.webp"));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(image_size("room.webp", &w, &h));
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 7);
    Page* p = page_find(uint32_t(sc_page_create_file("room", true)));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->alpha_page, nullptr);
    EXPECT_TRUE(p->alpha_page->indexed);
    for (int x = 0; x < 11; ++x) EXPECT_EQ(page_row(p->alpha_page, 3)[x], 255 - ref[4 * (3 * 11 + x) + 3]) << x;
    // Pixel (4, 2) is number 2 x 11 + 4 = 26 in the reference. Px puts blue in the low byte, so
    // the reference's third byte comes first.
    EXPECT_EQ(Px(p, 4, 2), uint32_t(ref[4 * 26 + 2] | ref[4 * 26 + 1] << 8 | ref[4 * 26] << 16));
    // Any of the Part's five kinds comes first.
    for (const char* other : {"room.png", "room.bmp", "room.jpg", "room.rct", "room.rc8"}) {
        // Clears the cache so that nothing kept from an earlier round can answer for the changed
        // table.
        image_cache_clear();
        // One byte is no valid picture, but the search goes by name and never needs to decode it.
        MemFiles()[other] = {1};
        ASSERT_TRUE(image_find("room", file));
        EXPECT_EQ(file, other);
        // Removed again so that the next ending competes with room.webp alone.
        MemFiles().erase(other);
    }
}
