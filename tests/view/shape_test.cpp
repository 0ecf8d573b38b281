// --scale and --aspect on the PNG: its size, and each of its rows a whole dot
// row of the screen with every dot repeated, never blended.
#include "view_fixture.hpp"

namespace {

using namespace view_test;

// Each dot row tells its own number in its first nine dots (white for a one
// bit), so that a row of the picture can be traced back to the dot row it
// shows; the rest is noise in all eight codes.
Screen numbered_rows() {
    Screen s;
    std::mt19937 rng(12);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            s.dot(x, y, x < 9 ? ((y >> (8 - x)) & 1) * 7 : static_cast<int>(rng() % 8));
    return s;
}

struct ShapeCase {
    const char *name;
    std::vector<std::string> args;
    int scale;
    bool aspect;
    bool to_stdout;
};

void PrintTo(const ShapeCase &c, std::ostream *os) {
    *os << c.name;
}

const ShapeCase kShapes[] = {
    {"square", {}, 1, false, false},
    {"scale_2", {"--scale", "2"}, 2, false, false},
    {"scale_3", {"--scale=3"}, 3, false, false},
    {"scale_4", {"--scale", "4"}, 4, false, false},
    {"aspect", {"--aspect"}, 1, true, false},
    {"aspect_scale_2", {"--aspect", "--scale", "2"}, 2, true, false},
    {"aspect_scale_3", {"--scale", "3", "--aspect"}, 3, true, false},
    {"aspect_scale_4", {"--aspect", "--scale=4"}, 4, true, false},
    {"square_to_stdout", {}, 1, false, true},
    {"aspect_scale_2_to_stdout", {"--aspect", "--scale=2"}, 2, true, true},
};

class Shaped : public ViewTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(Shaped, EveryRowIsOneDotRowEnlarged) {
    const ShapeCase &c = GetParam();
    Screen s = numbered_rows();
    write_file(dir / "screen", s.bytes);
    std::vector<std::string> args{"--screen", (dir / "screen").string(), "--png"};
    args.push_back(c.to_stdout ? "-" : (dir / "out.png").string());
    args.insert(args.end(), c.args.begin(), c.args.end());

    Result r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto png = c.to_stdout ? decode_any({}, Bytes(r.out.begin(), r.out.end()))
                           : decode_any(dir / "out.png");
    ASSERT_TRUE(png) << "no PNG";
    if (c.to_stdout) {
        EXPECT_FALSE(fs::exists(dir / "-"));
    }
    int height = (c.aspect ? 480 : 400) * c.scale;
    ASSERT_EQ(png->width, 640 * c.scale);
    ASSERT_EQ(png->height, height);

    Bytes dots = expected_rgb(s);
    std::size_t pitch = std::size_t{640} * c.scale * 3;
    std::vector<int> shown; // the dot row of each picture row
    for (int row = 0; row < height; ++row) {
        const unsigned char *px = &png->rgb[row * pitch];
        int y = 0;
        for (int bit = 0; bit < 9; ++bit) y = y << 1 | (px[bit * c.scale * 3] != 0);
        ASSERT_LT(y, kH) << "row " << row;
        for (int x = 0; x < kW * c.scale; ++x)
            ASSERT_EQ(std::memcmp(px + x * 3, &dots[(y * kW + x / c.scale) * 3], 3), 0)
                << "row " << row << " (dot row " << y << "), pixel " << x;
        shown.push_back(y);
    }
    // In order, every dot row, each as often as its height asks: scale times
    // for square dots, 1.2 x scale rounded either way for the monitor's.
    int low = c.aspect ? c.scale * 6 / 5 : c.scale;
    int high = c.aspect ? (c.scale * 6 + 4) / 5 : c.scale;
    std::vector<int> times(kH, 0);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            ASSERT_GE(shown[i], shown[i - 1]) << "row " << i;
        }
        ++times[shown[i]];
    }
    for (int y = 0; y < kH; ++y) {
        EXPECT_GE(times[y], low) << "dot row " << y;
        EXPECT_LE(times[y], high) << "dot row " << y;
    }
    // At scale 1 the one row of five shown twice is the middle one.
    if (c.aspect && c.scale == 1) {
        for (int y = 0; y < kH; ++y) EXPECT_EQ(times[y], y % 5 == 2 ? 2 : 1) << "dot row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(View, Shaped, ::testing::ValuesIn(kShapes),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
