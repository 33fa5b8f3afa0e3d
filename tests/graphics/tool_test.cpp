// tool_test.cpp -- velkin-img as authors run it: every RCT and RC8 variant it makes decodes
// in the engine to the picture it was made from.
#include "helpers.h"
#include "tests/support/command.h"
#include "tests/support/files.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <png.h>
#include <unistd.h>

static std::string Tool() { return std::string(VELKIN_BINARY_DIR) + "/tools/img/velkin-img"; }

struct ImgTool : GfxTest {
    std::string dir;
    void SetUp() override
    {
        GfxTest::SetUp();
        if (access(Tool().c_str(), X_OK) != 0) GTEST_SKIP() << "velkin-img is not built";
        dir = MakeTempFolder("img");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
        GfxTest::TearDown();
    }
    std::string P(const char* name) const { return dir + "/" + name; }
    // Runs the tool; returns its exit code and fills out with stdout + stderr.
    int Run(const std::string& args, std::string* out = nullptr) const
    {
        CommandResult r = RunCommand(Tool() + " " + args + " 2>&1");
        if (out) *out = r.output;
        return r.code;
    }
    void Write(const char* name, const std::vector<uint8_t>& d) const
    {
        std::ofstream o(P(name), std::ios::binary);
        o.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    }
    std::vector<uint8_t> Read(const char* name) const
    {
        std::ifstream in(P(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    Page* DecodeEngine(const char* name) const
    {
        std::vector<uint8_t> d = Read(name);
        RctHeader h;
        if (!rct_parse_header(d.data(), d.size(), h)) return nullptr;
        return h.kind == kKindRc8 ? rc8_decode(d.data(), d.size()) : rct_decode(d.data(), d.size());
    }
};

// A photo-like picture: smooth gradients with a little texture, in r, g, b order.
static std::vector<uint8_t> Photo(int w, int h)
{
    std::vector<uint8_t> s(3 * size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &s[3 * (size_t(y) * w + x)];
            p[0] = uint8_t(x * 255 / w);
            p[1] = uint8_t(y * 255 / h);
            p[2] = uint8_t((x * y) % 7 + 100);
        }
    return s;
}

static void ExpectPicture(const Page* p, const std::vector<uint8_t>& rgb, int w, int h)
{
    ASSERT_EQ(p->width, w);
    ASSERT_EQ(p->height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[3 * (size_t(y) * w + x)];
            ASSERT_EQ(Px(p, x, y), uint32_t(s[2] | s[1] << 8 | s[0] << 16)) << x << "," << y;
        }
}

TEST_F(ImgTool, PlainRctRoundTripAndPngCompare)
{
    std::vector<uint8_t> rgb = Photo(37, 23);
    Write("in.png", EncodePng(37, 23, PNG_COLOR_TYPE_RGB, rgb));
    ASSERT_EQ(Run("encode " + P("in.png") + " " + P("out.rct")), 0);
    Page* p = DecodeEngine("out.rct");
    ASSERT_NE(p, nullptr);
    ExpectPicture(p, rgb, 37, 23);
    // decode writes a PNG with the same pixels.
    ASSERT_EQ(Run("decode " + P("out.rct") + " " + P("back.png")), 0);
    std::vector<uint8_t> back = Read("back.png");
    Page* c = nullptr;
    Page* a = nullptr;
    ASSERT_TRUE(png_decode(back.data(), back.size(), &c, &a));
    ExpectPicture(c, rgb, 37, 23);
    std::string info;
    ASSERT_EQ(Run("info " + P("out.rct"), &info), 0);
    EXPECT_NE(info.find("TC00"), std::string::npos) << info;
    EXPECT_NE(info.find("37 x 23"), std::string::npos) << info;
}

TEST_F(ImgTool, DifferenceRctAndThePureRedRule)
{
    std::vector<uint8_t> base = Photo(8, 4), pic = base;
    pic[0] = 9; pic[1] = 9; pic[2] = 9;                      // (0,0) differs
    uint8_t* red = &pic[3 * 5]; red[0] = 255; red[1] = 0; red[2] = 0;   // (5,0) genuine pure red
    Write("base.png", EncodePng(8, 4, PNG_COLOR_TYPE_RGB, base));
    Write("pic.png", EncodePng(8, 4, PNG_COLOR_TYPE_RGB, pic));
    std::string log;
    ASSERT_EQ(Run("encode " + P("pic.png") + " " + P("d.rct") + " --base " + P("base.png"), &log), 0);
    EXPECT_NE(log.find("(5, 0)"), std::string::npos) << log;   // the moved pixel is reported
    std::string info;
    Run("info " + P("d.rct"), &info);
    EXPECT_NE(info.find("TC01"), std::string::npos);
    EXPECT_NE(info.find("base: base"), std::string::npos) << info;
    // In the engine: pure red shows the base, the moved pixel stays red with green 1.
    MemFiles()["base.png"] = Read("base.png");
    MemFiles()["d.rct"] = Read("d.rct");
    Page* p = image_load_copy("d.rct");
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> want = pic;
    want[3 * 5 + 1] = 1;
    ExpectPicture(p, want, 8, 4);
    // The tool combines with a base only when the base covers the picture.
    Write("small.png", EncodePng(4, 4, PNG_COLOR_TYPE_RGB, Photo(4, 4)));
    EXPECT_EQ(Run("decode " + P("d.rct") + " " + P("o.png") + " --base " + P("small.png"), &log), 1);
    EXPECT_NE(log.find("at least as large"), std::string::npos) << log;
    // An 8-bit base is refused too (its rows hold one byte per pixel).
    ASSERT_EQ(Run("encode " + P("base.png") + " " + P("base8.rc8")), 0);
    EXPECT_EQ(Run("decode " + P("d.rct") + " " + P("o.png") + " --base " + P("base8.rc8"), &log), 1) << log;
    EXPECT_EQ(Run("decode " + P("d.rct") + " " + P("o.png") + " --base " + P("base.png"), &log), 0) << log;
}

TEST_F(ImgTool, ScrambledVariantsNeedThePassword)
{
    std::vector<uint8_t> base = Photo(6, 6), pic = base;
    pic[10] = 1;
    Write("base.png", EncodePng(6, 6, PNG_COLOR_TYPE_RGB, base));
    Write("pic.png", EncodePng(6, 6, PNG_COLOR_TYPE_RGB, pic));
    std::ofstream(P("pw.txt")) << "hunter2\n";
    ASSERT_EQ(Run("encode " + P("pic.png") + " " + P("s0.rct") + " --password-file " + P("pw.txt")), 0);
    ASSERT_EQ(Run("encode " + P("pic.png") + " " + P("s1.rct") + " --base " + P("base.png") + " --password hunter2"), 0);
    std::string info;
    Run("info " + P("s0.rct") + " --password hunter2", &info);
    EXPECT_NE(info.find("TS00"), std::string::npos);
    EXPECT_NE(info.find("password: matches"), std::string::npos) << info;
    Run("info " + P("s1.rct") + " --password nope", &info);
    EXPECT_NE(info.find("TS01"), std::string::npos);
    EXPECT_NE(info.find("does not match"), std::string::npos) << info;

    Page* blank = DecodeEngine("s0.rct");
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(Px(blank, 2, 2), 0u);
    pic_set_password_text("hunter2");
    ExpectPicture(DecodeEngine("s0.rct"), pic, 6, 6);
    MemFiles()["base.png"] = Read("base.png");
    MemFiles()["s1.rct"] = Read("s1.rct");
    ExpectPicture(image_load_copy("s1.rct"), pic, 6, 6);
    EXPECT_NE(Run("encode " + P("pic.png") + " " + P("x.rct") + " --password ''"), 0);   // no empty passwords

    // Decoding by the tool: a missing or wrong password fails and writes no picture.
    struct Dec { std::string extra; int rc; const char* says; };
    const Dec decs[] = {{"", 1, "pass --password"}, {" --password nope", 1, "does not match"}, {" --password hunter2", 0, ""}};
    for (const Dec& d : decs) {
        std::remove(P("out.png").c_str());
        std::string log;
        EXPECT_EQ(Run("decode " + P("s0.rct") + " " + P("out.png") + d.extra, &log), d.rc) << d.extra << log;
        EXPECT_EQ(access(P("out.png").c_str(), F_OK) == 0, d.rc == 0) << d.extra;
        EXPECT_NE(log.find(d.says), std::string::npos) << d.extra << log;
    }
}

TEST_F(ImgTool, Rc8FromIndexedGreyAndTrueColour)
{
    // Indexed PNG: palette and indices kept.
    std::vector<uint8_t> idx = {0, 1, 2, 1, 0, 2, 2, 2};
    std::vector<uint8_t> pal = {255, 0, 0, 0, 255, 0, 10, 20, 30};
    Write("ix.png", EncodePng(4, 2, PNG_COLOR_TYPE_PALETTE, idx, pal));
    ASSERT_EQ(Run("encode " + P("ix.png") + " " + P("ix.rc8")), 0);
    Page* p = DecodeEngine("ix.rc8");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->indexed);
    for (int i = 0; i < 8; ++i) {
        const uint8_t* e = p->palette + 4 * page_row(p, i / 4)[i % 4];
        const uint8_t* want = &pal[3 * idx[size_t(i)]];
        EXPECT_EQ(e[2], want[0]); EXPECT_EQ(e[1], want[1]); EXPECT_EQ(e[0], want[2]);
    }
    // Grey PNG: the grey values as indices over a grey ramp.
    std::vector<uint8_t> grey = {0, 50, 100, 255};
    Write("g.png", EncodePng(4, 1, PNG_COLOR_TYPE_GRAY, grey));
    ASSERT_EQ(Run("encode " + P("g.png") + " " + P("g.rc8")), 0);
    Page* g = DecodeEngine("g.rc8");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page_row(g, 0)[i], grey[size_t(i)]);
    EXPECT_EQ(g->palette[4 * 100], 100);
    // True colour with few colours: quantised without loss.
    std::vector<uint8_t> rgb(3 * 16);
    for (int i = 0; i < 16; ++i) { rgb[3 * i] = uint8_t(i % 3 * 100); rgb[3 * i + 1] = uint8_t(i % 5 * 50); rgb[3 * i + 2] = 7; }
    Write("tc.png", EncodePng(16, 1, PNG_COLOR_TYPE_RGB, rgb));
    ASSERT_EQ(Run("encode " + P("tc.png") + " " + P("tc.rc8")), 0);
    Page* q = DecodeEngine("tc.rc8");
    for (int i = 0; i < 16; ++i) {
        const uint8_t* e = q->palette + 4 * page_row(q, 0)[i];
        EXPECT_EQ(e[2], rgb[3 * i]); EXPECT_EQ(e[1], rgb[3 * i + 1]); EXPECT_EQ(e[0], rgb[3 * i + 2]);
    }
    // Decoding a grey mask gives a grey PNG back.
    ASSERT_EQ(Run("decode " + P("g.rc8") + " " + P("g2.png")), 0);
    std::vector<uint8_t> back = Read("g2.png");
    Page* c = nullptr;
    Page* a = nullptr;
    ASSERT_TRUE(png_decode(back.data(), back.size(), &c, &a));
    EXPECT_EQ(page_row(c, 0)[3 * 2], 100);
}

TEST_F(ImgTool, MaskFromTheAlphaChannel)
{
    std::vector<uint8_t> rgba = {1, 2, 3, 255, 1, 2, 3, 0, 1, 2, 3, 128};
    Write("a.png", EncodePng(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, rgba));
    ASSERT_EQ(Run("mask " + P("a.png") + " " + P("a_.rc8")), 0);
    Page* m = DecodeEngine("a_.rc8");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(page_row(m, 0)[0], 0);
    EXPECT_EQ(page_row(m, 0)[1], 255);
    EXPECT_EQ(page_row(m, 0)[2], 127);
    // And the engine pairs it with the picture as its alpha page.
    ASSERT_EQ(Run("encode " + P("a.png") + " " + P("a.rct")), 0);
    MemFiles()["a.rct"] = Read("a.rct");
    MemFiles()["a_.rc8"] = Read("a_.rc8");
    Page* p = image_load_with_mask("a", true);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->alpha_page, nullptr);
    EXPECT_EQ(page_row(p->alpha_page, 0)[1], 255);
}

