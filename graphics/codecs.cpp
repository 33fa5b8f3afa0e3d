// codecs.cpp -- PNG (libpng), BMP (our own reader), JPEG (libjpeg) and WebP (libwebp)
// decoders over memory buffers. Each checks sizes before it allocates and never reads past
// its buffer.
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

bool g_pngErrorBox = true;

static bool SaneSize(int64_t w, int64_t h)
{
    return w >= 1 && h >= 1 && w <= kMaxPageSide && h <= kMaxPageSide && w * h <= kMaxPagePixels;
}

// ---- PNG -------------------------------------------------------------------------------
// Every colour type at every depth libpng reads comes out in the 8-bit forms: 1, 2 and 4-bit
// samples are spread over 0..255 (palette indices stay indices), 16-bit samples are rounded
// to the nearest 8-bit value, (v x 255 + 32767) / 65535, and colour keys are compared with
// the samples at the file's own depth. libpng reports failures through its error callback,
// which throws one of these; the reader catches it around the decode (the one exception the
// engine uses).
enum TPngResult { PNG_OK = 0, PNG_ERR_LIBRARY, PNG_ERR_FORMAT, PNG_ERR_SIZE, PNG_ERR_PALETTE };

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

// The picture as its header and chunks describe it.
struct PngShape {
    uint32_t w, h;
    int type, depth, channels;
    bool transparency;         // an alpha channel or a tRNS chunk
    png_colorp pal;
    int palCount;
    png_bytep trans;           // palette tRNS: alpha per entry
    int transCount;
    png_color_16p key;         // grey / RGB tRNS: the transparent colour at the file's depth
};

template <int D>
static inline uint32_t PngSample(const uint8_t* row, size_t i)
{
    if constexpr (D == 8) return row[i];
    else if constexpr (D == 16) return uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
    else {
        size_t bit = i * D;
        return (row[bit >> 3] >> (8 - D - (bit & 7))) & ((1u << D) - 1);
    }
}
template <int D>
static inline uint8_t PngTo8(uint32_t v)
{
    if constexpr (D == 8) return uint8_t(v);
    else if constexpr (D == 16) return uint8_t((v * 255 + 32767) / 65535);
    else return uint8_t(v * (255 / ((1u << D) - 1)));
}

