// bitpane-view run as a user runs it: PNG pictures checked dot by dot against
// the planes, and the screen file left alone whatever happens.
#include "view_fixture.hpp"

namespace {

using namespace view_test;

// Pictures: each dot compared with the planes.

struct PictureCase {
    // The name becomes the last part of the test's name through the generator below, so it may
    // hold only letters, digits and underscores, and no two rows may share one.
    const char *name;
    // Draws into a new Screen. The test derives both the file it writes and the picture it expects
    // from that same object.
    void (*fill)(Screen &);
};

// In row 0 the dots 0 to 7 get codes 0 to 7. Without x / 8 each later byte of the row would repeat
// that pattern, tying a code to one bit position; with it, dot 8 gets (8 + 0 + 1) % 8 = 1, so the
// pattern moves on by one with each byte. The 3 * y keeps a dot different from those above and
// below it.
void every_code_in_every_bit(Screen &s) {
    // Neighbouring dots differ in code, so a dot taken from the wrong bit or
    // plane shows; plane I is full and must not show at all.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s.dot(x, y, (x + 3 * y + x / 8) % 8);
    for (std::size_t o = 0; o < kPlane; ++o) s.plane(3, o) = 0xff;
}

// The seed is fixed, and mt19937 gives the same numbers with every standard library, so a failure
// can be repeated. The cast keeps the low eight bits of each number. A plane shows 640 x 400 dots
// at eight to a byte, which is 32000 bytes; the rest of the plane is filled apart.
void random_planes(Screen &s) {
    std::mt19937 rng(98);
    for (int p = 0; p < 4; ++p)
        for (std::size_t o = 0; o < 32000; ++o) s.plane(p, o) = static_cast<unsigned char>(rng());
    // Past the visible part, nothing may show either.
    for (int p = 0; p < 3; ++p)
        for (std::size_t o = 32000; o < kPlane; ++o) s.plane(p, o) = 0xff;
}

// The planes are filled first so that a picture drawn without regard to the display byte would
// show random dots instead of black.
void blanked(Screen &s) {
    random_planes(s);
    s.display() = 0;
}

// Each corner has its own code, so a mirrored picture or one shifted by a dot puts a wrong colour
// in some corner. Codes 1, 2 and 4 have a single bit each, which also tells the planes apart. The
// Location tests use this picture too.
void first_and_last_dots(Screen &s) {
    s.dot(0, 0, 7);
    s.dot(639, 0, 1);
    s.dot(0, 399, 2);
    s.dot(639, 399, 4);
}

// googletest finds this by the type's namespace and prints the name in failure messages in place
// of the struct's raw bytes, so it has to stay in the same namespace as the type.
void PrintTo(const PictureCase &c, std::ostream *os) {
    *os << c.name;
}

const PictureCase kPictures[] = {
    {"every_code_in_every_bit", every_code_in_every_bit},
    {"random_planes", random_planes},
    {"blanked_display_is_black", blanked},
    {"first_and_last_dots", first_and_last_dots},
};

// ViewTest is already a test fixture, so only the parameter interface is added here; TestWithParam
// would bring in a second testing::Test base.
class Picture : public ViewTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(Picture, PngShowsThePlanes) {
    Screen s;
    GetParam().fill(s);
    fs::path screen = dir / "screen";
    write_file(screen, s.bytes);
    // Taken after the file is written and before the viewer starts, so the check at the end covers
    // the run alone.
    Unchanged before(screen);