TEST_F(ImgTool, UsageAndBadInput)
{
    struct Case { std::string args; int rc; };
    Write("junk.png", {1, 2, 3});
    Write("junk.rct", {1, 2, 3});
    const Case cases[] = {{"", 2}, {"frobnicate", 2}, {"encode " + P("junk.png") + " " + P("o.rct"), 1},
                          {"encode " + P("missing.png") + " " + P("o.rct"), 1}, {"decode " + P("junk.rct") + " " + P("o.png"), 1},
                          {"info " + P("junk.rct"), 1}, {"encode a.png b.txt", 1}, {"--help", 0}};
    for (const Case& c : cases) EXPECT_EQ(Run(c.args), c.rc) << c.args;
}

// decode writes what the engine makes of every kind it reads (the transparency as alpha), and
// info says what the file is.
TEST_F(ImgTool, DecodesAndDescribesEveryKindTheEngineReads)
{
    struct Case { const char* file; const char* ref; const char* says; bool alpha; };
    const Case cases[] = {
        {"lossy_alpha.webp", "lossy_alpha.rgba", "WebP, lossy", true},
        {"lossless.webp", "lossless.rgba", "WebP, lossless", false},
        {"rgba16.png", "rgba16.rgba", "PNG, 16-bit RGBA", true},
        {"palette2_trns.png", "palette2_trns.rgba", "PNG, 2-bit palette + tRNS", true},
        {"grey1.png", "grey1.rgba", "PNG, 1-bit grey", false},
        {"ycck.jpg", "ycck.rgba", "JPEG", false},
    };
    for (const Case& c : cases) {
        Write(c.file, PictureFixture(c.file));
        std::string log;
        ASSERT_EQ(Run("decode " + P(c.file) + " " + P("out.png"), &log), 0) << c.file << log;
        std::vector<uint8_t> out = Read("out.png"), ref = PictureFixture(c.ref);
        PngPixels px;
        ASSERT_TRUE(png_read_pixels(out.data(), out.size(), px)) << c.file;
        EXPECT_EQ(px.transparency, c.alpha) << c.file;
        EXPECT_EQ(px.rgba, ref) << c.file;
        std::string info;
        ASSERT_EQ(Run("info " + P(c.file), &info), 0) << c.file << info;
        EXPECT_NE(info.find(c.says), std::string::npos) << c.file << info;
        EXPECT_NE(info.find("size: 11 x 7"), std::string::npos) << c.file << info;
        EXPECT_NE(info.find(c.alpha ? "transparency: yes" : "transparency: no"), std::string::npos) << c.file << info;
    }
    // The engine goes by the extension: a WebP named .png is pointed out.
    Write("named.png", PictureFixture("lossless.webp"));
    std::string info;
    ASSERT_EQ(Run("info " + P("named.png"), &info), 0) << info;
    EXPECT_NE(info.find("needs .webp"), std::string::npos) << info;
}

