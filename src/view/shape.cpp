#include "shape.hpp"

#include <cstring>

#include "frame.hpp"

namespace view {

int width_of(Shape shape) {
    return kWidth * shape.scale;
}

int height_of(Shape shape) {
    return (shape.aspect ? kHeight * 6 / 5 : kHeight) * shape.scale;
}

void shape_row(const unsigned char *rgb, Shape shape, int r, unsigned char *out) {
    // Row r shows the dot row under its centre: (r + 1/2) * 400 / height.
    // Without aspect that is r / scale; with it, at scale 1, the middle row
    // of every five is shown twice.
    int y = (2 * r + 1) * kHeight / (2 * height_of(shape));
    const unsigned char *dot = rgb + static_cast<std::size_t>(y) * kWidth * 3;
    if (shape.scale == 1) {
        std::memcpy(out, dot, std::size_t{kWidth} * 3);
        return;
    }
    for (int x = 0; x < kWidth; ++x, dot += 3)
        for (int i = 0; i < shape.scale; ++i, out += 3) std::memcpy(out, dot, 3);
}

} // namespace view
