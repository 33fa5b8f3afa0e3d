// codecs.cpp -- PNG (libpng), BMP (our own reader) and JPEG (libjpeg) decoders over memory
// buffers. Each checks sizes before it allocates and never reads past its buffer.
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

bool g_pngErrorBox = true;

static bool SaneSize(int64_t w, int64_t h)
{
    return w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide && w * h <= kMaxPagePixels;
}

// ---- PNG -------------------------------------------------------------------------------
// libpng reports failures through its error callback, which throws one of these; the
// decoder catches it around the decode (the one exception the engine uses).
enum TPngResult { PNG_OK = 0, PNG_ERR_LIBRARY, PNG_ERR_FORMAT, PNG_ERR_SIZE };

struct PngReader { const uint8_t* data; size_t size, pos; };

static void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    PngReader* r = static_cast<PngReader*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) throw PNG_ERR_FORMAT;
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
}
static void PngError(png_structp, png_const_charp) { throw PNG_ERR_LIBRARY; }
static void PngWarning(png_structp, png_const_charp) {}

static void PngErrorBox()
{
    if (g_pngErrorBox) plat_message_box("PNG エラー", "PNG エラー", PLAT_BOX_OK, PLAT_ICON_ERROR);
}

bool png_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha)
{
    *colour = *alpha = nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) { PngErrorBox(); return false; }
    png_infop info = png_create_info_struct(png);
    if (!info) { png_destroy_read_struct(&png, nullptr, nullptr); PngErrorBox(); return false; }
    PngReader reader = {data, size, 0};
    std::vector<uint8_t> buf;
    std::vector<png_bytep> rows;
    Page* cp = nullptr;
    Page* ap = nullptr;
    try {
        png_set_read_fn(png, &reader, PngRead);
        png_set_user_limits(png, kMaxPageSide, kMaxPageSide);
        png_read_info(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
        int interlace = png_get_interlace_type(png, info);
        if (!SaneSize(w, h)) throw PNG_ERR_SIZE;
        if (depth != 8) throw PNG_ERR_FORMAT;
        int bpp;
        switch (type) {
        case PNG_COLOR_TYPE_PALETTE: bpp = 1; break;
        case PNG_COLOR_TYPE_GRAY: bpp = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: bpp = 2; break;
        case PNG_COLOR_TYPE_RGB: bpp = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: bpp = 4; break;
        default: throw PNG_ERR_FORMAT;
        }
        if (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7) throw PNG_ERR_FORMAT;
        // Adam7: libpng puts each pass's pixels at their place in the full rows.
        if (interlace == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
        // Deflate packs at most 1032 bytes into one: a header claiming more pixels than the
        // file could hold is refused before the rows are allocated.
        if (uint64_t(w) * bpp * h > uint64_t(size) * 1100 + 65536) throw PNG_ERR_SIZE;
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != size_t(w) * bpp) throw PNG_ERR_FORMAT;
        png_colorp pal = nullptr;
        int palCount = 0;
        if (type == PNG_COLOR_TYPE_PALETTE && !png_get_PLTE(png, info, &pal, &palCount)) throw PNG_ERR_FORMAT;
        png_bytep trans = nullptr;
        int transCount = 0;
        png_color_16p key = nullptr;
        bool hasTrns = png_get_tRNS(png, info, &trans, &transCount, &key) != 0;
        bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
        buf.resize(size_t(w) * bpp * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = buf.data() + size_t(y) * w * bpp;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);

        cp = page_create(int32_t(w), int32_t(h), PAGE_24, true, true);
        if (hasAlpha || hasTrns) ap = page_create(int32_t(w), int32_t(h), PAGE_8, true, true);
        for (png_uint_32 y = 0; y < h; ++y) {
            const uint8_t* s = rows[y];
            uint8_t* d = page_row(cp, int32_t(y));
            uint8_t* t = ap ? page_row(ap, int32_t(y)) : nullptr;
            for (png_uint_32 x = 0; x < w; ++x, d += 3) {
                uint8_t r, g, b, tv = 0;
                switch (type) {
                case PNG_COLOR_TYPE_PALETTE: {
                    int i = s[x];
                    if (i < palCount) { r = pal[i].red; g = pal[i].green; b = pal[i].blue; }
                    else { r = g = b = 0; }
                    if (hasTrns) tv = i < transCount ? uint8_t(255 - trans[i]) : 0;
                    break;
                }
                case PNG_COLOR_TYPE_GRAY:
                    r = g = b = s[x];
                    if (hasTrns && key) tv = s[x] == key->gray ? 255 : 0;
                    break;
                case PNG_COLOR_TYPE_GRAY_ALPHA:
                    r = g = b = s[2 * x];
                    tv = uint8_t(255 - s[2 * x + 1]);
                    break;
                case PNG_COLOR_TYPE_RGB:
                    r = s[3 * x]; g = s[3 * x + 1]; b = s[3 * x + 2];
                    if (hasTrns && key) tv = (r == key->red && g == key->green && b == key->blue) ? 255 : 0;
                    break;
                default:
                    r = s[4 * x]; g = s[4 * x + 1]; b = s[4 * x + 2];
                    tv = uint8_t(255 - s[4 * x + 3]);
                    break;
                }
                d[0] = b; d[1] = g; d[2] = r;
                if (t) t[x] = tv;
            }
        }
    } catch (TPngResult) {
        png_destroy_read_struct(&png, &info, nullptr);
        page_release(cp, true);
        page_release(ap, true);
        PngErrorBox();
        return false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    *colour = cp;
    *alpha = ap;
    return true;
}

// ---- BMP -------------------------------------------------------------------------------
static uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t LE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool bmp_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha)
{
    *colour = *alpha = nullptr;
    if (size < 18 || LE16(data) != 19778) return false;
    // The file as its header states it, but never more than we hold.
    size_t fileSize = LE32(data + 2);
    if (fileSize < size && fileSize >= 18) size = fileSize;
    uint32_t hsize = LE32(data + 14);
    int64_t w, h;
    int bits;
    uint64_t palBytes = 0;
    int palEntry;
    if (hsize == 12) {
        if (size < 26) return false;
        w = LE16(data + 18);   // unsigned 16-bit sizes: always bottom-up
        h = LE16(data + 20);
        bits = LE16(data + 24);
        palEntry = 3;
        if (bits != 24) palBytes = bits < 32 ? 3ull << bits : UINT64_MAX;
    } else if (hsize >= 40) {
        if (size < 54) return false;
        w = int32_t(LE32(data + 18));
        h = int32_t(LE32(data + 22));
        bits = LE16(data + 28);
        uint32_t used = LE32(data + 46);
        palEntry = 4;
        if (used) palBytes = 4ull * used;
        else if (bits <= 15) palBytes = 4ull << bits;
    } else {
        return false;
    }
    bool topDown = h < 0;
    if (h < 0) h = -h;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    if (!SaneSize(w, h)) return false;
    uint64_t pal = 14ull + hsize;
    uint64_t pix = pal + palBytes;
    uint64_t srcStride = bits == 8 ? (uint64_t(w) + 3) / 4 * 4 : bits == 24 ? (3 * uint64_t(w) + 3) / 4 * 4 : 4 * uint64_t(w);
    if (palBytes > size || pix > size || srcStride * uint64_t(h) > size - pix) return false;
    const uint8_t* px = data + pix;
    auto srcRow = [&](int64_t y) { return px + srcStride * uint64_t(topDown ? y : h - 1 - y); };
    if (bits == 8) {
        Page* p = page_create(int32_t(w), int32_t(h), PAGE_8, true, false);
        std::memset(p->palette, 0, 1024);
        uint64_t entries = std::min<uint64_t>(256, palBytes / palEntry);
        for (uint64_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + pal + i * palEntry;
            p->palette[4 * i] = e[0]; p->palette[4 * i + 1] = e[1]; p->palette[4 * i + 2] = e[2];
        }
        for (int64_t y = 0; y < h; ++y) std::memcpy(page_row(p, int32_t(y)), srcRow(y), size_t(w));
        *colour = p;
        return true;
    }
    Page* p = page_create(int32_t(w), int32_t(h), PAGE_24, true, false);
    if (bits == 24) {
        for (int64_t y = 0; y < h; ++y) std::memcpy(page_row(p, int32_t(y)), srcRow(y), size_t(3 * w));
        *colour = p;
        return true;
    }
    Page* a = page_create(int32_t(w), int32_t(h), PAGE_8, true, false);
    bool anyAlpha = false;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* s = srcRow(y);
        uint8_t* d = page_row(p, int32_t(y));
        uint8_t* t = page_row(a, int32_t(y));
        for (int64_t x = 0; x < w; ++x, s += 4, d += 3) {
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
            t[x] = uint8_t(255 - s[3]);
            anyAlpha |= s[3] != 0;
        }
    }
    if (!anyAlpha) { page_release(a, true); a = nullptr; }
    *colour = p;
    *alpha = a;
    return true;
}

