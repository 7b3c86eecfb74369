// Packed DIBs made from pictures (one character per pixel, as in the GDI tests), for the tests of
// the conversion and drawing operations.
#pragma once

#include <string>
#include <vector>

#include "dib/dib.h"
#include "dib_images.h"
#include "support/gdi_test_support.h"

namespace dib_pictures {

using gdi_test::Picture;

// A complete uncompressed block whose pixels are the picture's colours. Below 24 bits the
// colour table holds the colours named by `table`, in order, and each pixel is the index of its
// colour there; at 24 bits `table` is empty and the pixels are the colours themselves.
PackedDib PackedDibOf(WORD bitCount, const Picture& picture, const std::string& table);

// A complete run-length-encoded block of the given size with a table of named colours.
PackedDib RleDibOf(WORD bitCount, int width, int height, const std::string& table, const dib_images::Bytes& bits);

// The colour table of named colours as RGBQUAD bytes.
dib_images::Bytes QuadsOf(const std::string& table);

// The bitmap's pixels as a picture; the bitmap is deleted. An empty picture for bitmap 0.
Picture TakePicture(HBITMAP bitmap);

}  // namespace dib_pictures
