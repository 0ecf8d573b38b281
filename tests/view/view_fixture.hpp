// Running bitpane-view as a user runs it, in a test folder of its own, and
// the screen files and pictures the tests compare.
#pragma once
#include "support/fixtures.hpp"
#include "support/run.hpp"
#include "support/screen_image.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <png.h>
#include <random>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace view_test {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFileSize = ScreenImage::kSize;
constexpr std::size_t kPlane = ScreenImage::kPlaneSize;
constexpr int kW = 640, kH = 400;

// A screen file as bitpane leaves it.
struct Screen : ScreenImage {
    Screen() : ScreenImage(Mode::set) {}
};

// Two screens of every code, b a's complement in every plane, so that a
// picture read partly from each is caught in any dot.
inline void complementary_screens(Screen &a, Screen &b) {
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            a.dot(x, y, (x + y) % 8);
            b.dot(x, y, 7 - (x + y) % 8);
        }
}

// What the monitor must show, worked out dot by dot.
inline Bytes expected_rgb(const Screen &s) {
    Bytes rgb(std::size_t{kW} * kH * 3, 0);
    if (s.display() == 0) return rgb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int code = s.code(x, y);
            unsigned char *px = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
            px[0] = code & 2 ? 255 : 0;
            px[1] = code & 4 ? 255 : 0;
            px[2] = code & 1 ? 255 : 0;
        }
    return rgb;
}

inline Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path &path, const char *bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    ASSERT_TRUE(out.good()) << path;
}
inline void write_file(const fs::path &path, const Bytes &bytes) {
    write_file(path, reinterpret_cast<const char *>(bytes.data()), bytes.size());
}
// A template, so that a braced list still means Bytes.
template <std::same_as<std::string> String>
void write_file(const fs::path &path, const String &bytes) {
    write_file(path, bytes.data(), bytes.size());
}

struct Png {
    int width = 0, height = 0;
    Bytes rgb;
};

// Any size; from a file, or from bytes when path is empty.
inline std::optional<Png> decode_any(const fs::path &path, const Bytes &bytes = {}) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    bool begun = path.empty()
                     ? png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0
                     : png_image_begin_read_from_file(&image, path.c_str()) != 0;
    if (!begun) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    Png png{static_cast<int>(image.width), static_cast<int>(image.height),
            Bytes(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) return std::nullopt;
    return png;
}

inline std::optional<Bytes> decode_png(const fs::path &path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    if (image.width != kW || image.height != kH) {
        png_image_free(&image);
        return std::nullopt;
    }
    Bytes rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    return rgb;
}

// Reports the first wrong dot rather than thousands of them.
inline ::testing::AssertionResult same_picture(const Bytes &want, const Bytes &got) {
    if (want.size() != got.size())
        return ::testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
    for (std::size_t i = 0; i < want.size(); i += 3)
        if (std::memcmp(&want[i], &got[i], 3) != 0) {
            std::size_t dot = i / 3;
            return ::testing::AssertionFailure()
                   << "dot (" << dot % kW << ", " << dot / kW << ") is " << int{got[i]} << ","
                   << int{got[i + 1]} << "," << int{got[i + 2]} << ", want " << int{want[i]} << ","
                   << int{want[i + 1]} << "," << int{want[i + 2]};
        }
    return ::testing::AssertionSuccess();
}

using Result = RunResult;

class ViewTest : public ::testing::Test {
  protected:
    fs::path dir = make_temp_dir();

    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // Runs the viewer in the test folder, with HOME there too, and no screen
    // named in the environment unless env says so; a value of nullptr unsets.
    // Whatever a relative name makes stays in the test folder.
    Result run(const std::vector<std::string> &args,
               const std::map<std::string, const char *> &env = {}, RunOptions options = {}) {
        return run_program(BITPANE_VIEW, args, in_test_dir(env, std::move(options)));
    }
    // The same, for a run the test starts its own way.
    RunOptions in_test_dir(const std::map<std::string, const char *> &env = {},
                           RunOptions options = {}) {
        std::map<std::string, const char *> set = {
            {"HOME", dir.c_str()}, {"BITPANE_SCREEN", nullptr}, {"XDG_STATE_HOME", nullptr}};
        for (auto &[k, v] : env) set[k] = v;
        for (auto &[k, v] : set)
            options.env.push_back({k, v ? std::optional<std::string>(v) : std::nullopt});
        options.dir = dir;
        options.timeout_seconds = 10; // a viewer that hangs must not hang the suite
        return options;
    }

    std::set<std::string> listing() {
        std::set<std::string> names;
        for (auto &e : fs::recursive_directory_iterator(dir)) names.insert(e.path().string());
        return names;
    }
};

// Keeps what a file was, to show later that nothing touched it.
struct Unchanged {
    fs::path path;
    bool existed = false;
    Bytes bytes;
    timespec mtime{};
    explicit Unchanged(fs::path p) : path(std::move(p)) {
        struct stat st;
        existed = lstat(path.c_str(), &st) == 0;
        if (existed) {
            mtime = st.st_mtim;
            if (S_ISREG(st.st_mode)) bytes = read_file(path);
        }
    }
    ::testing::AssertionResult check() const {
        struct stat st;
        bool exists = lstat(path.c_str(), &st) == 0;
        if (exists != existed) return ::testing::AssertionFailure() << path << " appeared or went";
        if (!exists) return ::testing::AssertionSuccess();
        if (st.st_mtim.tv_sec != mtime.tv_sec || st.st_mtim.tv_nsec != mtime.tv_nsec)
            return ::testing::AssertionFailure() << path << " has a new mtime";
        if (S_ISREG(st.st_mode) && read_file(path) != bytes)
            return ::testing::AssertionFailure() << path << " has other bytes";
        return ::testing::AssertionSuccess();
    }
};

inline bool one_line(const std::string &s) {
    return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

} // namespace view_test