    Result r = run({"--screen", screen.string(), "--png", (dir / "out.png").string()});
    // Stops here on failure, with the viewer's own message, because there would be no picture to
    // decode.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto got = decode_png(dir / "out.png");
    ASSERT_TRUE(got) << "no 640 x 400 PNG";
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
    EXPECT_TRUE(before.check());
}

// The generator puts the row's name where googletest would otherwise put its index, giving names
// such as View/Picture.PngShowsThePlanes/random_planes.
INSTANTIATE_TEST_SUITE_P(View, Picture, ::testing::ValuesIn(kPictures),
                         [](const auto &p) { return std::string(p.param.name); });

// Where the screen file is looked for.

struct LocationCase {
    const char *name;
    const char *file;                       // under the test folder
    std::vector<std::string> args;          // before --png
    std::map<std::string, std::string> env; // "@" stands for the test folder
};

void PrintTo(const LocationCase &c, std::ostream *os) {
    *os << c.name;
}

// Only the file a row names is created. In option_wins_over_environment, b/screen does not exist,
// so following the variable would fail the run. The last two rows set variables to the empty
// string, which must count as not set. The home row gives no folder of its own and relies on run()
// having HOME at the test folder.
const LocationCase kLocations[] = {
    {"screen_option", "a/screen", {"--screen", "@/a/screen"}, {}},
    {"screen_option_with_equals", "a/screen", {"--screen=@/a/screen"}, {}},
    {"environment", "b/screen", {}, {{"BITPANE_SCREEN", "@/b/screen"}}},
    {"option_wins_over_environment",
     "a/screen",
     {"--screen", "@/a/screen"},
     {{"BITPANE_SCREEN", "@/b/screen"}}},
    {"xdg_state_home", "state/bitpane/screen", {}, {{"XDG_STATE_HOME", "@/state"}}},
    {"empty_environment_means_default",
     "state/bitpane/screen",
     {},
     {{"BITPANE_SCREEN", ""}, {"XDG_STATE_HOME", "@/state"}}},
    {"home", ".local/state/bitpane/screen", {}, {{"XDG_STATE_HOME", ""}}},
};

class Location : public ViewTest, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(Location, FindsTheScreenFile) {
    // Replaces the first "@" only, wherever it stands, so "--screen=@/a/screen" works as well as
    // "@/a/screen". A string without one, the empty string included, comes back as it was.
    auto expand = [&](std::string s) {
        if (auto at = s.find('@'); at != std::string::npos) s.replace(at, 1, dir.string());
        return s;
    };
    Screen s;
    first_and_last_dots(s);
    // Some rows lie several folders deep, and these have to exist before the file can be written.
    fs::create_directories((dir / GetParam().file).parent_path());
    write_file(dir / GetParam().file, s.bytes);
    std::vector<std::string> args;
    for (auto &a : GetParam().args) args.push_back(expand(a));
    args.push_back("--png");
    args.push_back((dir / "out.png").string());
    // Owns the expanded strings that env points into, so it must outlive the run. It is filled
    // completely before the first c_str() is taken: a later push_back could move the strings and
    // leave earlier pointers dangling.
    std::vector<std::string> values;
    for (auto &[k, v] : GetParam().env) values.push_back(expand(v));
    std::map<std::string, const char *> env;
    std::size_t i = 0;
    // Both loops walk the same map in key order, so value number i belongs to the key at hand.
    for (auto &[k, v] : GetParam().env) env[k] = values[i++].c_str();

    Result r = run(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = decode_png(dir / "out.png");
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
}

INSTANTIATE_TEST_SUITE_P(View, Location, ::testing::ValuesIn(kLocations),
                         [](const auto &p) { return std::string(p.param.name); });

// Screen files that cannot be used: status 9, one line, nothing touched.

struct BadScreenCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*make)(const fs::path &); // nullptr: no file
    // Held as a string because strerror may reuse its buffer on a later call; the text is copied
    // when the table is built.
    std::string why;                // the reason after the file's name
};

// Starts from a whole screen image, cuts or lengthens it to size, then lays put over it from
// offset at. The length comes from strlen, so put cannot contain a zero byte, and "\2" changes
// exactly one byte. Nothing checks the range: at plus that length must not exceed size.
void write_bytes(const fs::path &p, std::size_t size, std::size_t at, const char *put) {
    Screen s;
    s.bytes.resize(size);
    if (put != nullptr) std::memcpy(s.bytes.data() + at, put, std::strlen(put));
    write_file(p, s.bytes);
}

void PrintTo(const BadScreenCase &c, std::ostream *os) {
    *os << c.name;
}

// The size rows keep the start of a good image wherever there are bytes left, so the size alone is
// the reason to refuse. The link's target is its own bare file name, which is looked up in the
// link's folder and leads back to the link, hence ELOOP.
const BadScreenCase kBadScreens[] = {
    {"missing", nullptr,
     std::string(std::strerror(ENOENT)) + " (the first bitpane run that draws makes the screen)"},
    {"empty", [](const fs::path &p) { write_bytes(p, 0, 0, nullptr); },
     "not a screen file (wrong size)"},
    {"one_byte_short", [](const fs::path &p) { write_bytes(p, kFileSize - 1, 0, nullptr); },
     "not a screen file (wrong size)"},
    {"one_byte_long", [](const fs::path &p) { write_bytes(p, kFileSize + 1, 0, nullptr); },
     "not a screen file (wrong size)"},
    {"wrong_magic", [](const fs::path &p) { write_bytes(p, kFileSize, 0, "PC98VRAX"); },
     "not a screen file (wrong magic)"},
    {"version_2", [](const fs::path &p) { write_bytes(p, kFileSize, pc98::kVersionByte, "\2"); },
     "not a screen file of version 1"},
    {"directory", [](const fs::path &p) { fs::create_directory(p); }, "not a regular file"},
    {"link_to_itself", [](const fs::path &p) { fs::create_symlink(p.filename(), p); },
     std::strerror(ELOOP)},
};

