// The picture's shape: the 640 x 400 dots enlarged by a whole factor, and
// with aspect as on the PC-98's 4:3 monitor, where a dot is 1.2 times as tall
// as it is wide (640 x 480 at scale 1). Shared by the window and the PNG, so
// that both show the same pixels.
#pragma once

namespace view {

constexpr int kMaxScale = 4;

struct Shape {
    int scale = 1; // 1 to kMaxScale
    bool aspect = false;
};

int width_of(Shape shape);
int height_of(Shape shape);

// Fills out (width_of(shape) RGB pixels) with row r of the shaped picture of
// rgb: each pixel is a copy of one dot, never a blend, so colours stay the
// palette's own.
void shape_row(const unsigned char *rgb, Shape shape, int r, unsigned char *out);

} // namespace view