// One row of raw samples to blue, green, red (3 bytes a pixel), PNG alpha (255 opaque; only
// when the picture has transparency) and palette indices (palette pictures, when asked for).
template <int D>
static void PngConvertRow(const PngShape& s, const uint8_t* raw, uint8_t* bgr, uint8_t* alpha, uint8_t* index)
{
    const png_color_16p key = s.key;
    for (uint32_t x = 0; x < s.w; ++x, bgr += 3) {
        switch (s.type) {
        case PNG_COLOR_TYPE_PALETTE: {
            uint32_t i = PngSample<D>(raw, x);
            if (int(i) >= s.palCount) throw PNG_ERR_PALETTE;
            bgr[0] = s.pal[i].blue; bgr[1] = s.pal[i].green; bgr[2] = s.pal[i].red;
            if (alpha) alpha[x] = int(i) < s.transCount ? s.trans[i] : 255;
            if (index) index[x] = uint8_t(i);
            break;
        }
        case PNG_COLOR_TYPE_GRAY: {
            uint32_t g = PngSample<D>(raw, x);
            bgr[0] = bgr[1] = bgr[2] = PngTo8<D>(g);
            if (alpha) alpha[x] = g == key->gray ? 0 : 255;
            break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            bgr[0] = bgr[1] = bgr[2] = PngTo8<D>(PngSample<D>(raw, 2 * x));
            alpha[x] = PngTo8<D>(PngSample<D>(raw, 2 * x + 1));
            break;
        case PNG_COLOR_TYPE_RGB: {
            uint32_t r = PngSample<D>(raw, 3 * x), g = PngSample<D>(raw, 3 * x + 1), b = PngSample<D>(raw, 3 * x + 2);
            bgr[0] = PngTo8<D>(b); bgr[1] = PngTo8<D>(g); bgr[2] = PngTo8<D>(r);
            if (alpha) alpha[x] = (r == key->red && g == key->green && b == key->blue) ? 0 : 255;
            break;
        }
        default:
            bgr[0] = PngTo8<D>(PngSample<D>(raw, 4 * x + 2));
            bgr[1] = PngTo8<D>(PngSample<D>(raw, 4 * x + 1));
            bgr[2] = PngTo8<D>(PngSample<D>(raw, 4 * x));
            alpha[x] = PngTo8<D>(PngSample<D>(raw, 4 * x + 3));
            break;
        }
    }
}

static void PngConvert(const PngShape& s, const uint8_t* raw, uint8_t* bgr, uint8_t* alpha, uint8_t* index)
{
    switch (s.depth) {
    case 1: PngConvertRow<1>(s, raw, bgr, alpha, index); break;
    case 2: PngConvertRow<2>(s, raw, bgr, alpha, index); break;
    case 4: PngConvertRow<4>(s, raw, bgr, alpha, index); break;
    case 8: PngConvertRow<8>(s, raw, bgr, alpha, index); break;
    default: PngConvertRow<16>(s, raw, bgr, alpha, index); break;
    }
}

static const char* PngReason(TPngResult r)
{
    switch (r) {
    case PNG_ERR_SIZE: return "the picture is too large";
    case PNG_ERR_PALETTE: return "a pixel names a colour past the end of the palette";
    case PNG_ERR_FORMAT: return "cut short, or a kind of PNG that is not read";
    default: return "damaged PNG data";
    }
}

// Where one row goes: blue, green, red; PNG alpha (used when the picture has transparency);
// palette indices (null: not wanted).
struct PngRowDest { uint8_t* bgr; uint8_t* alpha; uint8_t* index; };

// Reads the picture: begin(shape) once the header is known makes the destination, then
// dest(y) tells where each row goes.
template <class Begin, class Dest>
static TPngResult PngRun(const uint8_t* data, size_t size, Begin begin, Dest dest)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return PNG_ERR_LIBRARY;
    png_infop info = png_create_info_struct(png);
    if (!info) { png_destroy_read_struct(&png, nullptr, nullptr); return PNG_ERR_LIBRARY; }
    PngReader reader = {data, size, 0};
    std::vector<uint8_t> buf;
    std::vector<png_bytep> rows;
    TPngResult result = PNG_OK;
    try {
        png_set_read_fn(png, &reader, PngRead);
        png_set_user_limits(png, kMaxPageSide, kMaxPageSide);
        png_read_info(png, info);
        PngShape s = {};
        s.w = png_get_image_width(png, info);
        s.h = png_get_image_height(png, info);
        s.depth = png_get_bit_depth(png, info);
        s.type = png_get_color_type(png, info);
        int interlace = png_get_interlace_type(png, info);
        if (!SaneSize(s.w, s.h)) throw PNG_ERR_SIZE;
        switch (s.type) {
        case PNG_COLOR_TYPE_PALETTE: case PNG_COLOR_TYPE_GRAY: s.channels = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: s.channels = 2; break;
        case PNG_COLOR_TYPE_RGB: s.channels = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: s.channels = 4; break;
        default: throw PNG_ERR_FORMAT;
        }
        if (s.depth != 1 && s.depth != 2 && s.depth != 4 && s.depth != 8 && s.depth != 16) throw PNG_ERR_FORMAT;
        if (interlace != PNG_INTERLACE_NONE && interlace != PNG_INTERLACE_ADAM7) throw PNG_ERR_FORMAT;
        // Adam7: libpng puts each pass's pixels at their place in the full rows.
        if (interlace == PNG_INTERLACE_ADAM7) png_set_interlace_handling(png);
        size_t rowBytes = (size_t(s.w) * s.channels * s.depth + 7) / 8;
        // Deflate packs at most 1032 bytes into one: a header claiming more pixels than the
        // file could hold is refused before the rows are allocated.
        if (uint64_t(rowBytes) * s.h > uint64_t(size) * 1100 + 65536) throw PNG_ERR_SIZE;
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != rowBytes) throw PNG_ERR_FORMAT;
        if (s.type == PNG_COLOR_TYPE_PALETTE && !png_get_PLTE(png, info, &s.pal, &s.palCount)) throw PNG_ERR_FORMAT;
        bool hasTrns = png_get_tRNS(png, info, &s.trans, &s.transCount, &s.key) != 0;
        if (s.type == PNG_COLOR_TYPE_PALETTE) s.key = nullptr;
        else s.transCount = 0;
        if (s.type != PNG_COLOR_TYPE_PALETTE && !s.key) hasTrns = false;
        s.transparency = (s.type & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
        begin(s);
        auto put = [&](uint32_t y, const uint8_t* raw) {
            PngRowDest d = dest(y);
            PngConvert(s, raw, d.bgr, s.transparency ? d.alpha : nullptr, d.index);
        };
        if (interlace == PNG_INTERLACE_ADAM7) {
            buf.resize(rowBytes * s.h);
            rows.resize(s.h);
            for (uint32_t y = 0; y < s.h; ++y) rows[y] = buf.data() + rowBytes * y;
            png_read_image(png, rows.data());
            png_read_end(png, nullptr);
            for (uint32_t y = 0; y < s.h; ++y) put(y, rows[y]);
        } else {
            buf.resize(rowBytes);
            for (uint32_t y = 0; y < s.h; ++y) {
                png_read_row(png, buf.data(), nullptr);
                put(y, buf.data());
            }
            png_read_end(png, nullptr);
        }
    } catch (TPngResult r) {
        result = r;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

bool png_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha, std::string* error)
{
    *colour = *alpha = nullptr;
    Page* cp = nullptr;
    Page* ap = nullptr;
    TPngResult r = PngRun(data, size,
        [&](const PngShape& s) {
            cp = page_create(int32_t(s.w), int32_t(s.h), PAGE_24, true, true);
            if (s.transparency) ap = page_create(int32_t(s.w), int32_t(s.h), PAGE_8, true, true);
        },
        [&](uint32_t y) {
            return PngRowDest{page_row(cp, int32_t(y)), ap ? page_row(ap, int32_t(y)) : nullptr, nullptr};
        });
    if (r != PNG_OK) {
        page_release(cp, true);
        page_release(ap, true);
        if (error) *error = PngReason(r);
        PngErrorBox();
        return false;
    }
    // PNG alpha to the engine's transparency.
    for (int32_t y = 0; ap && y < ap->height; ++y) {
        uint8_t* t = page_row(ap, y);
        for (int32_t x = 0; x < ap->width; ++x) t[x] = uint8_t(255 - t[x]);
    }
    *colour = cp;
    *alpha = ap;
    return true;
}

bool png_read_pixels(const uint8_t* data, size_t size, PngPixels& out, std::string* error)
{
    out = PngPixels{};
    std::vector<uint8_t> bgr, alpha;
    TPngResult r = PngRun(data, size,
        [&](const PngShape& s) {
            out.width = int32_t(s.w);
            out.height = int32_t(s.h);
            out.colour_type = s.type;
            out.bit_depth = s.depth;
            out.transparency = s.transparency;
            size_t n = size_t(s.w) * s.h;
            bgr.resize(3 * n);
            alpha.assign(n, 255);
            if (s.type == PNG_COLOR_TYPE_PALETTE) {
                out.index.resize(n);
                out.palette_size = s.palCount;
                out.palette.assign(4 * 256, 0);
                for (int i = 0; i < s.palCount && i < 256; ++i) {
                    uint8_t* e = &out.palette[4 * size_t(i)];
                    e[0] = s.pal[i].red; e[1] = s.pal[i].green; e[2] = s.pal[i].blue;
                    e[3] = i < s.transCount ? s.trans[i] : 255;
                }
            }
        },
        [&](uint32_t y) {
            size_t at = size_t(y) * out.width;
            return PngRowDest{&bgr[3 * at], &alpha[at], out.index.empty() ? nullptr : &out.index[at]};
        });
    if (r != PNG_OK) {
        if (error) *error = PngReason(r);
        out = PngPixels{};
        return false;
    }
    out.rgba.resize(4 * alpha.size());
    for (size_t i = 0; i < alpha.size(); ++i) {
        out.rgba[4 * i] = bgr[3 * i + 2];
        out.rgba[4 * i + 1] = bgr[3 * i + 1];
        out.rgba[4 * i + 2] = bgr[3 * i];
        out.rgba[4 * i + 3] = alpha[i];
    }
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
// Colour and greyscale files come out of libjpeg as blue, green, red. CMYK and YCCK files
// come out as CMYK (libjpeg turns YCCK into CMYK) and are turned into RGB here with
// r = (255 - c) x (255 - k) / 255, rounded; files with an Adobe marker store every CMYK
// value inverted (as Photoshop writes them), so there r = c x k / 255.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool cutShort;   // entropy data ran out before the picture was complete
    bool ranOut;     // the file ended before its end marker
};
static void JpegErrorExit(j_common_ptr cinfo)
{
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    longjmp(e->jump, 1);
}
static void JpegMessage(j_common_ptr cinfo, int level)
{
    JpegError* e = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && e->mgr.msg_code == JWRN_HIT_MARKER) e->cutShort = true;
    if (level < 0 && e->mgr.msg_code == JWRN_JPEG_EOF) e->ranOut = true;
}
static void JpegOutput(j_common_ptr) {}