TEST_F(ImgTool, RefusedPicturesWriteNothing)
{
    std::vector<uint8_t> lossy = PictureFixture("lossy_alpha.webp"), ycck = PictureFixture("ycck.jpg");
    Write("cut.webp", std::vector<uint8_t>(lossy.begin(), lossy.begin() + 80));
    Write("cut.jpg", std::vector<uint8_t>(ycck.begin(), ycck.begin() + long(ycck.size() / 2)));
    Write("animated.webp", PictureFixture("animated.webp"));
    struct Case { const char* file; const char* says; };
    const Case cases[] = {{"cut.webp", "cut short"}, {"cut.jpg", "cut short"}, {"animated.webp", "animated"}};
    for (const Case& c : cases) {
        std::remove(P("out.png").c_str());
        std::string log;
        EXPECT_EQ(Run("decode " + P(c.file) + " " + P("out.png"), &log), 1) << c.file;
        EXPECT_NE(log.find(c.says), std::string::npos) << c.file << log;
        EXPECT_NE(access(P("out.png").c_str(), F_OK), 0) << c.file;
        EXPECT_EQ(Run("info " + P(c.file), &log), 1) << c.file;
        EXPECT_NE(log.find("the engine refuses it"), std::string::npos) << c.file << log;
    }
}

