#pragma once

#include <functional>
#include <string>

namespace support {

// Fills one row of RGB pixels (3 bytes each) for line `y`.
using RowPainter = std::function<void(int y, unsigned char* rgb)>;

// A baseline JPEG of `width` x `height` at `quality` (1-100), painted row by
// row, made with the same library the service decodes with.
std::string EncodeJPEG(int width, int height, int quality, const RowPainter& paint);

}  // namespace support