class BadScreen : public ViewTest, public ::testing::WithParamInterface<BadScreenCase> {};

TEST_P(BadScreen, ExitsNineAndTouchesNothing) {
    fs::path screen = dir / "screen";
    if (GetParam().make != nullptr) GetParam().make(screen);
    fs::path png = dir / "out.png";
    // An older picture stands at the target, so a viewer that opened or emptied the PNG before
    // checking the screen would be caught.
    write_file(png, {'o', 'l', 'd'});
    Unchanged screen_before(screen), png_before(png);
    // Taken once both files are in place, so a temporary file left behind by the run shows as a
    // difference.
    auto files = listing();

    Result r = run({"--screen", screen.string(), "--png", png.string()});
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_EQ(r.err, "bitpane-view: " + screen.string() + ": " + GetParam().why + "\n");
    EXPECT_TRUE(screen_before.check());
    EXPECT_TRUE(png_before.check());
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, BadScreen, ::testing::ValuesIn(kBadScreens),
                         [](const auto &p) { return std::string(p.param.name); });

// With neither option nor variable given, the search ends at the default under HOME. The empty
// listing shows that not even the folders leading to it were created.
TEST_F(ViewTest, DefaultLocationIsNeverMade) {
    Result r = run({"--png", (dir / "out.png").string()});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "bitpane-view: " + (dir / ".local/state/bitpane/screen").string() + ": " +
                         std::strerror(ENOENT) +
                         " (the first bitpane run that draws makes the screen)\n");
    EXPECT_TRUE(listing().empty());
}

// A null value takes the variable out of the environment, unlike an empty string. No path can be
// formed then, so the message has "(screen file)" in its place.
TEST_F(ViewTest, NoHomeNoScreen) {
    Result r = run({"--png", (dir / "out.png").string()}, {{"HOME", nullptr}});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.err, "bitpane-view: (screen file): neither BITPANE_SCREEN nor HOME is set\n");
    EXPECT_TRUE(listing().empty());
}

TEST_F(ViewTest, ScreenNameTooLong) {
    // 5000 characters exceed what Linux allows for one name (255) and for a whole path (4096).
    std::string name = (dir / std::string(5000, 's')).string();
    for (auto &r : {run({"--screen", name, "--png", "out.png"}),
                    run({"--png", "out.png"}, {{"BITPANE_SCREEN", name.c_str()}})}) {
        EXPECT_EQ(r.status, 9);
        // The ending is 16 characters long, newline included. Only it is compared, which leaves
        // open how the long name before it is printed.
        EXPECT_EQ(r.err.substr(r.err.size() - 16), ": path too long\n");
        EXPECT_TRUE(one_line(r.err)) << r.err;
    }
    EXPECT_TRUE(listing().empty());
}

// The PNG file.

TEST_F(ViewTest, ExistingPngIsReplacedWhole) {
    Screen s;
    random_planes(s);
    write_file(dir / "screen", s.bytes);
    fs::path png = dir / "out.png";
    Bytes old(300000, 'x'); // longer than the new picture
    write_file(png, old);
    // A second name for the old file's data. Writing into out.png in place would show through it,
    // while a rename only detaches out.png from it.
    fs::create_hard_link(png, dir / "link");
    // A mode that new files do not get by chance: 0666 under the common umask 022 gives 0644, and
    // mkstemp gives 0600. Finding 0604 afterwards means it was carried over.
    ASSERT_EQ(chmod(png.c_str(), 0604), 0);

    Result r = run({"--screen", (dir / "screen").string(), "--png", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = decode_png(png);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
    // Written under another name and renamed: the old file is intact.
    EXPECT_EQ(read_file(dir / "link"), old);
    // The exact set of names, so a leftover temporary file fails the test.
    EXPECT_EQ(listing(), (std::set<std::string>{(dir / "screen").string(), png.string(),
                                                (dir / "link").string()}));
    // The new file keeps the old one's permissions.
    struct stat st;
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0604);
}

TEST_F(ViewTest, PngThatCannotBeWrittenLeavesNoTrace) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    fs::create_directory(dir / "taken");
    fs::create_directory(dir / "locked");
    // The folder can still be read and entered, so listing() works on it, but no file can be
    // created inside.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_symlink("self.png", dir / "self.png");
    struct {
        const char *target;
        int error;
    } cases[] = {
        {"missing/out.png", ENOENT},
        {"taken", EISDIR},
        {"self.png", ELOOP},
        {"locked/out.png", EACCES},
    };
    auto files = listing();
    for (auto &c : cases) {
        if (c.error == EACCES && geteuid() == 0) continue; // root writes anywhere
        std::string target = (dir / c.target).string();
        Result r = run({"--screen", (dir / "screen").string(), "--png", target});
        // A picture that cannot be written ends with status 1, apart from the 9 used for an
        // unusable screen file.
        EXPECT_EQ(r.status, 1) << c.target;
        EXPECT_EQ(r.err, "bitpane-view: " + target + ": " + std::strerror(c.error) + "\n");
        EXPECT_EQ(listing(), files) << c.target;
    }
}

