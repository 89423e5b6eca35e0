// A packet file on a file system mounted read-only: shown read-only, the page row saying
// so and why, the keys that write refusing in the box that says it, the file byte for
// byte. A tmpfs of the test's own, mounted again read-only (root needed; skipped with one
// line otherwise).
#include <gtest/gtest.h>

#include <string>

#include "fixture/fixture.h"
#include "support/mounted_fs.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

TEST(readonly_mount, a_file_on_a_read_only_mount_is_shown_and_the_writing_keys_refuse)
{
    testsupport::mounted_fs fs(testsupport::mounted_fs::tmpfs, 4);
    if (!fs.why_not().empty()) GTEST_SKIP() << fs.why_not();
    const std::string path = fs.root() + "/PKT.NET";
    fixture::write_packets(path, fixture::numbered(3));
    const std::string before = fixture::read_whole(path);
    ASSERT_TRUE(fs.make_read_only());

    e2e::options o;
    o.argv = {KAPSUL_BIN, "pkt"};
    o.cwd = fs.root();
    e2e::session s(o);
    const std::string note = "Read only: the file system is mounted read-only";
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    EXPECT_TRUE(e2e::on_screen(s, note));
    for (const char* key : {"DC", "M-e", "M-m", "M-r"}) {
        SCOPED_TRACE(key);
        s.send(key);
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& x) { return x.contains("[Press a key]"); }));
        EXPECT_TRUE(e2e::on_screen(s, note));
        s.send("Enter");
        ASSERT_TRUE(e2e::reaches(s, [](const e2e::screen& x) { return !x.contains("[Press a key]"); }));
    }
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
    EXPECT_EQ(fixture::read_whole(path), before);
}

}  // namespace
