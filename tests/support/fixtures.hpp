// Helpers shared by the tests: temporary folders, files, XBM text, screens.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string make_temp_dir();
void remove_tree(const std::string &path);
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

// XBM text in the layout X11 and bitpane write: 12 values a line.
std::string xbm_text(const std::string &name, int width, int height,
                     const std::vector<std::uint8_t> &bytes);

// Code page 932 bytes of UTF-8 text, converted by iconv.
std::string cp932(const std::string &utf8);
