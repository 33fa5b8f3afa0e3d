// helpers.cpp -- fixtures of the graphics tests (see helpers.h).
#include "helpers.h"
#include "graphics/sprite.h"
#include "vm/thread.h"
#include <cstring>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <png.h>

// Supplies the graphics tests with input files and a ready screen. A test encodes raw samples or
// reads a stored picture, puts the bytes into one static table shared by the whole program, and
// the image loaders fetch them through kMem. PNG and JPEG are written by libpng and libjpeg, while
// BMP, RCT and RC8 are laid out byte by byte. ScreenTest builds on GfxTest, whose set-up empties
// the table and installs it as the source, so that base step has to run first.
std::map<std::string, std::vector<uint8_t>>& MemFiles()
{
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

// Folds A to Z only, whatever the locale. Just the name asked for is folded, so tests must store
// their keys in lower case.
static std::string Lower(const char* s)
{
    std::string k = s;
    for (char& c : k) if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return k;
}
static bool MemExists(const char* name) { return MemFiles().count(Lower(name)) != 0; }
// Hands out a copy of the bytes; on a miss out is left untouched.
static bool MemRead(const char* name, std::vector<uint8_t>& out)
{
    auto it = MemFiles().find(Lower(name));
    if (it == MemFiles().end()) return false;
    out = it->second;
    return true;
}
static const ImageSource kMem = {MemExists, MemRead};

void UseMemFiles()
{
    MemFiles().clear();
    // The cache goes with the table, or a picture from an earlier test could be served under the
    // same name.
    image_cache_clear();
    image_set_source(&kMem);
}

static void PngWriteFn(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
static void PngFlushFn(png_structp) {}

std::vector<uint8_t> EncodePng(int w, int h, int colorType, const std::vector<uint8_t>& samples,
                               const std::vector<uint8_t>& palette, const std::vector<uint8_t>& trns, bool adam7,
                               int keyR, int keyG, int keyB, int bitDepth)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point; the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) { png_destroy_write_struct(&png, &info); return {}; }
    png_set_write_fn(png, &out, PngWriteFn, PngFlushFn);
    png_set_IHDR(png, info, w, h, bitDepth, colorType, adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> pal(palette.size() / 3);
        for (size_t i = 0; i < pal.size(); ++i) pal[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        png_set_PLTE(png, info, pal.data(), int(pal.size()));
        if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    } else if (keyR >= 0) {
        png_color_16 key = {};
        // libpng reads gray for grey pictures and red, green, blue for RGB ones, so keyR serves
        // both.
        key.gray = png_uint_16(keyR);
        key.red = png_uint_16(keyR); key.green = png_uint_16(keyG); key.blue = png_uint_16(keyB);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                 : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Rows are padded to whole bytes: 11 pixels of 2 bits are 22 bits and take 3 bytes.
    size_t rowBytes = (size_t(w) * channels * bitDepth + 7) / 8;
    std::vector<png_bytep> rows(h);
    // Samples are passed on unchanged, so 16-bit ones must already be high byte first.
    for (int y = 0; y < h; ++y) rows[y] = const_cast<uint8_t*>(samples.data()) + y * rowBytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeJpeg(int w, int h, int components, const std::vector<uint8_t>& samples, int stored, bool adobe)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory itself, and this function has to
    // free it.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so it must be set before this call.
    jpeg_set_defaults(&c);
    if (components == 4) {
        jpeg_set_colorspace(&c, J_COLOR_SPACE(stored));
        // Must follow jpeg_set_colorspace, which turns the marker on for both four-component
        // spaces.
        c.write_Adobe_marker = adobe ? TRUE : FALSE;
    }
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) + size_t(c.next_scanline) * w * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The pointer and size are final only after jpeg_finish_compress.
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i)); }
static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { v[at] = uint8_t(x); v[at + 1] = uint8_t(x >> 8); }

