// read_picture.h -- the tests that look at a run's PNG read it this way, and compare it with a
// golden picture kept in the source tree (made again, to be looked at, with
// VELKIN_UPDATE_GOLDEN=1).
#pragma once
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// A picture as blue, green, red bytes, row after row.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> bgr;
};

// The picture of a PNG file.
inline bool ReadPicture(const std::string& path, Picture& p)
{
    std::string data;
    if (!plat_read_file(path, data, 64u << 20)) return false;
    Page* colour = nullptr;
    Page* alpha = nullptr;
    g_pngErrorBox = false;
    if (!png_decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &colour, &alpha) || !colour) return false;
    p.w = colour->width;
    p.h = colour->height;
    p.bgr.clear();
    for (int y = 0; y < colour->height; ++y) p.bgr.insert(p.bgr.end(), page_row(colour, y), page_row(colour, y) + 3 * colour->width);
    page_release(colour, true);
    if (alpha) page_release(alpha, true);
    return true;
}

// The pixels that differ by more than tolerance in a colour: how many and where ("" when none).
inline std::string Differences(const Picture& a, const Picture& b, int tolerance = 0, int* count = nullptr)
{
    if (count) *count = 0;
    if (a.w != b.w || a.h != b.h) return "the sizes differ";
    int n = 0, x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            size_t i = (size_t(y) * size_t(a.w) + size_t(x)) * 3;
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(a.bgr[i + k]) - int(b.bgr[i + k])));
            if (d <= tolerance) continue;
            ++n;
            x0 = std::min(x0, x); y0 = std::min(y0, y); x1 = std::max(x1, x); y1 = std::max(y1, y);
        }
    if (count) *count = n;
    if (!n) return "";
    return std::to_string(n) + " pixels differ in (" + std::to_string(x0) + "," + std::to_string(y0) + ")-(" +
           std::to_string(x1) + "," + std::to_string(y1) + ")";
}

// Reads a run's picture and its golden picture, of the same size, to be compared. With
// VELKIN_UPDATE_GOLDEN set the golden picture is made again from the run's instead and there is
// nothing to compare (false); false also when either cannot be read or the sizes differ (a
// failure of the test).
inline bool ReadGoldenPair(const std::string& shot, const std::string& golden, Picture& got, Picture& want)
{
    if (!ReadPicture(shot, got)) {
        ADD_FAILURE() << "cannot read the picture " << shot;
        return false;
    }
    if (std::getenv("VELKIN_UPDATE_GOLDEN")) {
        std::string png;
        bool made = plat_read_file(shot, png, 64u << 20) && plat_write_file_atomic(golden, png.data(), png.size(), false);
        EXPECT_TRUE(made) << golden;
        return false;
    }
    if (!ReadPicture(golden, want)) {
        ADD_FAILURE() << "cannot read " << golden << " (make it with VELKIN_UPDATE_GOLDEN=1)";
        return false;
    }
    if (got.w != want.w || got.h != want.h) {
        ADD_FAILURE() << shot << " is " << got.w << "x" << got.h << ", " << golden << " " << want.w << "x" << want.h;
        return false;
    }
    return true;
}
