/*
 * Checks the byte conversion and the plane, display and mode calls against a screen held in
 * memory. The calls take no screen argument, yet their effects are read back through a
 * MemoryScreen, so each test that uses them creates one first. Display and mode are each watched
 * as one byte of that same memory.
 */
#include "screen/planes.hpp"
#include "support/memory_screen.hpp"

#include <gtest/gtest.h>

using namespace bitpane;

TEST(ReverseByte, KnownValues) {
    // The bits are mirrored and then inverted: 0x12 is 00010010, mirrored 01001000, inverted
    // 10110111, which is 0xB7.
    const std::uint8_t cases[][2] = {{0x00, 0xFF}, {0xFF, 0x00}, {0x01, 0x7F},
                                     {0x80, 0xFE}, {0x03, 0x3F}, {0xC0, 0xFC},
                                     {0x12, 0xB7}, {0x3C, 0xC3}, {0x0F, 0x0F}};
    for (auto &c : cases) EXPECT_EQ(reverse_byte(c[0]), c[1]) << int(c[0]);
}

TEST(ReverseByte, IsItsOwnInverseWithSixteenFixedPoints) {
    int fixed = 0;
    for (int v = 0; v < 256; ++v) {
        auto b = static_cast<std::uint8_t>(v);
        EXPECT_EQ(reverse_byte(reverse_byte(b)), b);
        if (reverse_byte(b) == b) ++fixed;
    }
    // A byte maps to itself when bit i differs from bit 7 - i; four such pairs with two choices
    // each give 2^4 = 16.
    EXPECT_EQ(fixed, 16);
    for (int v : {0x0F, 0x17, 0x2B, 0x33, 0x4D, 0x55, 0x69, 0x71, 0x8E, 0x96, 0xAA, 0xB2, 0xCC,
                  0xD4, 0xE8, 0xF0})
        EXPECT_EQ(reverse_byte(static_cast<std::uint8_t>(v)), v);
}

TEST(Planes, EachPlaneHoldsItsOwnBytesAtItsFileOffset) {
    MemoryScreen screen;
    for (int p = 0; p < 4; ++p) write_vram(p, 31999 - p, static_cast<std::uint8_t>(0x10 + p));
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(screen.plane(p, 31999 - p), 0x10 + p);
        EXPECT_EQ(read_vram(p, 31999 - p), 0x10 + p);
        // Reads where the next plane wrote: plane 3 looks at 31999, which holds 0x10 in plane 0
        // only, so planes sharing memory would show.
        EXPECT_EQ(read_vram(p, 31999 - ((p + 1) % 4)), 0) << "plane " << p;
    }
}

TEST(Planes, ClearingLeavesTheHiddenBytes) {
    MemoryScreen screen;
    for (int p = 0; p < 4; ++p) {
        memset(&screen.plane(p, 0), 0xA5, pc98::kPlaneWindow);
    }
    clear_planes();
    for (int p = 0; p < 4; ++p) {
        for (int o = 0; o < 32000; ++o) ASSERT_EQ(screen.plane(p, o), 0) << p << " " << o;
        // The picture takes 80 x 400 = 32000 bytes; the 768 after it in the window must survive.
        for (int o = 32000; o < 32768; ++o) ASSERT_EQ(screen.plane(p, o), 0xA5) << p << " " << o;
    }
}

TEST(Planes, DisplayAndModeChangeOnlyTheirBytes) {
    MemoryScreen screen;
    // Filling starts at the planes, so the mode byte is still 0 when checked below.
    for (std::size_t i = pc98::kPlaneBase; i < ScreenImage::kSize; ++i)
        screen.data()[i] = static_cast<unsigned char>(i * 7);
    unsigned char before[ScreenImage::kSize];
    memcpy(before, screen.data(), sizeof before);

    disp_vram(0);
    EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 0);
    // Plane memory stays readable while the display is off.
    EXPECT_EQ(read_vram(2, 100), before[ScreenImage::offset(2, 100)]);
    disp_vram(1);
    EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 1);
    EXPECT_EQ(screen.bytes[pc98::kModeByte], 0);
    crt_init();
    EXPECT_EQ(screen.bytes[pc98::kModeByte], 1);
    EXPECT_EQ(inregs.h.ah, 0x42);
    EXPECT_EQ(inregs.h.ch, 0xC0);
    EXPECT_EQ(0, memcmp(before + pc98::kPlaneBase, screen.data() + pc98::kPlaneBase,
                        sizeof before - pc98::kPlaneBase));
}

TEST(Machine, OtherPortsAndCallsChangeNothing) {
    MemoryScreen screen;
    pc98::outp(0xA2, 0x0C);
    pc98::outp(0xA0, 0x0D); // the text controller, not the graphics one
    pc98::outp(0xA2, 0x0E);
    EXPECT_EQ(screen.bytes[pc98::kDisplayByte], 0);
    pc98::Regs in = {}, out;
    in.h.ah = 0x42;
    in.h.ch = 0x80;
    pc98::int86(0x18, &in, &out);
    // CH now matches what crt_init leaves in inregs, but the interrupt is 0x1A, so the mode must
    // still stay 0.
    in.h.ch = 0xC0;
    pc98::int86(0x1A, &in, &out);
    EXPECT_EQ(screen.bytes[pc98::kModeByte], 0);
}
