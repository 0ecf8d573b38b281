// The graphics screen: four bit planes of 80 bytes x 400 rows, the display
// controller and the graphics mode.
#pragma once
#include "pc98/machine.hpp"

#include <cstdint>

namespace bitpane {

constexpr int kPlaneBytes = 0x7D00; // shown bytes of a plane: 80 x 400

// Plane addresses, indexed B, R, G, I.
extern const std::uint32_t vadd[4];
extern pc98::Regs inregs, outregs;

std::uint8_t read_vram(int plane, int offset);
void write_vram(int plane, int offset, std::uint8_t data);
// The first byte of a plane; the kPlaneBytes shown bytes follow it. A loop
// over many bytes takes it once rather than going through far_ptr per byte.
unsigned char *vram_plane(int plane);
void clear_planes();
void disp_vram(int type); // 0 stops the graphics display, 1 starts it
void crt_init();          // 640 x 400 colour graphics

// Bit order reversed, then inverted: XBM keeps its leftmost dot in bit 0 and
// ink as 1; the planes keep it in bit 7 and ink as 0. Inline: the reader and
// the writer look up every byte of a picture.
struct ReverseTable {
    std::uint8_t byte[256];
    constexpr ReverseTable() : byte() {
        for (int v = 0; v < 256; ++v) {
            int r = 0;
            for (int i = 0; i < 8; ++i)
                if (v & (1 << i)) r |= 0x80 >> i;
            byte[v] = static_cast<std::uint8_t>(~r);
        }
    }
};
inline constexpr ReverseTable kReversed;

inline std::uint8_t reverse_byte(std::uint8_t data) {
    return kReversed.byte[data];
}

} // namespace bitpane