// A wrong command line: getopt's two lines, status 2, nothing on standard
// output, no usage text.
struct OptionCase {
    std::vector<std::string> args;
    int status;
    const char *err; // the first line, past "bitpane-view: "; nullptr: usage on stdout
};

TEST_F(ViewTest, Options) {
    // An abbreviation is reported under its full name, as with "--sca", but an ambiguous one as
    // typed, value included. "--s" fits three options, "--sc" only two. In "-hx" the bad letter
    // wins over the help before it, so help may be printed only after the whole line is parsed.
    // After "--" even "--png" is an operand.
    const OptionCase cases[] = {
        {{"--help"}, 0, nullptr},
        {{"-h"}, 0, nullptr},
        {{"--scale", "2", "--help"}, 0, nullptr},
        {{"--bogus"}, 2, "unrecognized option '--bogus'"},
        {{"picture.xbm"}, 2, "extra operand 'picture.xbm'"},
        {{"--scale"}, 2, "option '--scale' requires an argument"},
        {{"--sca"}, 2, "option '--scale' requires an argument"},
        {{"--scale", "0"}, 2, "--scale takes 1 to 4, not '0'"},
        {{"--scale", "5"}, 2, "--scale takes 1 to 4, not '5'"},
        {{"--scale", "2x"}, 2, "--scale takes 1 to 4, not '2x'"},
        {{"--scale", ""}, 2, "--scale takes 1 to 4, not ''"},
        {{"--scale=9"}, 2, "--scale takes 1 to 4, not '9'"},
        {{"--png"}, 2, "option '--png' requires an argument"},
        {{"--png="}, 2, "--png needs a file name"},
        {{"--screen", ""}, 2, "--screen needs a file name"},
        {{"--pngx", "a"}, 2, "unrecognized option '--pngx'"},
        {{"--png", "a.png", "--sixel"}, 2, "--png and --sixel cannot be given together"},
        // The forms of getopt_long.
        {{"--scale=2", "--help"}, 0, nullptr},
        {{"--sca", "2", "--asp", "--he"}, 0, nullptr},
        {{"--s", "2"},
         2,
         "option '--s' is ambiguous; possibilities: '--scale' '--screen' '--sixel'"},
        {{"--sc=2"}, 2, "option '--sc=2' is ambiguous; possibilities: '--scale' '--screen'"},
        {{"--help=yes"}, 2, "option '--help' doesn't allow an argument"},
        {{"--aspect=1"}, 2, "option '--aspect' doesn't allow an argument"},
        {{"--six=1"}, 2, "option '--sixel' doesn't allow an argument"},
        {{"-x"}, 2, "invalid option -- 'x'"},
        {{"-hx"}, 2, "invalid option -- 'x'"},
        {{"--", "--png", "a"}, 2, "extra operand '--png'"},
    };
    for (auto &c : cases) {
        std::string label;
        // The brackets make an empty argument visible: "--scale" with "" gives " [--scale] []".
        for (auto &a : c.args) label += " [" + a + "]";
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << label;
        if (c.err == nullptr) {
            EXPECT_EQ(r.err, "") << label;
            // rfind with position 0 can match only at the very start, so this tests what the
            // output begins with.
            EXPECT_EQ(r.out.rfind("usage: bitpane-view", 0), 0u) << label;
        } else {
            EXPECT_EQ(r.err, std::string("bitpane-view: ") + c.err +
                                 "\nTry 'bitpane-view --help' for more information.\n")
                << label;
            EXPECT_EQ(r.out, "") << label;
        }
    }
    // None of them looked for a screen file, let alone made one.
    EXPECT_TRUE(listing().empty());
}

