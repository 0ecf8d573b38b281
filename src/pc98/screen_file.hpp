// The screen file: the four graphics planes and the display state, kept in
// one file so that every run and the viewer see the same screen.
#pragma once
#include <cstddef>
#include <sys/stat.h>

namespace pc98 {

constexpr std::size_t kScreenFileSize = 131104;
constexpr char kMagic[8] = {'P', 'C', '9', '8', 'V', 'R', 'A', 'M'}; // the file's first bytes
constexpr std::size_t kVersionByte = 8;
constexpr std::size_t kPlaneBase = 32;       // file offset of plane 0
constexpr std::size_t kPlaneWindow = 32768;  // bytes per plane in the file
constexpr std::size_t kPlaneVisible = 32000; // bytes the monitor shows
constexpr std::size_t kDisplayByte = 9;      // 1 shown, 0 blanked
constexpr std::size_t kModeByte = 10;        // 0 never set, 1 640 x 400 colour
constexpr unsigned char kVersion = 1;
constexpr std::size_t kPathMax = 4096;

// Finds where the screen file lives. With make_dirs, missing directories of
// the default location are made (0700). Returns nullptr, or why it failed.
const char *screen_path(char *path, std::size_t size, bool make_dirs);

// Why the file that st describes cannot be a screen file (not a regular
// file, or not its size), or nullptr.
const char *check_file(const struct stat &st);

// Whether a and b describe the same file: the one test of "is this still
// the screen file?" for the machine and the viewer alike.
bool same_file(const struct stat &a, const struct stat &b);
// Whether path still names the file that st describes: it was neither
// deleted nor another renamed over it.
bool still_named(const char *path, const struct stat &st);

// Why the first bytes of a file do not start a screen file, or nullptr.
const char *check_header(const unsigned char *head);

// Maps an existing screen file shared. Returns nullptr and sets *screen, or
// the reason the file cannot be used; the file itself is never changed then.
// errno is ENOENT afterwards only when there is no file at path. With kept,
// the file stays open and *kept is its descriptor.
const char *map_screen(const char *path, bool writable, unsigned char **screen,
                       int *kept = nullptr);

// Makes a complete, zeroed screen file at path unless one appears there
// first; a second run racing on the same name never sees a partial file.
const char *create_screen(const char *path);

} // namespace pc98