// ---- JPEG ------------------------------------------------------------------------------
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
static void JpegErrorExit(j_common_ptr cinfo)
{
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(e->jump, 1);
}
static void JpegOutput(j_common_ptr) {}

// Kept free of objects with destructors between setjmp and longjmp.
static Page* JpegRun(const uint8_t* data, size_t size, bool headerOnly, int32_t* ow, int32_t* oh)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    Page* volatile page = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegOutput;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        if (page) page_release(page, true);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Even a flat picture takes some bits per 8 x 8 block: far more pixels than that bound
    // means a damaged header, refused before a page is made for it.
    if (!SaneSize(cinfo.image_width, cinfo.image_height) ||
        uint64_t(cinfo.image_width) * cinfo.image_height > uint64_t(size) * 4096 + (1u << 20)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    if (headerOnly) {
        *ow = int32_t(cinfo.image_width);
        *oh = int32_t(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return reinterpret_cast<Page*>(1);
    }
    // Colour and greyscale files both come out as blue, green, red.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || !SaneSize(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    page = page_create(int32_t(cinfo.output_width), int32_t(cinfo.output_height), PAGE_24, false, true);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = page_row(page, int32_t(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return page;
}

Page* jpeg_decode(const uint8_t* data, size_t size)
{
    if (size == 0) return nullptr;
    return JpegRun(data, size, false, nullptr, nullptr);
}

bool jpeg_size(const uint8_t* data, size_t size, int32_t* w, int32_t* h)
{
    if (size == 0) return false;
    return JpegRun(data, size, true, w, h) != nullptr;
}