std::vector<uint8_t> EncodeBmp(int w, int h, int bits, const std::vector<uint8_t>& rows, bool topDown,
                               const std::vector<uint8_t>& palette)
{
    size_t bpp = size_t(bits / 8);
    // BMP rows are padded to multiples of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    size_t stride = bits == 32 ? 4 * size_t(w) : (bpp * w + 3) / 4 * 4;
    size_t pal = bits == 8 ? 1024 : 0;
    size_t off = 54 + pal;
    std::vector<uint8_t> f(off + stride * h, 0);
    f[0] = 'B'; f[1] = 'M';
    Put32(f, 2, uint32_t(f.size()));
    Put32(f, 10, uint32_t(off));
    Put32(f, 14, 40);
    Put32(f, 18, uint32_t(w));
    // A negative height marks a BMP whose rows run from top to bottom.
    Put32(f, 22, uint32_t(topDown ? -h : h));
    Put16(f, 26, 1);
    Put16(f, 28, uint16_t(bits));
    if (bits == 8) {
        Put32(f, 46, 256);
        for (size_t i = 0; i < 1024 && i < palette.size(); ++i) f[54 + i] = palette[i];
    }
    for (int y = 0; y < h; ++y) {
        // Bottom-up files start with the last row: with h = 3, row 0 is written to place 2.
        int fy = topDown ? y : h - 1 - y;
        std::memcpy(&f[off + stride * fy], &rows[bpp * w * y], bpp * w);
    }
    return f;
}

std::vector<uint8_t> RctFile(int kind, int w, int h, const std::vector<uint8_t>& block, const std::string& base)
{
    std::vector<uint8_t> f(20, 0);
    std::memcpy(f.data(), kRctMagic[kind - RCT_TC00], 8);
    Put32(f, 8, uint32_t(w));
    Put32(f, 12, uint32_t(h));
    Put32(f, 16, uint32_t(block.size()));
    if (kind == RCT_TC01 || kind == RCT_TS01) {
        f.resize(22);
        // The stored length counts the closing zero, so a base name of 2 characters gives 3.
        Put16(f, 20, uint16_t(base.size() + 1));
        f.insert(f.end(), base.begin(), base.end());
        f.push_back(0);
    }
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

std::vector<uint8_t> Rc8File(int w, int h, const std::vector<uint8_t>& block, const uint8_t* paletteBgr)
{
    // 20 header bytes plus 256 palette entries of 3 bytes make 788.
    std::vector<uint8_t> f(788, 0);
    std::memcpy(f.data(), kRc8Magic, 8);
    Put32(f, 8, uint32_t(w));
    Put32(f, 12, uint32_t(h));
    Put32(f, 16, uint32_t(block.size()));
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) f[20 + 3 * i + c] = paletteBgr ? paletteBgr[3 * i + c] : uint8_t(i);
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

#include "platform/platform.h"
std::string GfxTest::LastError() { return g_lastScriptError; }

std::vector<uint8_t> PictureFixture(const std::string& name)
{
    std::ifstream in(std::string(VELKIN_SOURCE_DIR) + "/tests/graphics/pictures/" + name, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers check for that.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void ScreenTest::SetUp()
{
    GfxTest::SetUp();
    thread_ = NewScriptThread(0);
    MakeCurrent(thread_);
    gfx_set_test_clock(&now_);
    screen_ = page_create(640, 480, PAGE_24, true, true);
    gfx_set_main_screen(screen_);
    gfx_frame_step();
    gfx_paint(false);
    // Drops the counts of the first paint, so a test sees only its own.
    gfx_reset_paint_stats();
}

void ScreenTest::TearDown()
{
    graphics_release_sprites_and_screens();
    gfx_detach_front_buffer();
    // The clock points into this test object and must be let go before the object dies.
    gfx_set_test_clock(nullptr);
    g_updateSuspend = 0;
    ReleaseThread(thread_);
    MakeCurrent(nullptr);
    GfxTest::TearDown();
}
