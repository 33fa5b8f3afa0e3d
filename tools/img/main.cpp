// main.cpp -- velkin-img: encodes PNG pictures (any depth) as RCT (plain, difference,
// scrambled) and RC8 (indexed, grey mask, quantised, alpha mask), decodes every picture kind
// the engine reads (RCT, RC8, PNG, BMP, JPEG, WebP) to PNG as the engine sees it, and
// describes them.
#include "graphics/graphics.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <png.h>
#include <string>
#include <vector>
#include <webp/decode.h>

// Turns PNG files into RCT or RC8 files and turns pictures back into PNG, one command per run.
// Encoding goes from PNG bytes to a Picture in RGBA order, then to blue, green, red pixels or byte
// indexes, then to a compressed block behind a file header. Decoding goes through engine Page
// objects instead: the first bytes of the input choose the decoder, and one writer stores the
// resulting page as PNG. The password must be handed to the engine before an RCT is decoded.
// Failures are printed to stderr and come back as exit statuses through main.
static const char kUsage[] =
    "Usage: velkin-img encode IN.png OUT.rct [--base BASE.png] [--base-name NAME] [--password ...]\n"
    "  or:  velkin-img encode IN.png OUT.rc8\n"
    "  or:  velkin-img mask IN.png OUT_.rc8\n"
    "  or:  velkin-img decode IN OUT.png [--base BASE] [--password ... ]\n"
    "  or:  velkin-img info FILE [--password ...]\n"
    "  or:  velkin-img --help | --version\n"
    "\n"
    "Makes, reads and describes the engine's RCT and RC8 pictures.\n"
    "\n"
    "encode  an RCT picture from a PNG (a difference picture against --base, scrambled with\n"
    "        a password), or an RC8 picture: indexed PNG, grey PNG as mask, else quantised\n"
    "mask    the alpha channel of a PNG as an RC8 transparency mask\n"
    "decode  any picture as the engine reads it (.rct .rc8 .png .bmp .jpg .webp) to PNG\n"
    "info    the picture's kind, size and header fields\n"
    "\n"
    "  --base BASE           the picture a difference RCT is made against (encode, decode)\n"
    "  --base-name NAME      the base picture's name written into the difference RCT\n"
    "  --password TEXT       scramble (encode) or unscramble (decode, info) an RCT\n"
    "  --password-file FILE  the password read from FILE (a final line break dropped)\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be read, written or decoded, 2 wrong usage.\n";

// ---- files and PNG ---------------------------------------------------------------------
static bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
    // An empty file counts as read and gives an empty vector, so callers must test sizes before
    // they look at bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}
static bool WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
    // The open is not tested on its own: if it fails, the write does nothing and the stream stays
    // failed, so the final test reports it too.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// The encoder's view of a source PNG. The rgba bytes serve all encoders, while index and colormap
// are used only when indexed is set.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;      // r, g, b, a per pixel
    // EncodeRc8 chooses its method from indexed and grey. The alpha flag only decides whether a
    // mask gets a warning.
    bool indexed = false, grey = false, alpha = false;
    std::vector<uint8_t> index;     // indexed PNG: one index per pixel
    std::vector<uint8_t> colormap;  // indexed PNG: r, g, b, a per entry
    // Number of entries in colormap, which may be below 256.
    int colours = 0;
};

// Any depth and colour type, read as the engine reads it (16-bit samples rounded to 8 bits).
static bool ReadPng(const std::string& path, Picture& pic, std::string& err)
{
    std::vector<uint8_t> data;
    if (!ReadFile(path, data)) { err = "cannot read " + path; return false; }
    PngPixels px;
    std::string why;
    // The path goes in front of the decoder's reason here, so main can print err as it stands.
    if (!png_read_pixels(data.data(), data.size(), px, &why)) { err = path + ": " + why; return false; }
    pic.w = px.width;
    pic.h = px.height;
    pic.indexed = px.colour_type == PNG_COLOR_TYPE_PALETTE;
    // Palette type 3 contains the colour bit 2, so an indexed picture is never grey as well; grey
    // with alpha is type 4 and does count as grey.
    pic.grey = (px.colour_type & PNG_COLOR_MASK_COLOR) == 0;
    pic.alpha = px.transparency;
    // px is local and not used again, so its buffers are moved rather than copied.
    pic.rgba = std::move(px.rgba);
    pic.index = std::move(px.index);
    pic.colormap = std::move(px.palette);
    pic.colours = px.palette_size;
    return true;
}

