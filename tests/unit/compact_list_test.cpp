// A compaction given a list of packets to drop besides the marked ones: the journal's
// list of them, and a recovery that checks the file against it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "store/compact.h"
#include "store/journal.h"
#include "support/small_rounds.h"

namespace {

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, std::uint16_t main_type = 2)
{
    std::string b(body, '\0');
    for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 29 + fromuser) & 0xFF);
    return fixture::email(fromuser, 10, 1, 20, b, main_type);
}

// Where each packet starts in the file they make.
std::vector<std::int64_t> offsets_of(const std::vector<fixture::packet>& ps)
{
    std::vector<std::int64_t> out;
    std::int64_t at = 0;
    for (const auto& p : ps) {
        out.push_back(at);
        at += std::int64_t(fixture::bytes(p).size());
    }
    return out;
}

class compact_list_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = round_limits();
        round_limits() = testsupport::small_rounds();
    }
    void TearDown() override
    {
        round_limits() = saved;
        faults::clear();
    }

    // The file calls of a whole compaction given list of the file before.
    int calls_of(const std::string& before, const std::vector<std::int64_t>& list)
    {
        fixture::write_file(path, before);
        fixture::stdout_capture cap;
        faults::clear();
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_file("TEST.NET", fd, {}, board_kind::none, list);
        ::close(fd);
        const int n = faults::calls_all();
        faults::clear();
        return n;
    }
    // A compaction given list that stops at its call n (0: never).
    compact_result compact_listed(const std::vector<std::int64_t>& list, int n)
    {
        fixture::stdout_capture cap;
        faults::clear();
        if (n > 0) faults::fail_all_from(n, EIO);
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_result r = compact_file("TEST.NET", fd, {}, board_kind::none, list);
        ::close(fd);
        faults::clear();
        return r;
    }
    recovery_result recover()
    {
        fixture::stdout_capture cap;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        recovery_result r = recover_compaction("TEST.NET", fd);
        ::close(fd);
        return r;
    }
    std::string journal_path() const
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return dir / (".kapsul-" + std::to_string(st.st_ino) + ".journal");
    }
    bool has_journal() const { return ::access(journal_path().c_str(), F_OK) == 0; }

    move_limits saved;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
};

// The first marked, then packets of every size; every fourth is listed, and the last.
struct listed_file {
    std::vector<fixture::packet> ps;
    std::vector<std::int64_t> list;
    std::string before, after;
};

listed_file a_listed_file()
{
    listed_file f;
    f.ps = {pkt(1, 2000, deleted_marker)};
    for (int i = 0; i < 60; ++i) f.ps.push_back(pkt(std::uint16_t(10 + i), std::size_t(i * 1409 % 9000)));
    const std::vector<std::int64_t> at = offsets_of(f.ps);
    for (std::size_t i = 0; i < f.ps.size(); ++i) {
        const bool listed = i % 4 == 2 || i + 1 == f.ps.size();
        if (listed) f.list.push_back(at[i]);
        if (!listed && f.ps[i].h.main_type != deleted_marker) f.after += fixture::bytes(f.ps[i]);
    }
    f.before = fixture::bytes(f.ps);
    return f;
}

}  // namespace

// The listed packets go with the marked ones, and nothing is written before the move but
// the journal: a compaction that stops before its first change leaves the file as it was.
TEST_F(compact_list_test, a_list_removes_exactly_its_packets_with_the_marked_ones)
{
    const listed_file f = a_listed_file();
    fixture::write_file(path, f.before);
    const compact_result r = compact_listed(f.list, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.removed, long(f.list.size()) + 1);
    EXPECT_EQ(fixture::read_whole(path), f.after);
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"});
}