TEST_F(ViewTest, VersionAndHelp) {
    for (const char *arg : {"--version", "--vers"}) {
        Result r = run({arg});
        EXPECT_EQ(r.status, 0) << arg;
        // The macro is joined to the literals around it, so it has to be a string literal itself.
        EXPECT_EQ(r.out, "bitpane-view " BITPANE_VERSION "\n") << arg;
        EXPECT_EQ(r.err, "") << arg;
    }
    Result r = run({"--help"});
    // Only these phrases are fixed; the rest of the help text can be reworded without touching the
    // test.
    for (const char *says : {"--aspect", "--version", "- for standard",
                             "~/.local/state/bitpane/screen", "relative XDG_STATE_HOME"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says;
}

// Values that begin with "-", options abbreviated, "--" at the end.
TEST_F(ViewTest, GetoptForms) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    std::string screen = (dir / "screen").string();
    // The names are relative and the files are looked for in dir, so run() has to start the viewer
    // there. In the second row 640 x 400 doubles to 1280 x 800, and the aspect option stretches
    // the height by 6/5 to 960.
    struct {
        std::vector<std::string> args;
        const char *made;
        int width, height;
    } cases[] = {
        {{"--screen", screen, "--png", "-dash.png"}, "-dash.png", 640, 400},
        {{"--scr=" + screen, "--png=-eq.png", "--asp", "--scal", "2"}, "-eq.png", 1280, 960},
        {{"--png", "end.png", "--screen", screen, "--"}, "end.png", 640, 400},
    };
    for (auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.made << ": " << r.err;
        // The size differs between rows, so it is read from the picture and compared below rather
        // than required to be 640 x 400.
        auto png = decode_any(dir / c.made);
        ASSERT_TRUE(png) << c.made;
        EXPECT_EQ(png->width, c.width) << c.made;
        EXPECT_EQ(png->height, c.height) << c.made;
    }
}

// No display: the window is refused and the screen file left alone.

TEST_F(ViewTest, NoDisplay) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    Unchanged before(dir / "screen");
    // With the driver named, the reason is SDL's own: that driver could not start.
    const struct {
        std::map<std::string, const char *> env;
        // True where the message must carry SDL's reason and name the driver; false where it must
        // be the viewer's own fixed text.
        bool sdl_says;
    } cases[] = {
        {{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}}, false},
        {{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}}, true},
        {{{"DISPLAY", ":4095"}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}}, true},
    };
    const std::string refused = "bitpane-view: cannot open a window: ";
    for (auto &c : cases) {
        // Without --png the viewer goes for a window, which is what has to fail here.
        Result r = run({"--screen", (dir / "screen").string()}, c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(refused, 0), 0u) << r.err;
        EXPECT_TRUE(one_line(r.err)) << r.err;
        if (c.sdl_says) {
            EXPECT_NE(r.err.find("x11"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("no display"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, refused + "no display (try --png FILE)\n");
        }
    }
    EXPECT_TRUE(before.check());
}

// Nothing but our own line, even where libraries would add theirs: with no
// XDG_RUNTIME_DIR, libwayland prints one when SDL tries it.
TEST_F(ViewTest, NoDisplayIsOneLine) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    // The second row has a display that does not answer, yet no driver is named, so it must end in
    // the same "no display" text as having none at all. In NoDisplay the same address with x11
    // named gives SDL's reason instead.
    const std::map<std::string, const char *> envs[] = {
        {{"DISPLAY", nullptr},
         {"WAYLAND_DISPLAY", nullptr},
         {"SDL_VIDEODRIVER", nullptr},
         {"XDG_RUNTIME_DIR", nullptr}},
        {{"DISPLAY", ":4095"},
         {"WAYLAND_DISPLAY", nullptr},
         {"SDL_VIDEODRIVER", nullptr},
         {"XDG_RUNTIME_DIR", nullptr}},
        {{"DISPLAY", nullptr},
         {"WAYLAND_DISPLAY", nullptr},
         {"SDL_VIDEODRIVER", nullptr},
         {"XDG_RUNTIME_DIR", "relative"}},
    };
    for (auto &env : envs) {
        Result r = run({"--screen", (dir / "screen").string()}, env);
        EXPECT_EQ(r.status, 1) << r.err;
        // Standard error is compared whole, so a single extra line from a library fails the test.
        EXPECT_EQ(r.err, "bitpane-view: cannot open a window: no display (try --png FILE)\n");
    }
}

} // namespace
