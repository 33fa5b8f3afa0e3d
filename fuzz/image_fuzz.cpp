// image_fuzz.cpp -- libFuzzer target: any bytes as an RCT, RC8, PNG, BMP, JPEG or WebP
// picture decode to a page or are refused, never crash or read outside their buffers.
#include "fuzz_common.h"
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <cstring>
#include <string>

// Seeds: BMP pictures written here (the first byte picks the reading); the test pictures
// (PNG, JPEG, WebP) and RCT and RC8 pictures made from them by velkin-img come from fuzz/run.
static void WriteSeeds(const char* dir)
{
    int n = 0;
    for (int bits : {24, 8, 32}) {
        const int w = 3, h = 2;
        int stride = ((w * bits / 8) + 3) & ~3;
        int palette = bits == 8 ? 256 * 4 : 0;
        std::string bmp = "BM";
        FuzzPut32(bmp, uint32_t(54 + palette + stride * h));
        FuzzPut32(bmp, 0);
        FuzzPut32(bmp, uint32_t(54 + palette));
        FuzzPut32(bmp, 40); FuzzPut32(bmp, w); FuzzPut32(bmp, h);
        FuzzPut16(bmp, 1); FuzzPut16(bmp, uint16_t(bits));
        FuzzPut32(bmp, 0); FuzzPut32(bmp, uint32_t(stride * h)); FuzzPut32(bmp, 2835); FuzzPut32(bmp, 2835);
        FuzzPut32(bmp, 0); FuzzPut32(bmp, 0);
        for (int i = 0; i < palette; ++i) bmp.push_back(char(i * 7));
        for (int i = 0; i < stride * h; ++i) bmp.push_back(char(i * 31));
        FuzzSeed(dir, n, std::string(1, '\x04') + bmp);
    }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    FuzzSetUp(argc, argv, "imagefuzz");
    return 0;
}

static void Check(Page* p)
{
    if (!p) return;
    // Touch every byte: a page must be as large as it says.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < page_bytes(p); ++i) sum = uint8_t(sum + p->pixels[i]);
    page_release(p, true);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_pngErrorBox = false;
    // The first byte picks the reading; the rest is the file. RCT and RC8 inputs get their
    // magic put in front so that the fuzzer spends its time in the decompressor; WebP inputs
    // in mode 9 get a RIFF header around a lossless (VP8L) or lossy (VP8) chunk.
    if (size < 1) return 0;
    int mode = data[0] % 10;
    std::vector<uint8_t> file(data + 1, data + size);
    if (mode == 0 || mode == 1 || mode == 2) {
        if (file.size() < 8) file.resize(8);
        std::memcpy(file.data(), mode == 2 ? kRc8Magic : kRctMagic[mode == 0 ? 0 : 2], 8);
    }
    if (mode == 9 && !file.empty()) {
        bool lossless = file[0] & 1;
        std::vector<uint8_t> body(file.begin() + 1, file.end());
        if (body.size() & 1) body.push_back(0);
        uint32_t chunk = uint32_t(body.size()), riff = chunk + 12;
        std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(riff >> (8 * i)));
        for (char c : std::string("WEBPVP8")) w.push_back(uint8_t(c));
        w.push_back(lossless ? 'L' : ' ');
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(chunk >> (8 * i)));
        w.insert(w.end(), body.begin(), body.end());
        file.swap(w);
    }
    switch (mode) {
    case 0: case 1: case 5: Check(rct_decode(file.data(), file.size())); break;
    case 2: case 6: Check(rc8_decode(file.data(), file.size())); break;
    case 3: { Page* c; Page* a; if (png_decode(file.data(), file.size(), &c, &a)) { Check(c); Check(a); } break; }
    case 4: { Page* c; Page* a; if (bmp_decode(file.data(), file.size(), &c, &a)) { Check(c); Check(a); } break; }
    case 7: Check(jpeg_decode(file.data(), file.size())); break;
    case 8: case 9: { Page* c; Page* a; if (webp_decode(file.data(), file.size(), &c, &a)) { Check(c); Check(a); } break; }
    }
    // The raw decompressors over a small fixed picture, with exact-size output.
    if (file.size() > 4) {
        int32_t w = 1 + file[0] % 17, h = 1 + file[1] % 9;
        std::vector<uint8_t> out(3 * size_t(w) * h);
        rct_decompress(file.data() + 2, file.size() - 2, out.data(), w, h);
        rc8_decompress(file.data() + 2, file.size() - 2, out.data(), w, h);
    }
    return 0;
}
