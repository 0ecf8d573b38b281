// bitpane-view run as a user runs it: PNG pictures checked dot by dot against
// the planes, and the screen file left alone whatever happens.
#include <gtest/gtest.h>

#include <cerrno>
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

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr std::size_t kFileSize = 131104;
constexpr std::size_t kPlane = 32768;
constexpr int kW = 640, kH = 400;

// A screen file as bitpane leaves it, built byte by byte here.
struct Screen {
    Bytes bytes = Bytes(kFileSize, 0);
    Screen() {
        std::memcpy(bytes.data(), "PC98VRAM", 8);
        bytes[8] = 1;
        bytes[9] = 1;
        bytes[10] = 1;
    }
    unsigned char &plane(int p, std::size_t o) {
        return bytes[32 + kPlane * static_cast<std::size_t>(p) + o];
    }
    void dot(int x, int y, int code) {
        std::size_t o = static_cast<std::size_t>(y * 80 + x / 8);
        auto mask = static_cast<unsigned char>(0x80 >> (x % 8));
        for (int p = 0; p < 3; ++p) {
            if (code & (1 << p))
                plane(p, o) |= mask;
            else
                plane(p, o) &= static_cast<unsigned char>(~mask);
        }
    }
};

// What the monitor must show, worked out dot by dot.
Bytes expected_rgb(const Screen &s) {
    Bytes rgb(std::size_t{kW} * kH * 3, 0);
    if (s.bytes[9] == 0) return rgb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::size_t o = static_cast<std::size_t>(y * 80 + x / 8);
            int bit = 7 - x % 8;
            auto on = [&](int p) { return (s.bytes[32 + kPlane * p + o] >> bit) & 1; };
            int code = on(0) | on(1) << 1 | on(2) << 2;
            unsigned char *px = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
            px[0] = code & 2 ? 255 : 0;
            px[1] = code & 4 ? 255 : 0;
            px[2] = code & 1 ? 255 : 0;
        }
    return rgb;
}

Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::optional<Bytes> decode_png(const fs::path &path) {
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
::testing::AssertionResult same_picture(const Bytes &want, const Bytes &got) {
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

struct Result {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

class ViewTest : public ::testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        std::string name = (std::filesystem::temp_directory_path() / "bitpane-view-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }

    // Runs the viewer with HOME in the test folder and no screen named in
    // the environment unless env says so; a value of nullptr unsets.
    Result run(const std::vector<std::string> &args,
               const std::map<std::string, const char *> &env = {}) {
        std::map<std::string, const char *> set = {
            {"HOME", dir.c_str()}, {"BITPANE_SCREEN", nullptr}, {"XDG_STATE_HOME", nullptr}};
        for (auto &[k, v] : env) set[k] = v;
        std::vector<std::string> vars;
        for (char **e = environ; *e != nullptr; ++e) {
            std::string var = *e;
            if (set.count(var.substr(0, var.find('='))) == 0) vars.push_back(var);
        }
        for (auto &[k, v] : set)
            if (v != nullptr) vars.push_back(k + "=" + v);
        std::vector<char *> envp, argv{const_cast<char *>(BITPANE_VIEW)};
        for (auto &v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);

        fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
        fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        Result r;
        int status = 0;
        // A viewer that hangs must not hang the suite.
        for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == 1000) kill(pid, SIGKILL);
            usleep(10000);
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        auto text = [](const fs::path &p) {
            Bytes b = read_file(p);
            fs::remove(p);
            return std::string(b.begin(), b.end());
        };
        r.out = text(out);
        r.err = text(err);
        return r;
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

bool one_line(const std::string &s) {
    return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

// Pictures: each dot compared with the planes.

struct PictureCase {
    const char *name;
    void (*fill)(Screen &);
};

void every_code_in_every_bit(Screen &s) {
    // Neighbouring dots differ in code, so a dot taken from the wrong bit or
    // plane shows; plane I is full and must not show at all.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) s.dot(x, y, (x + 3 * y + x / 8) % 8);
    for (std::size_t o = 0; o < kPlane; ++o) s.plane(3, o) = 0xff;
}

void random_planes(Screen &s) {
    std::mt19937 rng(98);
    for (int p = 0; p < 4; ++p)
        for (std::size_t o = 0; o < 32000; ++o) s.plane(p, o) = static_cast<unsigned char>(rng());
    // Past the visible part, nothing may show either.
    for (int p = 0; p < 3; ++p)
        for (std::size_t o = 32000; o < kPlane; ++o) s.plane(p, o) = 0xff;
}

void blanked(Screen &s) {
    random_planes(s);
    s.bytes[9] = 0;
}

void first_and_last_dots(Screen &s) {
    s.dot(0, 0, 7);
    s.dot(639, 0, 1);
    s.dot(0, 399, 2);
    s.dot(639, 399, 4);
}

void PrintTo(const PictureCase &c, std::ostream *os) {
    *os << c.name;
}

const PictureCase kPictures[] = {
    {"every_code_in_every_bit", every_code_in_every_bit},
    {"random_planes", random_planes},
    {"blanked_display_is_black", blanked},
    {"first_and_last_dots", first_and_last_dots},
};

class Picture : public ViewTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(Picture, PngShowsThePlanes) {
    Screen s;
    GetParam().fill(s);
    fs::path screen = dir / "screen";
    write_file(screen, s.bytes);
    Unchanged before(screen);

    Result r = run({"--screen", screen.string(), "--png", (dir / "out.png").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto got = decode_png(dir / "out.png");
    ASSERT_TRUE(got) << "no 640 x 400 PNG";
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
    EXPECT_TRUE(before.check());
}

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
    auto expand = [&](std::string s) {
        if (auto at = s.find('@'); at != std::string::npos) s.replace(at, 1, dir.string());
        return s;
    };
    Screen s;
    first_and_last_dots(s);
    fs::create_directories((dir / GetParam().file).parent_path());
    write_file(dir / GetParam().file, s.bytes);
    std::vector<std::string> args;
    for (auto &a : GetParam().args) args.push_back(expand(a));
    args.push_back("--png");
    args.push_back((dir / "out.png").string());
    std::vector<std::string> values;
    for (auto &[k, v] : GetParam().env) values.push_back(expand(v));
    std::map<std::string, const char *> env;
    std::size_t i = 0;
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
    void (*make)(const fs::path &); // nullptr: no file
};

void write_bytes(const fs::path &p, std::size_t size, std::size_t at, const char *put) {
    Screen s;
    s.bytes.resize(size);
    if (put != nullptr) std::memcpy(s.bytes.data() + at, put, std::strlen(put));
    write_file(p, s.bytes);
}

void PrintTo(const BadScreenCase &c, std::ostream *os) {
    *os << c.name;
}

const BadScreenCase kBadScreens[] = {
    {"missing", nullptr},
    {"empty", [](const fs::path &p) { write_bytes(p, 0, 0, nullptr); }},
    {"one_byte_short", [](const fs::path &p) { write_bytes(p, kFileSize - 1, 0, nullptr); }},
    {"one_byte_long", [](const fs::path &p) { write_bytes(p, kFileSize + 1, 0, nullptr); }},
    {"wrong_magic", [](const fs::path &p) { write_bytes(p, kFileSize, 0, "PC98VRAX"); }},
    {"version_2", [](const fs::path &p) { write_bytes(p, kFileSize, 8, "\2"); }},
    {"directory", [](const fs::path &p) { fs::create_directory(p); }},
};

class BadScreen : public ViewTest, public ::testing::WithParamInterface<BadScreenCase> {};

TEST_P(BadScreen, ExitsNineAndTouchesNothing) {
    fs::path screen = dir / "screen";
    if (GetParam().make != nullptr) GetParam().make(screen);
    fs::path png = dir / "out.png";
    write_file(png, {'o', 'l', 'd'});
    Unchanged screen_before(screen), png_before(png);
    auto files = listing();

    Result r = run({"--screen", screen.string(), "--png", png.string()});
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_EQ(r.err.rfind("bitpane-view: " + screen.string() + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_TRUE(screen_before.check());
    EXPECT_TRUE(png_before.check());
    EXPECT_EQ(listing(), files);
}

INSTANTIATE_TEST_SUITE_P(View, BadScreen, ::testing::ValuesIn(kBadScreens),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(ViewTest, DefaultLocationIsNeverMade) {
    Result r = run({"--png", (dir / "out.png").string()});
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(
        r.err.rfind("bitpane-view: " + (dir / ".local/state/bitpane/screen").string() + ": ", 0),
        0u)
        << r.err;
    EXPECT_TRUE(listing().empty());
}

TEST_F(ViewTest, NoHomeNoScreen) {
    Result r = run({"--png", (dir / "out.png").string()}, {{"HOME", nullptr}});
    EXPECT_EQ(r.status, 9);
    EXPECT_TRUE(one_line(r.err)) << r.err;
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
    fs::create_hard_link(png, dir / "link");
    fs::permissions(png, fs::perms::owner_read); // a rename does not care

    Result r = run({"--screen", (dir / "screen").string(), "--png", png.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = decode_png(png);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
    // Written under another name and renamed: the old file is intact.
    EXPECT_EQ(read_file(dir / "link"), old);
    EXPECT_EQ(listing(), (std::set<std::string>{(dir / "screen").string(), png.string(),
                                                (dir / "link").string()}));
    mode_t mask = umask(0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST_F(ViewTest, PngThatCannotBeWrittenLeavesNoTrace) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    fs::create_directory(dir / "taken");
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<std::string> targets{"missing/out.png", "taken"};
    if (geteuid() != 0) targets.push_back("locked/out.png"); // root writes anywhere
    auto files = listing();
    for (auto &t : targets) {
        Result r = run({"--screen", (dir / "screen").string(), "--png", (dir / t).string()});
        EXPECT_EQ(r.status, 1) << t;
        EXPECT_EQ(r.err.rfind("bitpane-view: " + (dir / t).string() + ": ", 0), 0u) << r.err;
        EXPECT_TRUE(one_line(r.err)) << r.err;
        EXPECT_EQ(listing(), files) << t;
    }
}

// Options.

struct OptionCase {
    std::vector<std::string> args;
    int status;
    const char *err_has; // nullptr: stderr empty and usage on stdout
};

TEST_F(ViewTest, Options) {
    const OptionCase cases[] = {
        {{"--help"}, 0, nullptr},
        {{"-h"}, 0, nullptr},
        {{"--scale", "2", "--help"}, 0, nullptr},
        {{"--bogus"}, 2, "unknown argument --bogus"},
        {{"picture.xbm"}, 2, "unknown argument picture.xbm"},
        {{"--scale"}, 2, "missing value"},
        {{"--scale", "0"}, 2, "1 to 4"},
        {{"--scale", "5"}, 2, "1 to 4"},
        {{"--scale", "2x"}, 2, "1 to 4"},
        {{"--scale", ""}, 2, "1 to 4"},
        {{"--scale=9"}, 2, "1 to 4"},
        {{"--png"}, 2, "missing value"},
        {{"--png="}, 2, "file name"},
        {{"--screen", ""}, 2, "file name"},
        {{"--pngx", "a"}, 2, "unknown argument --pngx"},
    };
    for (auto &c : cases) {
        std::string label;
        for (auto &a : c.args) label += " [" + a + "]";
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << label;
        if (c.err_has == nullptr) {
            EXPECT_EQ(r.err, "") << label;
            EXPECT_EQ(r.out.rfind("usage: bitpane-view", 0), 0u) << label;
        } else {
            EXPECT_NE(r.err.find(c.err_has), std::string::npos) << label << ": " << r.err;
            EXPECT_NE(r.err.find("usage: bitpane-view"), std::string::npos) << label;
            EXPECT_EQ(r.out, "") << label;
        }
    }
    // None of them looked for a screen file, let alone made one.
    EXPECT_TRUE(listing().empty());
}

// No display: the window is refused and the screen file left alone.

TEST_F(ViewTest, NoDisplay) {
    Screen s;
    write_file(dir / "screen", s.bytes);
    Unchanged before(dir / "screen");
    std::string runtime = (dir / "runtime").string();
    const std::map<std::string, const char *> envs[] = {
        {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}},
        {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}},
        {{"DISPLAY", ":4095"}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", "x11"}},
    };
    for (auto &env : envs) {
        Result r = run({"--screen", (dir / "screen").string()}, env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("bitpane-view: cannot open a window"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(before.check());
}

} // namespace
