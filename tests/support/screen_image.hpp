// The bytes of a screen file, laid out by the program's own constants: the
// one place where tests, fuzzers and benchmarks build, read or change one.
#pragma once
#include "pc98/screen_file.hpp"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

struct ScreenImage {
    static constexpr std::size_t kSize = pc98::kScreenFileSize;
    static constexpr std::size_t kPlaneSize = pc98::kPlaneWindow;
    static constexpr std::size_t kVisible = pc98::kPlaneVisible;

    // File offset of byte `at` of plane p (0 B, 1 R, 2 G, 3 I).
    static constexpr std::size_t offset(int p, std::size_t at) {
        return pc98::kPlaneBase + kPlaneSize * static_cast<std::size_t>(p) + at;
    }
    // Whether the graphics mode was set, as by a load, or never, as in a
    // file just made.
    enum class Mode { never_set, set };

    // The header of a screen file at image: its name and version, the
    // display shown, the mode byte.
    static void put_header(unsigned char *image, Mode mode = Mode::never_set) {
        std::memcpy(image, pc98::kMagic, sizeof pc98::kMagic);
        image[pc98::kVersionByte] = pc98::kVersion;
        image[pc98::kDisplayByte] = 1;
        image[pc98::kModeByte] = mode == Mode::set ? 1 : 0;
    }

    std::string bytes;

    // The header, every plane zero.
    explicit ScreenImage(Mode mode = Mode::never_set) : bytes(kSize, '\0') {
        put_header(data(), mode);
    }
    // The bytes of a file, to be read as a screen.
    static ScreenImage from(std::string file) {
        ScreenImage image(std::move(file), 0);
        return image;
    }

    unsigned char *data() {
        return reinterpret_cast<unsigned char *>(bytes.data());
    }
    unsigned char &plane(int p, std::size_t at) {
        return data()[offset(p, at)];
    }
    unsigned char plane(int p, std::size_t at) const {
        return static_cast<unsigned char>(bytes.at(offset(p, at)));
    }
    unsigned char &display() {
        return data()[pc98::kDisplayByte];
    }
    unsigned char display() const {
        return static_cast<unsigned char>(bytes.at(pc98::kDisplayByte));
    }
    unsigned char mode() const {
        return static_cast<unsigned char>(bytes.at(pc98::kModeByte));
    }

    // Dot x, y in colour code (bit 0 B, 1 R, 2 G) on the three colour planes.
    void dot(int x, int y, int code) {
        std::size_t at = static_cast<std::size_t>(y * 80 + x / 8);
        auto mask = static_cast<unsigned char>(0x80 >> (x % 8));
        for (int p = 0; p < 3; ++p) {
            if (code & (1 << p))
                plane(p, at) |= mask;
            else
                plane(p, at) &= static_cast<unsigned char>(~mask);
        }
    }
    // The colour code of dot x, y.
    int code(int x, int y) const {
        std::size_t at = static_cast<std::size_t>(y * 80 + x / 8);
        int bit = 7 - x % 8;
        int c = 0;
        for (int p = 0; p < 3; ++p) c |= (plane(p, at) >> bit & 1) << p;
        return c;
    }

  private:
    ScreenImage(std::string file, int) : bytes(std::move(file)) {}
};