// The page as PNG: grey for a grey-ramp 8-bit page, else RGB; with a transparency page, RGBA
// (alpha = 255 - transparency).
static bool WritePageAsPng(const Page* p, const Page* transparency, const std::string& path)
{
    // libpng's simplified API needs the structure zeroed and its version set before any other use.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(p->width);
    img.height = uint32_t(p->height);
    std::vector<uint8_t> rows;
    // A page with transparency is never written as grey, because the grey format chosen below has
    // no alpha channel.
    bool greyRamp = p->indexed && !transparency;
    // Palette entries are four bytes apart and only the three colour bytes count. A single entry
    // that differs from its own number ends the test and sends the page down the colour path.
    for (int i = 0; greyRamp && i < 256; ++i)
        greyRamp &= p->palette[4 * i] == i && p->palette[4 * i + 1] == i && p->palette[4 * i + 2] == i;
    int channels = transparency ? 4 : 3;
    if (greyRamp) {
        img.format = PNG_FORMAT_GRAY;
        // The rows are copied whole, padding included, which is why the stride passed to libpng
        // below is the page's own in this case.
        rows.assign(p->pixels, p->pixels + page_bytes(p));
    } else {
        // Pages and palettes hold blue, green, red, so choosing a BGR format lets each pixel be
        // copied without swapping channels.
        img.format = transparency ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
        rows.resize(size_t(channels) * p->width * p->height);
        for (int y = 0; y < p->height; ++y)
            for (int x = 0; x < p->width; ++x) {
                // An indexed pixel is looked up in the palette, so index 5 reads from byte 20; a
                // true-colour pixel is read straight from its row at three bytes each.
                const uint8_t* s = p->indexed ? p->palette + 4 * page_row(p, y)[x] : page_row(p, y) + 3 * x;
                // Output rows have no padding: with width 10 and 4 channels, the pixel at x 3, y 2
                // starts at byte 4 * 23 = 92.
                uint8_t* d = &rows[channels * (size_t(y) * p->width + x)];
                std::memcpy(d, s, 3);
                // The transparency page is read at the same coordinates, so it must be at least as
                // large as the colour page.
                if (transparency) d[3] = uint8_t(255 - page_row(transparency, y)[x]);
            }
    }
    int stride = greyRamp ? p->stride : channels * p->width;
    return png_image_write_to_file(&img, path.c_str(), 0, rows.data(), stride, nullptr) != 0;
}

// ---- RCT and RC8 files -----------------------------------------------------------------
static void Put32(std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i))); }

