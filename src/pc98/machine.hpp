// The PC-98 as the program sees it: graphics memory at segment:offset
// addresses, I/O ports, and the BIOS software interrupts.
#pragma once
#include <cstdint>

namespace pc98 {

// A segment:offset address, segment in the high word.
constexpr std::uint32_t far_address(std::uint16_t segment, std::uint16_t offset) {
    return (static_cast<std::uint32_t>(segment) << 16) | offset;
}

// The byte of memory at a segment:offset address; only the graphics planes
// exist on this machine.
unsigned char *far_ptr(std::uint32_t address);

void outp(unsigned port, unsigned char value);

struct WordRegs {
    std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct ByteRegs {
    std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union Regs {
    WordRegs x;
    ByteRegs h;
};

// A software interrupt with the registers in *in; *out gets them back.
void int86(int number, const Regs *in, Regs *out);

} // namespace pc98
