// The XBM reader on files that it must read whole: the input chooses the
// size, the position and how the text is laid out (blanks, line ends,
// comments, hot spot lines, digit case, values per line), always within the
// reader's rules. The planes must then hold exactly the values, moved onto
// the screen, and nothing else may change.
#include "bitmap/filename.hpp"
#include "bitmap/xbm_reader.hpp"
#include "input_file.hpp"
#include "pc98/host.hpp"
#include "pc98/screen_file.hpp"
#include "support/exit_trap.hpp"
#include "support/screen_image.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using pc98::kPlaneWindow;

static unsigned char screen[pc98::kScreenFileSize];
static unsigned char fresh[pc98::kScreenFileSize];
static unsigned char want[pc98::kScreenFileSize];
static const char *name; // the input file as typed

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    name = fuzz::make_input_file();
    ScreenImage::put_header(fresh);
    for (int p = 0; p < 4; ++p)
        for (std::size_t o = 0; o < kPlaneWindow; ++o)
            fresh[ScreenImage::offset(p, o)] = static_cast<unsigned char>(o * 7 + p);
    pc98::attach_screen(screen);
    return 0;
}

// The plane byte of an XBM byte, worked out here on its own: leftmost dot
// in bit 0 becomes bit 7, ink (1) becomes 0.
static unsigned char plane_byte(unsigned char xbm) {
    unsigned r = 0;
    for (int b = 0; b < 8; ++b)
        if (xbm & (1u << b)) r |= 0x80u >> b;
    return static_cast<unsigned char>(~r);
}

// Text that holds no keyword and no lower-case x.
static const char *const kComments[] = {"", "/* made by hand */", "/* row */", "// 1bpp",
                                        "/* \xb1\xb2 */"};
static const char *const kArrays[] = {"static char %s_bits[] = {",
                                      "static unsigned char %s_bits[] = {",
                                      "static const unsigned char %s_bits[]={"};
static const char *const kNames[] = {"pic", "a", "my_icon_2", "X"};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Mostly small pictures, which load fast; now and then up to the screen.
    bool big = in.ConsumeIntegralInRange(0, 7) == 7;
    int width = in.ConsumeIntegralInRange(1, big ? 640 : 64);
    int height = in.ConsumeIntegralInRange(1, big ? 400 : 48);
    int pos_x = in.ConsumeIntegralInRange(0, 700);
    int pos_y = in.ConsumeIntegralInRange(0, 500);
    const char *eol = in.ConsumeBool() ? "\r\n" : "\n";
    const char *id = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    bool upper_digits = in.ConsumeBool();
    int per_line = in.ConsumeIntegralInRange(1, 16);
    int indent = in.ConsumeIntegralInRange(0, 6);
    int blanks = in.ConsumeIntegralInRange(0, 3); // after each comma
    bool hot_spot = in.ConsumeBool();
    const char *comment = kComments[in.ConsumeIntegralInRange<std::size_t>(0, 4)];

    std::string text;
    char line[256];
    auto add = [&](const char *s) {
        text += s;
        text += eol;
    };
    if (in.ConsumeBool()) add("/* an XBM picture, with x and X in it */");
    std::snprintf(line, sizeof line, "#define %s_width%s%d", id, in.ConsumeBool() ? "\t" : " ",
                  width);
    add(line);
    if (hot_spot) {
        std::snprintf(line, sizeof line, "#define %s_x_hot 1", id);
        add(line);
    }
    std::snprintf(line, sizeof line, "#define %s_height %d", id, height);
    add(line);
    if (hot_spot) {
        std::snprintf(line, sizeof line, "#define %s_y_hot 0", id);
        add(line);
    }
    std::snprintf(line, sizeof line, kArrays[in.ConsumeIntegralInRange<std::size_t>(0, 2)], id);
    add(line);

    int byte_width = (width + 7) / 8;
    int count = byte_width * height;
    std::vector<unsigned char> values(static_cast<std::size_t>(count));
    for (unsigned char &v : values) v = in.ConsumeIntegral<unsigned char>();
    for (int i = 0; i < count; i += per_line) {
        std::string value_line(static_cast<std::size_t>(indent), ' ');
        for (int k = i; k < count && k < i + per_line; ++k) {
            std::snprintf(line, sizeof line, upper_digits ? "0x%02X" : "0x%02x",
                          values[static_cast<std::size_t>(k)]);
            value_line += line;
            value_line += k == count - 1 ? "};" : ",";
            if (k != count - 1 && k != i + per_line - 1) value_line.append(blanks, ' ');
        }
        if (*comment != '\0') value_line += std::string(" ") + comment;
        // A value is read only with more than 7 characters from just after
        // the x before it (or the line start) to the end of the line.
        std::size_t from = 0, last = value_line.rfind('x');
        std::size_t x = value_line.rfind('x', last == 0 ? 0 : last - 1);
        if (x != std::string::npos && x < last) from = x + 1;
        while (value_line.size() + std::strlen(eol) - from <= 7) value_line += ' ';
        text += value_line;
        text += eol;
    }
    if (in.ConsumeBool()) add("0x11, 0x22, 0x33, 0x44 /* more than needed */");

    fuzz::write_input(text.data(), text.size());

    // The picture is moved left and up just far enough to fit.
    int column = pos_x / 8, row = pos_y;
    if (column + byte_width > 80) column = 80 - byte_width;
    if (row + height > 400) row = 400 - height;
    std::memcpy(want, fresh, sizeof want);
    want[pc98::kModeByte] = 1;
    want[pc98::kDisplayByte] = 1;
    for (int y = 0; y < height; ++y)
        for (int c = 0; c < byte_width; ++c)
            for (int p = 0; p < 3; ++p)
                want[ScreenImage::offset(p, (row + y) * 80 + column + c)] =
                    plane_byte(values[static_cast<std::size_t>(y * byte_width + c)]);

    std::memcpy(screen, fresh, sizeof screen);
    try {
        bitpane::load_bitmapdata(name, static_cast<std::int16_t>(pos_x),
                                 static_cast<std::int16_t>(pos_y));
    } catch (const ExitCalled &e) {
        std::fprintf(stderr, "exit status %d on:\n%s\n", e.status, text.c_str());
        std::abort();
    }
    if (bitpane::fp != nullptr || std::memcmp(screen, want, sizeof screen) != 0) {
        std::fprintf(stderr, "the planes differ after loading:\n%s\n", text.c_str());
        std::abort();
    }
    return 0;
}