// Layout: 8 magic bytes, width, height, block size, then for difference kinds a length-prefixed
// base name, then the block. The block must already be scrambled for the TS kinds, as nothing is
// transformed here.
static std::vector<uint8_t> RctFileBytes(int kind, int w, int h, const std::vector<uint8_t>& block, const std::string& base)
{
    // Kinds count from RCT_TC00, so the difference is the index into the magic table.
    std::vector<uint8_t> f(kRctMagic[kind - RCT_TC00], kRctMagic[kind - RCT_TC00] + 8);
    // Put32 writes the lowest byte first: a width of 640 becomes 80 02 00 00 in hex.
    Put32(f, uint32_t(w));
    Put32(f, uint32_t(h));
    Put32(f, uint32_t(block.size()));
    if (kind == RCT_TC01 || kind == RCT_TS01) {
        // The stored length includes the NUL: "bg01" is written as 05 00, the four letters and a
        // zero byte.
        uint16_t n = uint16_t(base.size() + 1);   // the name and its NUL
        f.push_back(uint8_t(n));
        f.push_back(uint8_t(n >> 8));
        f.insert(f.end(), base.begin(), base.end());
        f.push_back(0);
    }
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

// The palette has a fixed 768 bytes and is not counted in the size field, so the block starts at
// byte 8 + 12 + 768 = 788.
static std::vector<uint8_t> Rc8FileBytes(int w, int h, const std::vector<uint8_t>& block, const uint8_t paletteBgr[768])
{
    std::vector<uint8_t> f(kRc8Magic, kRc8Magic + 8);
    Put32(f, uint32_t(w));
    Put32(f, uint32_t(h));
    Put32(f, uint32_t(block.size()));
    f.insert(f.end(), paletteBgr, paletteBgr + 768);
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

// ---- colour quantisation (median cut) for RC8 pictures of true-colour sources ----------
struct Box { std::vector<uint32_t> colours; };

// Works on distinct colours rather than pixels; pixel counts only weight the final averages. Alpha
// is ignored. A picture with at most 256 distinct colours comes through exactly, since the
// splitting goes on until each has its own box.
static void Quantise(const Picture& pic, uint8_t paletteBgr[768], std::vector<uint8_t>& index)
{
    std::map<uint32_t, int> count;
    size_t n = size_t(pic.w) * pic.h;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &pic.rgba[4 * i];
        // The key is 0xRRGGBB, so red 1, green 2, blue 3 gives 0x010203.
        ++count[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
    }
    std::vector<Box> boxes(1);
    // Map keys are unique, so each colour enters the first box once, however many pixels use it.
    for (auto& kv : count) boxes[0].colours.push_back(kv.first);
    // Channel 0 is red (shift 16), 1 is green (shift 8) and 2 is blue (shift 0).
    auto channel = [](uint32_t c, int ch) { return int((c >> (16 - 8 * ch)) & 0xFF); };
    // 256 is the limit because each box becomes one palette entry addressed by a byte.
    while (boxes.size() < 256) {
        // Split the box with the widest channel range at its median.
        int best = -1, bestRange = 0, bestCh = 0;
        for (size_t b = 0; b < boxes.size(); ++b) {
            // A box with one colour cannot be split. Two distinct colours always differ in some
            // channel, so any larger box has a range above zero.
            if (boxes[b].colours.size() < 2) continue;
            for (int ch = 0; ch < 3; ++ch) {
                int lo = 255, hi = 0;
                for (uint32_t c : boxes[b].colours) { lo = std::min(lo, channel(c, ch)); hi = std::max(hi, channel(c, ch)); }
                // The strict comparison keeps the first box and channel found when ranges are
                // equal.
                if (hi - lo > bestRange) { bestRange = hi - lo; best = int(b); bestCh = ch; }
            }
        }
        // No box is left with two colours, so more splitting is impossible.
        if (best < 0) break;
        // This reference points into boxes, and the push_back below may reallocate that vector, so
        // cs must not be used after it.
        std::vector<uint32_t>& cs = boxes[size_t(best)].colours;
        std::sort(cs.begin(), cs.end(), [&](uint32_t a, uint32_t b) { return channel(a, bestCh) < channel(b, bestCh); });
        Box upper;
        // The upper half takes the extra colour: of 5 colours, 2 stay and 3 move. With at least 2
        // colours, neither half is empty.
        upper.colours.assign(cs.begin() + long(cs.size() / 2), cs.end());
        cs.resize(cs.size() / 2);
        boxes.push_back(std::move(upper));
    }
    // Entries beyond the last box stay black.
    std::memset(paletteBgr, 0, 768);
    std::map<uint32_t, uint8_t> mapTo;
    for (size_t b = 0; b < boxes.size(); ++b) {
        int64_t sum[3] = {0, 0, 0}, weight = 0;
        for (uint32_t c : boxes[b].colours) {
            // Averages are weighted by pixels: red 10 on three pixels and red 20 on one gives 50 /
            // 4 = 12, with the fraction dropped.
            int k = count[c];
            for (int ch = 0; ch < 3; ++ch) sum[ch] += int64_t(channel(c, ch)) * k;
            weight += k;
            mapTo[c] = uint8_t(b);
        }
        // The weight is zero only for the single empty box of a picture without pixels; skipping
        // it avoids a division by zero.
        if (!weight) continue;
        // The sums are in red, green, blue order and the palette in blue, green, red, hence the
        // reversed subscripts.
        paletteBgr[3 * b + 0] = uint8_t(sum[2] / weight);
        paletteBgr[3 * b + 1] = uint8_t(sum[1] / weight);
        paletteBgr[3 * b + 2] = uint8_t(sum[0] / weight);
    }
    index.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = &pic.rgba[4 * i];
        // The same keys were collected in the first pass, so each lookup finds an existing entry.
        index[i] = mapTo[uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]];
    }
}

// ---- commands --------------------------------------------------------------------------
struct Options {
    // Arguments that are not options, in order: the input first, then the output for the commands
    // that write one.
    std::vector<std::string> args;
    std::string base, baseName, password;
    // Set by either password option. After ParseOptions succeeds, a true value means that password
    // is not empty.
    bool hasPassword = false;
};