// A crash in the middle: the next run finishes with exactly the listed packets gone. If
// a listed packet the move had not reached was changed meanwhile, the file does not fit
// the journal: both are kept as they are.
TEST_F(compact_list_test, a_recovery_drops_the_listed_packets_or_refuses_a_file_changed_since)
{
    const listed_file f = a_listed_file();
    const int at = calls_of(f.before, f.list) / 3;  // the journal made, the move begun, the end not reached
    for (const bool tamper : {false, true}) {
        const std::string what = tamper ? "a listed header changed" : "untouched";
        fixture::write_file(path, f.before);
        ::unlink(journal_path().c_str());
        EXPECT_FALSE(compact_listed(f.list, at).ok) << what;
        ASSERT_TRUE(has_journal()) << what;
        if (tamper) {
            std::string now = fixture::read_whole(path);
            now[std::size_t(f.list.back()) + 2] ^= 0x40;  // the last packet's touser
            fixture::write_file(path, now);
        }
        const std::string then = fixture::read_whole(path);
        const recovery_result r = recover();
        if (!tamper) {
            EXPECT_EQ(r.what, recovery::finished) << what;
            EXPECT_EQ(fixture::read_whole(path), f.after) << what;
            EXPECT_FALSE(has_journal()) << what;
        } else {
            EXPECT_EQ(r.what, recovery::refused) << what;
            EXPECT_EQ(fixture::read_whole(path), then) << what;
            EXPECT_TRUE(has_journal()) << what;
        }
    }
}

// A compaction that stops at one failed write and goes on with the calls after it gives
// the journal's data area back (its blocks punched out, the list past them kept): the
// next run still drops exactly the listed and marked packets. A write failing before the
// first change leaves the file as it was and no journal.
TEST_F(compact_list_test, a_failed_write_gives_the_data_area_back_and_keeps_the_list)
{
    const listed_file f = a_listed_file();
    calls_of(f.before, f.list);
    fixture::write_file(path, f.before);
    fixture::stdout_capture count_cap;
    faults::clear();
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_file("TEST.NET", fd, {}, board_kind::none, f.list);
        ::close(fd);
    }
    const int writes = faults::calls(faults::write);
    faults::clear();
    ASSERT_GT(writes, 2);
    int journals_left = 0;
    for (int n = 1; n <= writes; ++n) {
        fixture::write_file(path, f.before);
        ::unlink(journal_path().c_str());
        faults::clear();
        faults::fail_nth(faults::write, n, ENOSPC);
        compact_result r;
        {
            fixture::stdout_capture cap;
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            r = compact_file("TEST.NET", fd, {}, board_kind::none, f.list);
            ::close(fd);
        }
        faults::clear();
        if (r.ok) {
            EXPECT_EQ(fixture::read_whole(path), f.after) << "write " << n;
            continue;
        }
        if (!has_journal()) {
            EXPECT_EQ(fixture::read_whole(path), f.before) << "write " << n << ": nothing changed";
            continue;
        }
        ++journals_left;
        EXPECT_EQ(recover().what, recovery::finished) << "write " << n;
        EXPECT_EQ(fixture::read_whole(path), f.after) << "write " << n;
        EXPECT_FALSE(has_journal()) << "write " << n;
    }
    EXPECT_GT(journals_left, 0) << "no failed write came after the first change";
}

// The list is part of a journal that may have changed the file: one that no longer
// reads back whole is refused, never taken for no list.
TEST_F(compact_list_test, a_damaged_list_of_a_journal_in_use_is_refused)
{
    const listed_file f = a_listed_file();
    const int at = calls_of(f.before, f.list) * 2 / 3;  // past the first listed packet
    fixture::write_file(path, f.before);
    EXPECT_FALSE(compact_listed(f.list, at).ok);
    ASSERT_TRUE(has_journal());
    const std::string then = fixture::read_whole(path);
    {
        const int jfd = ::open(journal_path().c_str(), O_WRONLY | O_CLOEXEC);
        const char bad = 0x5a;
        ASSERT_EQ(::pwrite(jfd, &bad, 1, off_t(journal_list_start(testsupport::small_rounds().journal_round) + 8)), 1);
        ::close(jfd);
    }
    const recovery_result r = recover();
    EXPECT_EQ(r.what, recovery::refused);
    EXPECT_FALSE(r.read_only.empty());
    EXPECT_EQ(fixture::read_whole(path), then);
    EXPECT_TRUE(has_journal());
}
