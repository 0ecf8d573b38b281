// --sixel shows the very pixels of --png: ImageMagick decodes the sixel
// image, and each shape is compared dot for dot with the PNG.
#include "view_fixture.hpp"

#include "support/run.hpp"

namespace {

using namespace view_test;

struct SixelCase {
    const char *name;
    std::vector<std::string> shape;
    int width, height;
};

void PrintTo(const SixelCase &c, std::ostream *os) {
    *os << c.name;
}

const SixelCase kShapes[] = {
    {"scale_1", {}, 640, 400},
    {"scale_2", {"--scale", "2"}, 1280, 800},
    {"aspect", {"--aspect"}, 640, 480},
    {"aspect_scale_2", {"--aspect", "--scale", "2"}, 1280, 960},
    {"scale_3", {"--scale", "3"}, 1920, 1200},
    {"scale_4", {"--scale", "4"}, 2560, 1600},
    {"aspect_scale_3", {"--aspect", "--scale", "3"}, 1920, 1440},
    {"aspect_scale_4", {"--aspect", "--scale", "4"}, 2560, 1920},
};

class Sixel : public ViewTest, public ::testing::WithParamInterface<SixelCase> {};

TEST_P(Sixel, DecodesToThePng) {
    const SixelCase &c = GetParam();
    // Every colour, in runs of every length up to 8 dots, so that no pair
    // of neighbouring rows or columns looks alike.
    Screen s;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s.dot(x, y, (x / (1 + y % 8) + y / 3) % 8);
    write_file(dir / "screen", s.bytes);
    RunOptions o;
    o.dir = dir.string();
    o.env.push_back({"BITPANE_SCREEN", (dir / "screen").string()});

    std::vector<std::string> png_args = c.shape, sixel_args = c.shape;
    png_args.insert(png_args.end(), {"--png", "out.png"});
    sixel_args.push_back("--sixel");
    RunResult png = run_program(BITPANE_VIEW, png_args, o);
    ASSERT_EQ(png.status, 0) << png.err;
    RunResult sixel = run_program(BITPANE_VIEW, sixel_args, o);
    ASSERT_EQ(sixel.status, 0) << sixel.err;
    EXPECT_EQ(sixel.err, "");
    // One image in a DCS sequence, seven-bit, for any terminal.
    EXPECT_EQ(sixel.out.rfind("\033P", 0), 0u);
    EXPECT_EQ(sixel.out.substr(sixel.out.size() - 2), "\033\\");

    // ImageMagick reads sixel into its palette; its PNG writer takes the
    // colours from there.
    RunOptions decode;
    decode.input = sixel.out;
    RunResult back = run_program(CONVERT, {"sixel:-", "png:-"}, decode);
    ASSERT_EQ(back.status, 0) << back.err;
    auto got = decode_any({}, Bytes(back.out.begin(), back.out.end()));
    ASSERT_TRUE(got) << "no PNG from convert";
    auto want = decode_any(dir / "out.png");
    ASSERT_TRUE(want);
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_EQ(want->width, c.width);
    EXPECT_EQ(want->height, c.height);
    EXPECT_TRUE(got->rgb == want->rgb) << "the decoded sixel image differs from the PNG";
}

INSTANTIATE_TEST_SUITE_P(View, Sixel, ::testing::ValuesIn(kShapes),
                         [](const auto &p) { return std::string(p.param.name); });

// A blanked display is black, as in the PNG; a reader that goes away ends
// the run quietly by SIGPIPE, as it ends cat.
TEST_F(ViewTest, SixelOfABlankedScreenAndAReaderThatGoesAway) {
    Screen s;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s.dot(x, y, 7);
    s.display() = 0;
    write_file(dir / "screen", s.bytes);
    RunOptions o;
    o.dir = dir.string();
    o.env.push_back({"BITPANE_SCREEN", (dir / "screen").string()});
    RunResult sixel = run_program(BITPANE_VIEW, {"--sixel"}, o);
    ASSERT_EQ(sixel.status, 0) << sixel.err;
    RunOptions decode;
    decode.input = sixel.out;
    RunResult back = run_program(CONVERT, {"sixel:-", "png:-"}, decode);
    auto got = decode_any({}, Bytes(back.out.begin(), back.out.end()));
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_picture(expected_rgb(s), got->rgb));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    o.stdout_fd = ends[1];
    RunResult r = run_program(BITPANE_VIEW, {"--sixel"}, o);
    close(ends[1]);
    EXPECT_EQ(r.status, 128 + SIGPIPE) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