enum JpegResult { JPEG_OK = 0, JPEG_ERR_DATA, JPEG_ERR_SIZE, JPEG_ERR_CUT, JPEG_ERR_COLOURS };

static inline uint8_t CmykChannel(unsigned v, unsigned k) { return uint8_t((v * k + 127) / 255); }

// Kept free of objects with destructors between setjmp and longjmp.
static Page* JpegRun(const uint8_t* data, size_t size, bool headerOnly, int32_t* ow, int32_t* oh, int* result)
{
    jpeg_decompress_struct cinfo;
    JpegError err;
    Page* volatile page = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    err.mgr.output_message = JpegOutput;
    err.cutShort = err.ranOut = false;
    *result = JPEG_ERR_DATA;
    if (setjmp(err.jump)) {
        if (err.ranOut) *result = JPEG_ERR_CUT;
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
        *result = JPEG_ERR_SIZE;
        return nullptr;
    }
    if (headerOnly) {
        *ow = int32_t(cinfo.image_width);
        *oh = int32_t(cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        *result = JPEG_OK;
        return reinterpret_cast<Page*>(1);
    }
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool inverted = cmyk && cinfo.saw_Adobe_marker;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != (cmyk ? 4 : 3) || !SaneSize(cinfo.output_width, cinfo.output_height)) {
        jpeg_destroy_decompress(&cinfo);
        *result = JPEG_ERR_COLOURS;
        return nullptr;
    }
    page = page_create(int32_t(cinfo.output_width), int32_t(cinfo.output_height), PAGE_24, false, true);
    // CMYK rows go through a row of the decompressor's own memory (freed with it).
    JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                            cinfo.output_width * 4, 1)
                              : nullptr;
    while (cinfo.output_scanline < cinfo.output_height) {
        uint8_t* d = page_row(page, int32_t(cinfo.output_scanline));
        if (!cmyk) {
            JSAMPROW row = d;
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&cinfo, cmykRow, 1);
        const uint8_t* s = cmykRow[0];
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, s += 4, d += 3) {
            unsigned c = s[0], m = s[1], y = s[2], k = s[3];
            if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
            d[0] = CmykChannel(y, k); d[1] = CmykChannel(m, k); d[2] = CmykChannel(c, k);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Data cut off inside the picture: libjpeg fills the rest with grey, but the picture is
    // damaged, and the caller gets its fallback instead of half a picture.
    if (err.cutShort) {
        page_release(page, true);
        *result = JPEG_ERR_CUT;
        return nullptr;
    }
    *result = JPEG_OK;
    return page;
}

