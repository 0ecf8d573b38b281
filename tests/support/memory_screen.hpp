// A screen in memory for in-process tests, laid out as the screen file.
#pragma once
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"

#include <cstdint>
#include <cstring>

struct MemoryScreen {
    unsigned char bytes[pc98::kScreenFileSize];

    MemoryScreen() {
        memset(bytes, 0, sizeof bytes);
        memcpy(bytes, "PC98VRAM", 8);
        bytes[8] = 1;
        bytes[pc98::kDisplayByte] = 1;
        pc98::attach_screen(bytes);
    }
    unsigned char &plane(int p, int offset) {
        return bytes[pc98::kPlaneBase + pc98::kPlaneWindow * static_cast<std::size_t>(p) +
                     static_cast<std::size_t>(offset)];
    }
};