static bool ParseOptions(int argc, char** argv, Options& o, std::string& err)
{
    // Starts at 2 because argv[1] is the command. Options and file names may be mixed, and a later
    // option replaces an earlier one of the same kind. An argument with a single dash is taken as
    // a file name.
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own i, so the value is not parsed again as an argument. A value that
        // begins with two dashes is accepted as it is.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) { err = a + " needs a value"; return false; }
            out = argv[++i];
            return true;
        };
        if (a == "--base") { if (!value(o.base)) return false; }
        else if (a == "--base-name") { if (!value(o.baseName)) return false; }
        else if (a == "--password") { if (!value(o.password)) return false; o.hasPassword = true; }
        else if (a == "--password-file") {
            std::string path;
            if (!value(path)) return false;
            std::vector<uint8_t> d;
            if (!ReadFile(path, d)) { err = "cannot read " + path; return false; }
            // All line feeds and carriage returns at the end are then removed, so "abc\r\n"
            // becomes "abc"; trailing blanks are kept.
            o.password.assign(d.begin(), d.end());
            while (!o.password.empty() && (o.password.back() == '\n' || o.password.back() == '\r')) o.password.pop_back();
            o.hasPassword = true;
        }
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') { err = "unknown option " + a; return false; }
        else o.args.push_back(a);
    }
    // Tested after the loop so that it covers both password options, including a file holding
    // nothing but line breaks.
    if (o.hasPassword && o.password.empty()) { err = "the password is empty"; return false; }
    return true;
}

// Only s is lowered, so tail must be given in lower case; "A.PNG" then matches ".png".
static bool EndsWith(const std::string& s, const char* tail)
{
    std::string t = tail, l = s;
    for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The length test comes first because the unsigned subtraction would wrap for a name shorter
    // than the tail.
    return l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0;
}

// The order of steps matters: pixels are marked against the base before compression, and
// scrambling comes after it, on the finished block.
static int EncodeRct(const Picture& pic, const Options& o, const std::string& out)
{
    // Three bytes per pixel in blue, green, red order; the alpha of the source is dropped.
    std::vector<uint8_t> px(3 * size_t(pic.w) * pic.h);
    for (size_t i = 0; i < px.size() / 3; ++i) {
        px[3 * i] = pic.rgba[4 * i + 2];
        px[3 * i + 1] = pic.rgba[4 * i + 1];
        px[3 * i + 2] = pic.rgba[4 * i];
    }
    int kind = RCT_TC00;
    std::string baseName;
    if (!o.base.empty()) {
        Picture base;
        std::string err;
        if (!ReadPng(o.base, base, err)) { std::fprintf(stderr, "velkin-img: %s\n", err.c_str()); return 1; }
        // A larger base is accepted and is matched from its top left corner, so its rows are
        // stepped with base.w and not pic.w.
        if (base.w < pic.w || base.h < pic.h) {
            std::fprintf(stderr, "velkin-img: the base picture is smaller than the picture\n");
            return 1;
        }
        // Pixels equal to the base become pure red; a genuine pure red one is moved one
        // step of green away so that it does not show the base.
        size_t moved = 0, same = 0;
        for (int y = 0; y < pic.h; ++y)
            for (int x = 0; x < pic.w; ++x) {
                uint8_t* q = &px[3 * (size_t(y) * pic.w + x)];
                const uint8_t* b = &base.rgba[4 * (size_t(y) * base.w + x)];
                // q is in BGR order and b in RGBA, so the subscripts cross. Equality is tested
                // before the pure red case: red over a red base becomes the marker and decodes to
                // the base's red, with no change of colour.
                if (q[0] == b[2] && q[1] == b[1] && q[2] == b[0]) { q[0] = 0; q[1] = 0; q[2] = 255; ++same; }
                else if (q[0] == 0 && q[1] == 0 && q[2] == 255) {
                    q[1] = 1;
                    // Only the first ten positions are listed, but counting goes on: with 12 such
                    // pixels, ten lines appear and then the total.
                    if (moved++ < 10) std::fprintf(stderr, "velkin-img: pure red pixel at (%d, %d) stored with green 1\n", x, y);
                }
            }
        if (moved > 10) std::fprintf(stderr, "velkin-img: %zu pure red pixels stored with green 1 in all\n", moved);
        std::fprintf(stderr, "velkin-img: %zu of %zu pixels show the base\n", same, px.size() / 3);
        // A name given with --base-name wins; otherwise it is derived from the --base path.
        baseName = o.baseName.empty() ? image_base_name(o.base.c_str()) : o.baseName;
        kind = RCT_TC01;
    }
    std::vector<uint8_t> block = rct_compress(px.data(), pic.w, pic.h);
    if (o.hasPassword) {
        // The marker is added before scrambling, so it is scrambled with the rest and counted in
        // the header's block size. InfoRct tests a password by unscrambling just these last two
        // bytes.
        block.push_back(kScrambleMarker[0]);
        block.push_back(kScrambleMarker[1]);
        uint8_t key[1024];
        pic_key_from_password(o.password.c_str(), key);
        pic_scramble(block.data(), block.size(), key);
        // The kind has to follow the scrambling, because it selects the magic by which readers
        // tell scrambled files apart.
        kind = kind == RCT_TC01 ? RCT_TS01 : RCT_TS00;
    }
    std::vector<uint8_t> file = RctFileBytes(kind, pic.w, pic.h, block, baseName);
    if (!WriteFile(out, file)) { std::fprintf(stderr, "velkin-img: cannot write %s\n", out.c_str()); return 1; }
    // Adding 4 skips the first half of the 8-character magic and prints the rest.
    std::printf("%s: %s %dx%d, %zu bytes\n", out.c_str(), kRctMagic[kind - RCT_TC00] + 4, pic.w, pic.h, file.size());
    return 0;
}