Page* jpeg_decode(const uint8_t* data, size_t size, std::string* error)
{
    int r = JPEG_ERR_DATA;
    Page* p = size ? JpegRun(data, size, false, nullptr, nullptr, &r) : nullptr;
    if (!p && error) {
        static const char* const kReasons[] = {"", "damaged or not a JPEG picture", "the picture is too large",
                                               "the file is cut short", "a colour layout that is not read"};
        *error = kReasons[r];
    }
    return p;
}

bool jpeg_size(const uint8_t* data, size_t size, int32_t* w, int32_t* h)
{
    int r;
    if (size == 0) return false;
    return JpegRun(data, size, true, w, h, &r) != nullptr;
}

// ---- WebP ------------------------------------------------------------------------------
// Lossy and lossless pictures; the alpha channel, when the file has one, gives the
// transparency page by the PNG rules (255 - alpha). Animations are not read.
bool webp_decode(const uint8_t* data, size_t size, Page** colour, Page** alpha, std::string* error)
{
    *colour = *alpha = nullptr;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("libwebp is not usable");
    const WebPBitstreamFeatures& f = config.input;
    VP8StatusCode st = WebPGetFeatures(data, size, &config.input);
    if (st == VP8_STATUS_NOT_ENOUGH_DATA) return fail("the file is cut short");
    if (st != VP8_STATUS_OK) return fail("damaged or not a WebP picture");
    if (f.has_animation) return fail("animated WebP pictures are not read");
    if (!SaneSize(f.width, f.height)) return fail("the picture is too large");
    Page* cp = page_create(f.width, f.height, PAGE_24, true, false);
    // Without alpha straight into the page's rows; with alpha through one buffer of blue,
    // green, red, alpha that is split into the two pages.
    std::vector<uint8_t> bgra;
    WebPRGBABuffer& out = config.output.u.RGBA;
    config.output.is_external_memory = 1;
    if (f.has_alpha) {
        bgra.resize(4 * size_t(f.width) * size_t(f.height));
        config.output.colorspace = MODE_BGRA;
        out.rgba = bgra.data();
        out.stride = 4 * f.width;
        out.size = bgra.size();
    } else {
        config.output.colorspace = MODE_BGR;
        out.rgba = cp->pixels;
        out.stride = cp->stride;
        out.size = page_bytes(cp);
    }
    st = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (st != VP8_STATUS_OK) {
        page_release(cp, true);
        return fail(st == VP8_STATUS_NOT_ENOUGH_DATA ? "the picture data is cut short" : "damaged picture data");
    }
    if (!f.has_alpha) {
        *colour = cp;
        return true;
    }
    Page* ap = page_create(f.width, f.height, PAGE_8, true, false);
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* s = &bgra[4 * size_t(y) * f.width];
        uint8_t* d = page_row(cp, y);
        uint8_t* t = page_row(ap, y);
        for (int32_t x = 0; x < f.width; ++x, s += 4, d += 3) {
            d[0] = s[0]; d[1] = s[1]; d[2] = s[2];
            t[x] = uint8_t(255 - s[3]);
        }
    }
    *colour = cp;
    *alpha = ap;
    return true;
}
