// What the monitor shows: the screen file's bytes turned into pixels, shared
// by the PNG writer and the window.
#pragma once
#include <cstddef>

#include "pc98/screen_file.hpp"

namespace view {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr std::size_t kRgbBytes = std::size_t{kWidth} * kHeight * 3;

// Only the header with the display byte and planes B, R and G reach the
// monitor; plane I is not shown in the default palette, so the viewer reads
// the file only up to the last visible byte of plane G.
constexpr std::size_t kShownEnd = pc98::kPlaneBase + 2 * pc98::kPlaneWindow + pc98::kPlaneVisible;

// Turns the first kShownEnd bytes of a screen file into kWidth x kHeight RGB
// pixels, three bytes each, rows top to bottom.
void render(const unsigned char *screen, unsigned char *rgb);

} // namespace view