// Each branch must fill the whole palette and give one index per pixel, as both are written out
// without further tests. The mask request comes first, so it overrides what kind of PNG was read.
static int EncodeRc8(const Picture& pic, bool mask, const std::string& out)
{
    uint8_t pal[768];
    std::vector<uint8_t> index(size_t(pic.w) * pic.h);
    const char* how;
    if (mask) {
        for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
        // Alpha becomes transparency: 255 gives 0 and 64 gives 191. The palette is a grey ramp, so
        // each index also shows as that grey.
        for (size_t i = 0; i < index.size(); ++i) index[i] = uint8_t(255 - pic.rgba[4 * i + 3]);
        if (!pic.alpha) std::fprintf(stderr, "velkin-img: the picture has no alpha channel: the mask is opaque\n");
        how = "transparency mask";
    } else if (pic.indexed) {
        // Cleared first because the source palette may have fewer than 256 entries.
        std::memset(pal, 0, sizeof pal);
        for (int i = 0; i < pic.colours && i < 256; ++i) {
            // The colormap has four bytes per entry in RGBA order and the target three in BGR, so
            // the entry's alpha is lost.
            pal[3 * i] = pic.colormap[4 * i + 2];
            pal[3 * i + 1] = pic.colormap[4 * i + 1];
            pal[3 * i + 2] = pic.colormap[4 * i];
        }
        index = pic.index;
        how = "indexed";
    } else if (pic.grey) {
        for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
        // Grey pixels have equal red, green and blue, so the red byte is enough.
        for (size_t i = 0; i < index.size(); ++i) index[i] = pic.rgba[4 * i];
        how = "grey";
    } else {
        Quantise(pic, pal, index);
        how = "quantised";
    }
    std::vector<uint8_t> file = Rc8FileBytes(pic.w, pic.h, rc8_compress(index.data(), pic.w, pic.h), pal);
    if (!WriteFile(out, file)) { std::fprintf(stderr, "velkin-img: cannot write %s\n", out.c_str()); return 1; }
    std::printf("%s: 8_00 %s %dx%d, %zu bytes\n", out.c_str(), how, pic.w, pic.h, file.size());
    return 0;
}

// ---- reading any picture ---------------------------------------------------------------
enum FileKind { FILE_UNKNOWN = 0, FILE_RCT, FILE_PNG, FILE_BMP, FILE_JPEG, FILE_WEBP };
// Indexed by FileKind, so both lists must keep the same order.
static const char* const kKindNames[] = {"", "RCT", "PNG", "BMP", "JPEG", "WebP"};

// What the file holds, by its first bytes.
static int Sniff(const std::vector<uint8_t>& d)
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (d.size() >= 8 && !std::memcmp(d.data(), kPng, 8)) return FILE_PNG;
    // Bytes 4 to 7 of a RIFF file hold its length, so they are skipped.
    if (d.size() >= 12 && !std::memcmp(d.data(), "RIFF", 4) && !std::memcmp(d.data() + 8, "WEBP", 4)) return FILE_WEBP;
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return FILE_JPEG;
    if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return FILE_BMP;
    if (d.size() >= 8) {
        // RC8 shares FILE_RCT; the header's kind separates the two later.
        if (!std::memcmp(d.data(), kRc8Magic, 8)) return FILE_RCT;
        for (const char* m : kRctMagic)
            if (!std::memcmp(d.data(), m, 8)) return FILE_RCT;
    }
    return FILE_UNKNOWN;
}

