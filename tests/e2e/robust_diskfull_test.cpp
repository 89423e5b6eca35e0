// A full disk, on a small tmpfs of the test's own: the move's blocks are set aside before
// the first change (rule 6 of docs/DESIGN.md), so a disk without the room stops the
// compaction with the file as it was and no journal; a compaction stopped after its first
// change gives back the journal's room (rule 7), and the next run finishes once there is
// room again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "store/compact.h"
#include "support/exec_kapsul.h"
#include "support/mounted_fs.h"

namespace {

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, bool zeros = false, std::uint16_t main_type = 2)
{
    std::string b(body, '\0');
    if (!zeros)
        for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 37 + fromuser) & 0xFF);
    return fixture::email(fromuser, 10, 1, 20, b, main_type);
}

using fixture::kept_bytes;

std::int64_t allocated(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

// Fills the file system holding dir to the last block.
void fill_up(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string block(1 << 16, 'F');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 512) > 0) {
    }
    ::close(fd);
}

class disk_full : public ::testing::Test {
protected:
    void mount(int size_mib)
    {
        fs = std::make_unique<testsupport::mounted_fs>(testsupport::mounted_fs::tmpfs, size_mib);
        if (!fs->why_not().empty()) GTEST_SKIP() << fs->why_not();
        path = fs->root() + "/BIG.NET";
    }
    testsupport::run_result compact_run()
    {
        testsupport::run_options o;
        o.cwd = fs->root();
        return testsupport::run_kapsul({"--compact", "BIG.NET"}, o);
    }
    std::unique_ptr<testsupport::mounted_fs> fs;
    std::string path;
};

}  // namespace

// A sparse file (bodies left as holes) whose move would need more blocks than the disk
// has, though its journal fits; and a dense file whose journal would not fit: both
// refused before any change.
TEST_F(disk_full, without_the_room_the_file_stays_as_it_was_and_no_journal_is_left)
{
    std::vector<fixture::packet> sparse = {pkt(1, 100000, true, deleted_marker)};
    for (int i = 0; i < 20; ++i) sparse.push_back(pkt(std::uint16_t(10 + i), 4 << 20, true));
    std::vector<fixture::packet> dense = {pkt(1, 3000, false, deleted_marker)};
    for (int i = 0; i < 9; ++i) dense.push_back(pkt(std::uint16_t(10 + i), 150000));
    struct tcase {
        const char* what;
        const std::vector<fixture::packet>& ps;
        bool holes;
        int disk_mib;
        const char* error;
    } cases[] = {
        {"sparse", sparse, true, 40, "Error: unable to write BIG.NET\n"},
        {"dense", dense, false, 2, "Error: unable to create the journal for BIG.NET\n"},
    };
    for (const auto& c : cases) {
        mount(c.disk_mib);
        if (IsSkipped()) return;
        const std::string before = fixture::bytes(c.ps);
        if (c.holes) {
            // Only the headers are written; the bodies stay holes.
            int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_EQ(::ftruncate(fd, off_t(before.size())), 0);
            std::size_t at = 0;
            for (const auto& p : c.ps) {
                ASSERT_EQ(::pwrite(fd, before.data() + at, header_size, off_t(at)), ssize_t(header_size));
                at += fixture::bytes(p).size();
            }
            ::close(fd);
            ASSERT_LT(allocated(path), 1 << 20) << c.what;
        } else {
            fixture::write_file(path, before);
        }
        const testsupport::run_result r = compact_run();
        EXPECT_EQ(r.code, 1) << c.what << r.err;
        EXPECT_NE(r.err.find(std::string(c.error) + "Error " + errno_text(ENOSPC) + "\n"), std::string::npos)
            << c.what << ": " << r.err;
        EXPECT_TRUE(fixture::read_whole(path) == before) << c.what;
        EXPECT_EQ(fixture::dir_entries(fs->root()), std::vector<std::string>{"BIG.NET"}) << c.what;
        ::unlink(path.c_str());
        fs.reset();
    }
}

// The disk fills after the first change (a write of the move fails for want of room, as on
// a file system that cannot set blocks aside): the journal keeps only what the next run
// needs, that run says so while the disk is full, and finishes once room is freed.
TEST_F(disk_full, after_the_first_change_the_journal_gives_back_its_room_and_the_next_run_finishes)
{
    mount(8);
    std::vector<fixture::packet> ps = {pkt(1, 10), pkt(2, 1000000, false, deleted_marker)};
    for (int i = 0; i < 20; ++i) ps.push_back(pkt(std::uint16_t(10 + i), 100000));
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    fixture::write_file(path, before);

    const move_limits saved = round_limits();
    round_limits().direct_min = 64 << 10;  // direct rounds only: no record needs the data area
    round_limits().direct_max = 256 << 10;
    {
        fixture::stdout_capture cap;
        faults::fail_nth(faults::write, 6, ENOSPC);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const compact_result r = compact_file("BIG.NET", fd, {});
        say_compaction_report(r.said);
        EXPECT_FALSE(r.ok);
        ::close(fd);
        faults::clear();
        const std::string text = cap.text();
        EXPECT_NE(text.find("The next kapsul or kapsul --compact on BIG.NET finishes the compaction.\n"),
                  std::string::npos)
            << text;
    }
    round_limits() = saved;
    const auto names = fixture::dir_entries(fs->root());
    ASSERT_EQ(names.size(), 2u);
    const std::string journal = fs->root() + "/" + (names[0] == "BIG.NET" ? names[1] : names[0]);
    EXPECT_LE(allocated(journal), 8192) << "the journal's data area is given back";
    const std::string stopped = fixture::read_whole(path);

    const std::string filler = fs->root() + "/filler";
    fill_up(filler);
    testsupport::run_result r = compact_run();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("\nError " + errno_text(ENOSPC) + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The next kapsul or kapsul --compact on BIG.NET finishes the compaction.\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fixture::read_whole(path) == stopped);
    EXPECT_EQ(::access(journal.c_str(), F_OK), 0);

    ::unlink(filler.c_str());
    r = compact_run();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fixture::read_whole(path) == after);
    EXPECT_EQ(fixture::dir_entries(fs->root()), std::vector<std::string>{"BIG.NET"});
}
