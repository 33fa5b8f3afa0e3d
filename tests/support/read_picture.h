// read_picture.h -- the tests that compare a run's PNG with a golden picture read both this way.
#pragma once
#include "graphics/graphics.h"
#include "platform/platform.h"
#include <string>
#include <vector>

// The picture of a PNG file as blue, green, red bytes.
inline bool ReadPicture(const std::string& path, int* w, int* h, std::vector<uint8_t>& out)
{
    std::string data;
    if (!plat_read_file(path, data, 64u << 20)) return false;
    Page* colour = nullptr;
    Page* alpha = nullptr;
    g_pngErrorBox = false;
    if (!png_decode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &colour, &alpha) || !colour) return false;
    *w = colour->width;
    *h = colour->height;
    out.clear();
    for (int y = 0; y < colour->height; ++y) out.insert(out.end(), page_row(colour, y), page_row(colour, y) + 3 * colour->width);
    page_release(colour, true);
    if (alpha) page_release(alpha, true);
    return true;
}