// The kind the engine reads a file as: by its extension.
static int KindOfName(const std::string& path)
{
    // Used only for the note in info; decoding goes by content. A name ending in ".jpeg" matches
    // nothing here.
    if (EndsWith(path, ".rct") || EndsWith(path, ".rc8")) return FILE_RCT;
    if (EndsWith(path, ".png")) return FILE_PNG;
    if (EndsWith(path, ".bmp")) return FILE_BMP;
    if (EndsWith(path, ".jpg")) return FILE_JPEG;
    if (EndsWith(path, ".webp")) return FILE_WEBP;
    return FILE_UNKNOWN;
}

// PNG, BMP, JPEG or WebP through the engine's decoders: colour page and transparency page.
static bool DecodeLibraryKind(int kind, const std::vector<uint8_t>& d, Page** colour, Page** alpha, std::string& err)
{
    *colour = *alpha = nullptr;
    switch (kind) {
    case FILE_PNG: return png_decode(d.data(), d.size(), colour, alpha, &err);
    case FILE_BMP:
        if (bmp_decode(d.data(), d.size(), colour, alpha)) return true;
        err = "not a BMP picture the engine reads (8, 24 or 32 bits per pixel)";
        return false;
    // JPEG has no transparency, so *alpha keeps the null set above.
    case FILE_JPEG: *colour = jpeg_decode(d.data(), d.size(), &err); return *colour != nullptr;
    case FILE_WEBP: return webp_decode(d.data(), d.size(), colour, alpha, &err);
    }
    err = "not a picture";
    return false;
}

static Page* DecodeBaseFile(const std::string& path)
{
    std::vector<uint8_t> d;
    if (!ReadFile(path, d)) return nullptr;
    int kind = Sniff(d);
    if (kind == FILE_RCT) return rct_decode(d.data(), d.size());
    Page* c = nullptr;
    Page* a = nullptr;
    std::string err;
    if (!DecodeLibraryKind(kind, d, &c, &a, err)) return nullptr;
    // Only colours are taken from a base, so its transparency page is released at once.
    page_release(a, true);
    return c;
}

static const char kNotAPicture[] = "is not a picture velkin-img reads (RCT, RC8, PNG, BMP, JPEG, WebP)";

// An RCT or RC8 file, combined with --base when it is a difference picture.
static Page* DecodeRctFile(const std::vector<uint8_t>& d, const Options& o)
{
    RctHeader h;
    if (!rct_parse_header(d.data(), d.size(), h)) { std::fprintf(stderr, "velkin-img: %s: damaged header\n", o.args[0].c_str()); return nullptr; }
    std::string err;
    // No password is passed here; Decode must have set it in the engine beforehand.
    Page* p = h.kind == kKindRc8 ? rc8_decode(d.data(), d.size(), &err) : rct_decode(d.data(), d.size(), &err);
    if (!p) { std::fprintf(stderr, "velkin-img: %s: %s\n", o.args[0].c_str(), err.c_str()); return nullptr; }
    // The engine shows a blank page for a wrong key or damaged data; an author asked for the
    // picture, so the tool writes nothing and fails.
    if (!err.empty()) {
        // The hint depends on the decoder's exact text "wrong key"; if that wording changes, the
        // message still appears but without the hint.
        std::fprintf(stderr, "velkin-img: %s: %s%s; nothing written\n", o.args[0].c_str(), err.c_str(),
                     err == "wrong key" ? (o.hasPassword ? " (the password does not match)" : " (pass --password)") : "");
        return nullptr;
    }
    if (h.kind != RCT_TC01 && h.kind != RCT_TS01) return p;
    if (o.base.empty()) {
        // A missing base is not a failure: the page is returned with pure red wherever the base
        // would show.
        std::fprintf(stderr, "velkin-img: difference picture of [%s]: pass --base to combine\n", h.base.c_str());
        return p;
    }
    Page* b = DecodeBaseFile(o.base);
    if (!b) { std::fprintf(stderr, "velkin-img: cannot read the base %s\n", o.base.c_str()); return nullptr; }
    // An indexed base is refused because the loop below copies three colour bytes per pixel from
    // its rows.
    if (b->width < p->width || b->height < p->height || b->indexed) {
        std::fprintf(stderr, "velkin-img: the base %s (%d x %d%s) must be a true-colour picture at least as large as %s (%d x %d)\n",
                     o.base.c_str(), b->width, b->height, b->indexed ? ", 8-bit" : "", o.args[0].c_str(), p->width, p->height);
        return nullptr;
    }
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            uint8_t* q = page_row(p, y) + 3 * x;
            // Bytes 0, 0, 255 mean "show the base". A pixel stored as 0, 1, 255 does not match and
            // stays as it is.
            if (q[0] == 0 && q[1] == 0 && q[2] == 255) std::memcpy(q, page_row(b, y) + 3 * x, 3);
        }
    return p;
}