// encode takes PNG of any depth as the engine reads it: 16-bit samples rounded, low-depth
// palettes kept with their indices, 16-bit alpha as the mask.
TEST_F(ImgTool, EncodesPngOfAnyDepth)
{
    const int w = 11, h = 7;
    std::vector<uint8_t> ref = PictureFixture("rgba16.rgba");
    Write("rgba16.png", PictureFixture("rgba16.png"));
    ASSERT_EQ(Run("encode " + P("rgba16.png") + " " + P("c.rct")), 0);
    Page* p = DecodeEngine("c.rct");
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < w * h; ++i)
        ASSERT_EQ(Px(p, i % w, i / w), uint32_t(ref[4 * i + 2] | ref[4 * i + 1] << 8 | ref[4 * i] << 16)) << i;
    ASSERT_EQ(Run("mask " + P("rgba16.png") + " " + P("c_.rc8")), 0);
    Page* m = DecodeEngine("c_.rc8");
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < w * h; ++i) ASSERT_EQ(page_row(m, i / w)[i % w], 255 - ref[4 * i + 3]) << i;

    std::vector<uint8_t> pal = PictureFixture("palette2.png");
    PngPixels px;
    ASSERT_TRUE(png_read_pixels(pal.data(), pal.size(), px));
    ASSERT_EQ(px.palette_size, 3);
    Write("p2.png", pal);
    ASSERT_EQ(Run("encode " + P("p2.png") + " " + P("p2.rc8")), 0);
    Page* q = DecodeEngine("p2.rc8");
    ASSERT_NE(q, nullptr);
    std::vector<uint8_t> pref = PictureFixture("palette2.rgba");
    for (int i = 0; i < w * h; ++i) {
        uint8_t index = page_row(q, i / w)[i % w];
        EXPECT_EQ(index, px.index[size_t(i)]) << i;
        EXPECT_EQ(q->palette[4 * index + 2], pref[4 * i]) << i;
        EXPECT_EQ(q->palette[4 * index], pref[4 * i + 2]) << i;
    }
}
