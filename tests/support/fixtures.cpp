/*
 * Gives the tests their groundwork: unique folders, whole files read and written as bytes, XBM
 * source built from numbers, and UTF-8 turned into code page 932. Folder creation and text
 * conversion throw when they fail, while reading, writing and removal pass failures over in
 * silence. A folder stays until the caller hands its path to the removal helper.
 */
#include "support/fixtures.hpp"

#include "support/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bitpane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

void remove_tree(const std::string &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string &path) {
    // A path that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string xbm_text(const std::string &name, int width, int height,
                     const std::vector<std::uint8_t> &bytes) {
    std::string text = "#define " + name + "_width " + std::to_string(width) + "\n#define " + name +
                       "_height " + std::to_string(height) + "\nstatic char " + name +
                       "_bits[] = {\n   ";
    char value[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(value, sizeof value, "0x%02x", bytes[i]);
        text += value;
        // With 13 values, index 11 ends the first line with a comma and index 12 closes the array
        // with none.
        text += i + 1 == bytes.size() ? "};\n" : (i % 12 == 11 ? ",\n   " : ", ");
    }
    return text;
}

std::string cp932(const std::string &utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
#ifdef HOST_ICONV
    // A cross build's sysroot has no conversion modules; the host's has.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        RunResult r = run_program(HOST_ICONV, {"-f", "UTF-8", "-t", "CP932"}, {.input = utf8});
        if (r.status != 0) throw std::runtime_error("iconv: " + r.err);
        return r.out;
    }
#endif
    std::string out(utf8.size() * 2 + 8, '\0');
    char *in = const_cast<char *>(utf8.data()), *o = out.data();
    std::size_t inleft = utf8.size(), outleft = out.size();
    std::size_t rc = iconv(cd, &in, &inleft, &o, &outleft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv");
    // outleft is the room not used: one 3-byte kana gets a 14-byte buffer, fills 2 and leaves 12,
    // so 2 are kept.
    out.resize(out.size() - outleft);
    return out;
}