static int Decode(const Options& o)
{
    std::vector<uint8_t> d;
    if (!ReadFile(o.args[0], d)) { std::fprintf(stderr, "velkin-img: cannot read %s\n", o.args[0].c_str()); return 1; }
    // Set before anything is decoded, so it also applies when the --base file is itself a
    // scrambled RCT.
    if (o.hasPassword) pic_set_password_text(o.password.c_str());
    int kind = Sniff(d);
    Page* p = nullptr;
    // Stays null for RCT and RC8, so those are written without an alpha channel.
    Page* t = nullptr;
    if (kind == FILE_UNKNOWN) { std::fprintf(stderr, "velkin-img: %s %s\n", o.args[0].c_str(), kNotAPicture); return 1; }
    if (kind == FILE_RCT) {
        // DecodeRctFile has already printed the reason.
        if (!(p = DecodeRctFile(d, o))) return 1;
    } else {
        std::string err;
        if (!DecodeLibraryKind(kind, d, &p, &t, err)) {
            std::fprintf(stderr, "velkin-img: %s: %s; nothing written\n", o.args[0].c_str(), err.c_str());
            return 1;
        }
    }
    if (!WritePageAsPng(p, t, o.args[1])) { std::fprintf(stderr, "velkin-img: cannot write %s\n", o.args[1].c_str()); return 1; }
    return 0;
}

// Works from the header and, for a password, the last two block bytes; nothing is decompressed.
static int InfoRct(const std::vector<uint8_t>& d, const Options& o)
{
    RctHeader h;
    if (!rct_parse_header(d.data(), d.size(), h)) { std::fprintf(stderr, "velkin-img: %s: damaged header\n", o.args[0].c_str()); return 1; }
    // Indexed by h.kind, so the order must match the kind values, with 0 unused.
    static const char* const kKinds[] = {"", "TC00 (plain)", "TC01 (difference)", "TS00 (scrambled)", "TS01 (scrambled difference)", "8_00 (8-bit)"};
    std::printf("format: %s\nsize: %d x %d\ncompressed: %d bytes\nfile: %zu bytes\n", kKinds[h.kind], h.width, h.height, h.size, d.size());
    if (!h.base.empty()) std::printf("base: %s\n", h.base.c_str());
    // A negative size is raised to 0 first, since converting it to size_t would give a huge
    // number. A short file is reported but leaves the exit status at 0.
    if (h.dataOffset + size_t(std::max(h.size, 0)) > d.size()) std::printf("damaged: the file is shorter than its header states\n");
    if ((h.kind == RCT_TS00 || h.kind == RCT_TS01) && o.hasPassword) {
        uint8_t key[1024];
        pic_key_from_password(o.password.c_str(), key);
        // Limited to the bytes the file really holds, so the reads below stay inside d.
        size_t n = std::min<size_t>(size_t(std::max(h.size, 0)), d.size() - h.dataOffset);
        // The key repeats every 1024 bytes: in a block of 3000, byte 2998 uses key[950]. Testing n
        // first keeps n - 2 from wrapping.
        bool ok = n >= 2 && (d[h.dataOffset + n - 2] ^ key[(n - 2) & 1023]) == kScrambleMarker[0] &&
                  (d[h.dataOffset + n - 1] ^ key[(n - 1) & 1023]) == kScrambleMarker[1];
        std::printf("password: %s\n", ok ? "matches" : "does not match");
    }
    return 0;
}

