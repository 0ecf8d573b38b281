// What the monitor shows: the screen file's bytes turned into pixels, shared
// by the PNG writer and the window.
#pragma once
#include <cstddef>

#include "pc98/screen_file.hpp"

namespace view {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr std::size_t kRgbBytes = std::size_t{kWidth} * kHeight * 3;

// Only the display byte and planes B, R and G reach the monitor; plane I is
// not shown in the default palette, so a change there needs no redraw.
constexpr std::size_t kShownBegin = pc98::kPlaneBase;
constexpr std::size_t kShownEnd = pc98::kPlaneBase + 2 * pc98::kPlaneWindow + pc98::kPlaneVisible;

// Turns a copy of the screen file (same layout) into kWidth x kHeight RGB
// pixels, three bytes each, rows top to bottom.
void render(const unsigned char *screen, unsigned char *rgb);

// Brings what the monitor shows of the mapped screen into copy, a buffer of
// the screen file's size, and tells whether it differed. Returns false when
// the file shrank under the mapping while it was read.
bool fetch(const unsigned char *mapped, unsigned char *copy, bool *changed);

} // namespace view
