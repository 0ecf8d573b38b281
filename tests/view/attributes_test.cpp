// A replaced file keeps its access control list and its other extended
// attributes, as sed -i and the coreutils keep them: set with setfacl and
// setxattr, read back with getfacl and getxattr after a real --png.
#include "view_fixture.hpp"

#include <sys/xattr.h>

namespace {

using namespace view_test;

class Attributes : public ViewTest {
  protected:
    Screen s;
    fs::path screen = dir / "screen";

    void SetUp() override {
        ViewTest::SetUp();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) s.dot(x, y, (x / 7 + y / 2) % 8);
        write_file(screen, s.bytes);
    }

    std::string acl_of(const fs::path &p) {
        RunResult r = run_program(GETFACL, {"--omit-header", "--numeric", p.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

TEST_F(Attributes, AccessControlListAndExtendedAttributesKept) {
    fs::path png = dir / "shared.png";
    write_file(png, Bytes(3, 'o'));
    ASSERT_EQ(chmod(png.c_str(), 0640), 0);
    RunResult set = run_program(SETFACL, {"-m", "u:4242:rw-", png.string()});
    if (set.status != 0) GTEST_SKIP() << "no ACLs on this file system: " << set.err;
    if (setxattr(png.c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system: " << std::strerror(errno);
    std::string acl = acl_of(png);
    ASSERT_NE(acl.find("user:4242:rw-"), std::string::npos) << acl;

    RunResult r = run({"--screen", screen.string(), "--png", "shared.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = decode_png(png);
    ASSERT_TRUE(got);
    EXPECT_TRUE(same_picture(expected_rgb(s), *got));
    EXPECT_EQ(acl_of(png), acl);
    char value[16] = {};
    EXPECT_EQ(getxattr(png.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
    EXPECT_EQ(listing(), (std::set<std::string>{screen.string(), png.string()}));
}

} // namespace