// PNG, BMP, JPEG and WebP: what the file is and whether the engine reads it.
static int InfoLibraryKind(int kind, const std::vector<uint8_t>& d, const Options& o)
{
    std::string format = kKindNames[kind];
    if (kind == FILE_PNG) {
        PngPixels px;
        // A failed read only leaves out the details; the refusal is reported by the full decode
        // further down.
        if (png_read_pixels(d.data(), d.size(), px)) {
            // Indexed by PNG colour type; 1 and 5 are not valid types, hence the blanks.
            static const char* const kTypes[] = {"grey", "", "RGB", "palette", "grey + alpha", "", "RGBA"};
            char buf[64];
            std::snprintf(buf, sizeof buf, ", %d-bit %s%s", px.bit_depth, kTypes[px.colour_type & 7],
                          px.transparency && !(px.colour_type & PNG_COLOR_MASK_ALPHA) ? " + tRNS" : "");
            format += buf;
        }
    }
    WebPBitstreamFeatures f;
    // f is filled only when this succeeds, so each later use of it is guarded by webpHeader.
    bool webpHeader = kind == FILE_WEBP && WebPGetFeatures(d.data(), d.size(), &f) == VP8_STATUS_OK;
    if (webpHeader) format += f.format == 2 ? ", lossless" : f.format == 1 ? ", lossy" : ", mixed";
    if (webpHeader && f.has_animation) format += ", animated";
    std::printf("format: %s\n", format.c_str());
    // Taken from the header, so the size is shown even when the engine then refuses the file.
    // Other kinds get theirs from the decoded page.
    if (webpHeader) std::printf("size: %d x %d\n", f.width, f.height);
    std::printf("file: %zu bytes\n", d.size());
    Page* c = nullptr;
    Page* a = nullptr;
    std::string err;
    if (!DecodeLibraryKind(kind, d, &c, &a, err)) {
        std::printf("the engine refuses it: %s\n", err.c_str());
        return 1;
    }
    if (!webpHeader) std::printf("size: %d x %d\n", c->width, c->height);
    std::printf("transparency: %s\n", a ? "yes (its mask name finds it)" : "no");
    // A mismatch is only a note and does not change the exit status.
    if (KindOfName(o.args[0]) != kind)
        std::printf("note: the engine reads pictures by their extension; this %s file needs .%s\n", kKindNames[kind],
                    kind == FILE_JPEG ? "jpg" : kind == FILE_WEBP ? "webp" : kind == FILE_PNG ? "png" : "bmp");
    return 0;
}

static int Info(const Options& o)
{
    std::vector<uint8_t> d;
    if (!ReadFile(o.args[0], d)) { std::fprintf(stderr, "velkin-img: cannot read %s\n", o.args[0].c_str()); return 1; }
    int kind = Sniff(d);
    if (kind == FILE_UNKNOWN) { std::fprintf(stderr, "velkin-img: %s %s\n", o.args[0].c_str(), kNotAPicture); return 1; }
    return kind == FILE_RCT ? InfoRct(d, o) : InfoLibraryKind(kind, d, o);
}

int main(int argc, char** argv)
{
    // Asking for help succeeds on stdout; giving no command prints the same text to stderr with
    // status 2.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "--version")) { std::puts("velkin-img " VELKIN_VERSION_TEXT); return 0; }
    std::string cmd = argv[1];
    Options o;
    std::string err;
    if (!ParseOptions(argc, argv, o, err)) { std::fprintf(stderr, "velkin-img: %s\n%s", err.c_str(), kUsage); return 2; }
    g_pngErrorBox = false;
    if (cmd == "encode" || cmd == "mask") {
        if (o.args.size() != 2) { std::fputs(kUsage, stderr); return 2; }
        Picture pic;
        if (!ReadPng(o.args[0], pic, err)) { std::fprintf(stderr, "velkin-img: %s\n", err.c_str()); return 1; }
        // The mask command neither tests the output's extension nor uses --base or a password.
        if (cmd == "mask") return EncodeRc8(pic, true, o.args[1]);
        if (EndsWith(o.args[1], ".rc8")) {
            // Refused rather than ignored, so nobody gets an RC8 file believing it is scrambled or
            // a difference.
            if (!o.base.empty() || o.hasPassword) { std::fprintf(stderr, "velkin-img: --base and --password make RCT files only\n"); return 2; }
            return EncodeRc8(pic, false, o.args[1]);
        }
        if (!EndsWith(o.args[1], ".rct")) { std::fprintf(stderr, "velkin-img: the output must end in .rct or .rc8\n"); return 2; }
        return EncodeRct(pic, o, o.args[1]);
    }
    if (cmd == "decode") {
        if (o.args.size() != 2) { std::fputs(kUsage, stderr); return 2; }
        return Decode(o);
    }
    if (cmd == "info") {
        if (o.args.size() != 1) { std::fputs(kUsage, stderr); return 2; }
        return Info(o);
    }
    std::fprintf(stderr, "velkin-img: unknown command %s\n%s", cmd.c_str(), kUsage);
    return 2;
}
