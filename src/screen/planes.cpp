/*
 * Reaches the planes through far_ptr and drives the display through the machine's port and
 * interrupt calls.
 */
#include "screen/planes.hpp"

#include <cstring>

namespace bitpane {

const std::uint32_t vadd[4] = {
    pc98::far_address(0xA800, 0), // B
    pc98::far_address(0xB000, 0), // R
    pc98::far_address(0xB800, 0), // G
    pc98::far_address(0xE000, 0), // I
};

pc98::Regs inregs, outregs;

static constexpr unsigned kGdcCommandPort = 0xA2;
static constexpr unsigned char kGdcBlank = 0x0C; // + 1 shows

// offset must stay below 0x8000: plane 0 with 0x8000 gives linear 0xB0000, the first byte of plane
// 1.
std::uint8_t read_vram(int plane, int offset) {
    return *pc98::far_ptr(vadd[plane] + static_cast<std::uint32_t>(offset));
}

void write_vram(int plane, int offset, std::uint8_t data) {
    *pc98::far_ptr(vadd[plane] + static_cast<std::uint32_t>(offset)) = data;
}

unsigned char *vram_plane(int plane) {
    return pc98::far_ptr(vadd[plane]);
}

void clear_planes() {
    for (int plane = 0; plane < 4; ++plane) memset(vram_plane(plane), 0, kPlaneBytes);
}

void disp_vram(int type) {
    pc98::outp(kGdcCommandPort, static_cast<unsigned char>(kGdcBlank + type));
}

// The machine sets its mode byte only for this pair of ah and ch, after following a replaced
// screen file.
void crt_init() {
    inregs.h.ah = 0x42; // set graphics screen mode
    inregs.h.ch = 0xC0; // all 400 lines, colour
    pc98::int86(0x18, &inregs, &outregs);
}

} // namespace bitpane
