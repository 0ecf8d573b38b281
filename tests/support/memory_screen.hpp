// A screen in memory for in-process tests, laid out as the screen file.
#pragma once
#include "pc98/host.hpp"
#include "support/screen_image.hpp"

struct MemoryScreen : ScreenImage {
    MemoryScreen() {
        pc98::attach_screen(data());
    }
    MemoryScreen(const MemoryScreen &) = delete; // the machine keeps its address
    MemoryScreen &operator=(const MemoryScreen &) = delete;
};
