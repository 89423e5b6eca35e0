// Marking packets deleted with the Del key, and compaction in place: the bytes the file
// holds afterwards, whatever fails or wherever the program dies, once the next run has
// finished the work.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/browse.h"
#include "console/console.h"
#include "console/headless.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "ops/packetkeys.h"
#include "packet/buffer.h"
#include "packet/listline.h"
#include "packet/pages.h"
#include "screens/pageview.h"
#include "store/compact.h"
#include "store/journal.h"
#include "support/exec_kapsul.h"
#include "support/fault_sweep.h"
#include "support/screen_text.h"
#include "support/small_rounds.h"

namespace {

namespace k = console::key;

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, std::uint16_t main_type = 2,
                    std::vector<std::uint16_t> list = {}, std::uint16_t tosys = 20)
{
    std::string b(body, '\0');
    for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 31 + fromuser) & 0xFF);
    fixture::packet p = fixture::email(fromuser, 10, 1, tosys, b, main_type);
    p.list = std::move(list);
    return p;
}

using fixture::kept_bytes;

using testsupport::in_child;

// An engine's result, its report said on standard output as the interactive callers say it.
template <class result>
result said(result r)
{
    say_compaction_report(r.said);
    return r;
}

using testsupport::small_rounds;

// A small marked packet first (journalled rounds while the gap is small), then a large
// one (direct rounds, capped), and more marks spread through.
std::vector<fixture::packet> mixed_file()
{
    std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 2000, deleted_marker)};
    for (int i = 0; i < 120; ++i)
        ps.push_back(pkt(std::uint16_t(10 + i), std::size_t(i * 997 % 6000), i % 17 == 5 ? deleted_marker : 2, {}));
    ps.push_back(pkt(3, 150000, deleted_marker, {4, 5}));
    for (int i = 0; i < 60; ++i)
        ps.push_back(pkt(std::uint16_t(200 + i), std::size_t(i * 7919 % 12000), i % 11 == 3 ? deleted_marker : 2));
    return ps;
}

class compact_test : public ::testing::Test {
protected:
    void SetUp() override { saved_limits = round_limits(); }
    void TearDown() override
    {
        round_limits() = saved_limits;
        faults::clear();
        fail_buffer_after(0);
    }

    compact_result compact(std::vector<std::pair<long, net_header_rec>>* seen = nullptr)
    {
        compact_progress progress;
        if (seen) progress = [seen](long num, const net_header_rec& h) { seen->emplace_back(num, h); };
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_result r = said(compact_file("TEST.NET", fd, progress));
        if (fd >= 0) ::close(fd);
        return r;
    }
    recovery_result recover()
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        recovery_result r = said(recover_compaction("TEST.NET", fd));
        if (fd >= 0) ::close(fd);
        return r;
    }
    // What `kapsul --compact` does: the interrupted work finished, then a compaction.
    bool rerun()
    {
        fixture::stdout_capture cap;
        return recover().what != recovery::failed && compact().ok;
    }
    // The journal's name for the file now at path.
    std::string journal_name() const
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return ".kapsul-" + std::to_string(st.st_ino) + ".journal";
    }
    bool has_journal() const
    {
        const auto names = fixture::dir_entries(dir.path());
        return std::find(names.begin(), names.end(), journal_name()) != names.end();
    }
    std::vector<std::string> only_the_file() const { return {"TEST.NET"}; }

    // Compaction dies at the n-th file call: that call and every later one fail.
    std::string crash_at(int n)
    {
        fixture::stdout_capture cap;
        faults::fail_all_from(n, EIO);
        compact();
        faults::clear();
        return cap.text();
    }
    // A compaction whose journal cannot be removed: the file is cut, the journal stays.
    void cut_with_the_journal_left()
    {
        fixture::stdout_capture cap;
        faults::fail_nth(faults::unlink, 1, EIO);
        EXPECT_FALSE(compact().ok);
        faults::clear();
        ASSERT_TRUE(has_journal());
    }
    // File calls of one whole compaction of before.
    int calls_of_a_compaction(const std::string& before)
    {
        fixture::write_file(path, before);
        faults::clear();
        EXPECT_TRUE(compact().ok);
        int n = faults::calls_all();
        faults::clear();
        return n;
    }

    move_limits saved_limits;
    fixture::tempdir dir;
    std::string path = dir / "TEST.NET";
};

}  // namespace

TEST_F(compact_test, keeps_unmarked_packets_byte_for_byte_in_order_on_the_same_inode)
{
    // Marks from earlier runs, lists whatever tosys says, bodies around the piece size
    // of 8192 and past 64 KiB, flagged types and a kept body longer than the window.
    const std::vector<fixture::packet> ps = {
        pkt(1, 0),
        pkt(2, 8192, deleted_marker, {4, 5, 6}, 7),
        pkt(3, 8192, 3, {11, 12}, 0),
        pkt(4, 8193, 2, {13}, 99),
        pkt(5, 70000, deleted_marker, {}, 0),
        pkt(6, 70000, 0xFF02),
        pkt(7, 17, deleted_marker, {1, 2, 3, 4, 5}, 0),
        pkt(8, 3u << 20, 26, {21, 22}, 0),
        pkt(9, 1),
    };
    fixture::write_packets(path, ps);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    std::vector<std::pair<long, net_header_rec>> seen;
    compact_result r = compact(&seen);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.packets, 9);
    EXPECT_EQ(r.removed, 3);
    EXPECT_TRUE(fixture::read_whole(path) == kept_bytes(ps));
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);

    // Every header is shown with its place in the old file, deleted ones included.
    ASSERT_EQ(seen.size(), 9u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, long(i + 1));
        EXPECT_EQ(seen[i].second.fromuser, ps[i].h.fromuser);
        EXPECT_EQ(seen[i].second.main_type, ps[i].h.main_type);
    }
}

TEST_F(compact_test, many_small_packets_across_the_read_window)
{
    // Headers straddle every window boundary; big bodies, kept and skipped, leave it empty.
    std::vector<fixture::packet> ps;
    for (int i = 0; i < 60000; ++i)
        ps.push_back(pkt(std::uint16_t(i), std::size_t(i % 7), i % 3 == 0 ? deleted_marker : 2));
    ps.insert(ps.begin() + 30000, pkt(1, 3u << 20, deleted_marker, {1, 2}));
    ps.insert(ps.begin() + 40000, pkt(2, 3u << 20, 2, {3}));
    for (int i = 0; i < 400; ++i)
        ps.insert(ps.begin() + 50000 + i, pkt(std::uint16_t(i), std::size_t(4000 + i * 97 % 20000),
                                              i % 5 == 0 ? deleted_marker : 2, {std::uint16_t(i)}));
    fixture::write_packets(path, ps);
    compact_result r = compact();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.packets, 60402);
    EXPECT_EQ(r.removed, 20081);
    EXPECT_TRUE(fixture::read_whole(path) == kept_bytes(ps));
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// Where the marks lie decides the rounds: a gap that stays small (the first packet
// marked), one larger than a round, none at all, everything.
TEST_F(compact_test, the_move_gives_the_kept_packets_for_every_layout_of_marks)
{
    round_limits() = small_rounds();
    std::vector<fixture::packet> first_marked = {pkt(1, 3000, deleted_marker)};
    for (int i = 0; i < 100; ++i) first_marked.push_back(pkt(std::uint16_t(i), std::size_t(i * 131 % 9000)));
    std::vector<fixture::packet> none_marked(first_marked.begin() + 1, first_marked.end());
    std::vector<fixture::packet> last_marked = none_marked;
    last_marked.push_back(pkt(2, 5, deleted_marker));
    std::vector<fixture::packet> all_marked;
    for (int i = 0; i < 30; ++i) all_marked.push_back(pkt(std::uint16_t(i), std::size_t(i * 500), deleted_marker));
    struct tcase {
        const char* what;
        std::vector<fixture::packet> ps;
        bool writes;  // whether the file is written at all
    };
    const tcase cases[] = {
        {"first packet marked", first_marked, true},  {"nothing marked", none_marked, false},
        {"last packet marked", last_marked, true},    {"every packet marked", all_marked, true},
        {"small and large gaps", mixed_file(), true},
    };
    for (const auto& c : cases) {
        fixture::write_packets(path, c.ps);
        faults::clear();
        EXPECT_TRUE(compact().ok) << c.what;
        EXPECT_EQ(faults::calls(faults::write) > 0, c.writes) << c.what;
        EXPECT_TRUE(fixture::read_whole(path) == kept_bytes(c.ps)) << c.what;
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << c.what;
    }
}

TEST_F(compact_test, a_packet_cut_short_is_kept_as_far_as_it_goes)
{
    const std::string whole = fixture::bytes(std::vector<fixture::packet>{pkt(1, 5), pkt(2, 9, deleted_marker)});
    struct tcase {
        const char* what;
        std::string tail;
        std::string kept;
    };
    const std::string cut_body = fixture::bytes(pkt(3, 5000, 2, {7, 8})).substr(0, 24 + 4 + 1000);
    const std::string cut_list = fixture::bytes(pkt(3, 50, 2, {7, 8, 9})).substr(0, 24 + 3);
    const std::string cut_header = fixture::bytes(pkt(3, 50)).substr(0, 9);
    const std::string cut_marked = fixture::bytes(pkt(3, 5000, deleted_marker)).substr(0, 24 + 100);
    const std::string marked_header = fixture::bytes(pkt(3, 5000, deleted_marker)).substr(0, 12);
    const tcase cases[] = {
        {"body cut short", cut_body, cut_body},
        {"list cut short", cut_list, cut_list},
        {"header cut short before its type", cut_header, cut_header},
        {"marked packet cut short", cut_marked, ""},
        {"marked header cut short", marked_header, ""},
    };
    for (const auto& c : cases) {
        fixture::write_file(path, whole + c.tail);
        EXPECT_TRUE(compact().ok) << c.what;
        EXPECT_EQ(fixture::read_whole(path), fixture::bytes(pkt(1, 5)) + c.kept) << c.what;
    }
}

// The program dies at every file call of a compaction in turn (that call and all later
// ones fail), others append meanwhile; the next run finishes the work: the kept packets,
// then the appended ones, and no journal. The appends outgrow the bytes cut off, so a
// truncated file that grew again is told from one not yet truncated. One test a layout,
// so that they run side by side.
struct crash_case {
    const char* what;
    std::vector<fixture::packet> (*packets)();
    bool cut_last;  // the board's bytes then follow a last packet cut short, which stays as far as it goes
};
void PrintTo(const crash_case& c, std::ostream* os) { *os << c.what; }

std::vector<fixture::packet> first_marked_file()
{
    std::vector<fixture::packet> ps = {pkt(1, 3000, deleted_marker)};
    for (int i = 0; i < 80; ++i) ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 131 % 9000)));
    return ps;
}
std::vector<fixture::packet> large_gap_file()
{
    std::vector<fixture::packet> ps = {pkt(1, 10), pkt(2, 200000, deleted_marker)};
    for (int i = 0; i < 40; ++i) ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 977 % 20000)));
    return ps;
}

class compact_test_crash : public compact_test, public ::testing::WithParamInterface<crash_case> {};

TEST_P(compact_test_crash, a_crash_at_any_moment_is_finished_by_the_next_run)
{
    round_limits() = small_rounds();
    const crash_case& c = GetParam();
    const std::vector<fixture::packet> ps = c.packets();
    const std::string tail = c.cut_last ? fixture::bytes(pkt(3, 5000, 2, {7, 8})).substr(0, 24 + 4 + 1000) : "";
    const std::string before = fixture::bytes(ps) + tail, after = kept_bytes(ps) + tail;
    const int calls = calls_of_a_compaction(before);
    ASSERT_GT(calls, 20) << c.what;
    int left_journal = 0;
    for (int n = 1; n <= calls; ++n) {
        const std::string what = std::string(c.what) + ", dead at call " + std::to_string(n);
        fixture::write_file(path, before);
        crash_at(n);
        const bool journal = has_journal();
        if (!journal) {
            const std::string now = fixture::read_whole(path);
            EXPECT_TRUE(now == before || now == after) << what;
        }
        left_journal += journal;
        std::string appended;
        for (int i = 1; i <= (n % 2 ? 40 : 0); ++i) {
            const std::string p = fixture::bytes(fixture::appended_packet(std::uint64_t(n), std::uint64_t(i)));
            ASSERT_GE(fixture::board_append(path, p), 0.0);
            appended += p;
        }
        EXPECT_TRUE(rerun()) << what;
        EXPECT_TRUE(fixture::read_whole(path) == after + appended) << what;
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << what;
    }
    EXPECT_GT(left_journal, calls / 2) << c.what;
}

INSTANTIATE_TEST_SUITE_P(layouts, compact_test_crash,
                         ::testing::Values(crash_case{"journalled rounds", first_marked_file, false},
                                           crash_case{"direct rounds", large_gap_file, false},
                                           crash_case{"both", mixed_file, false},
                                           crash_case{"a last packet cut short", first_marked_file, true}),
                         [](const ::testing::TestParamInfo<crash_case>& info) {
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The board sends the file's last packet again after the cut, before the journal went
// (its removal failed, as when the program dies there): the packet's bytes are exactly
// the bytes the cut took off. It is the board's packet all the same, and stays (rule 4).
TEST_F(compact_test, a_packet_appended_after_the_cut_that_equals_the_bytes_cut_off_is_kept)
{
    const std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 500, deleted_marker), pkt(3, 500)};
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const std::string resent = fixture::bytes(pkt(3, 500));
    ASSERT_EQ(before.substr(after.size()), resent);
    fixture::write_file(path, before);
    cut_with_the_journal_left();
    ASSERT_GE(fixture::board_append(path, resent), 0.0);
    EXPECT_TRUE(rerun());
    EXPECT_TRUE(fixture::read_whole(path) == after + resent);
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// A cut that the next run finds done is flushed to disk before the journal telling of it
// goes (rule 5): after a power cut the file must not come back at its old length with no
// journal.
TEST_F(compact_test, a_cut_found_done_is_flushed_before_its_journal_goes)
{
    const std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 500, deleted_marker), pkt(3, 700)};
    const std::string after = kept_bytes(ps);
    fixture::write_packets(path, ps);
    cut_with_the_journal_left();
    std::string text;
    {
        fixture::stdout_capture cap;
        faults::fail_nth(faults::fsync, 1, EIO);
        EXPECT_EQ(recover().what, recovery::failed);
        faults::clear();
        text = cap.text();
    }
    EXPECT_EQ(text.rfind("Error: unable to flush TEST.NET to disk\n", 0), 0u) << text;
    EXPECT_TRUE(has_journal());
    EXPECT_TRUE(rerun());
    EXPECT_TRUE(fixture::read_whole(path) == after);
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// A power cut while the journal is flushed after a journalled round's record (rule 3):
// the record reached the disk, the last of the round's bytes in the journal did not. The
// round had not reached the file, so the next run does it again from the record before.
TEST_F(compact_test, a_round_whose_bytes_did_not_all_reach_the_journal_is_done_again)
{
    round_limits() = small_rounds();
    std::vector<fixture::packet> ps = {pkt(1, 3000, deleted_marker)};
    for (int i = 0; i < 80; ++i) ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 131 % 9000)));
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    // The newest record the journal holds, when it names a round in the journal.
    auto pending_round = [&]() -> std::int64_t {
        if (!has_journal()) return 0;
        journal j;
        journal_record rec;
        body_buffer buf = try_buffer(move_io_size);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const journal_load l = journal_open(j, fd, rec, buf.get(), move_io_size);
        const bool pending = l == journal_load::ok && rec.kind == record_kind::pending;
        ::close(fd);
        return pending ? rec.round_len : 0;
    };
    int torn = 0;
    std::int64_t round_before = 0;
    for (int n = 1; n <= calls; ++n) {
        fixture::write_file(path, before);
        ::unlink((dir / journal_name()).c_str());
        crash_at(n);
        const std::int64_t round = pending_round();
        // The record has just become visible: the flush after it is the call that died.
        if (round > 0 && round_before == 0) {
            ++torn;
            const std::string journal_path = dir / journal_name();
            std::string jn = fixture::read_whole(journal_path);
            ASSERT_GE(jn.size(), std::size_t(8192 + round)) << n;
            jn[std::size_t(8192 + round - 1)] ^= 0x5A;
            fixture::write_file(journal_path, jn);
            EXPECT_TRUE(rerun()) << "dead at call " << n;
            EXPECT_TRUE(fixture::read_whole(path) == after) << "dead at call " << n;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << n;
        }
        round_before = round;
    }
    EXPECT_GT(torn, 2);
}

// Every call of every kind that a compaction makes fails in turn: a complete compaction
// is exact; a failed one leaves the file as it was and no journal, or the journal and a
// message saying the next run finishes the work; the next run does.
TEST_F(compact_test, any_failing_call_of_a_compaction_is_reported_and_made_good)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    compact_result r;
    std::string text;
    int failures = 0;
    testsupport::sweep(
        [&](const std::function<void()>& arm) {
            fixture::write_file(path, before);
            fixture::stdout_capture cap;
            arm();
            r = compact();
            text = cap.text();
        },
        [&](const std::string& what, int err) {
            const bool journal = has_journal();
            if (r.ok) {
                EXPECT_TRUE(fixture::read_whole(path) == after) << what;
                EXPECT_FALSE(journal) << what;
                return;
            }
            ++failures;
            EXPECT_EQ(text.rfind("Error: unable to ", 0), 0u) << what << ": " << text;
            EXPECT_NE(text.find("\nError " + errno_text(err) + "\n"), std::string::npos) << what << ": " << text;
            const bool says_next =
                text.find("The next kapsul or kapsul --compact on TEST.NET finishes the compaction.\n") !=
                std::string::npos;
            EXPECT_EQ(says_next, journal) << what << ": " << text;
            if (!journal) {
                EXPECT_TRUE(fixture::read_whole(path) == before) << what;
            }
            EXPECT_TRUE(rerun()) << what;
            EXPECT_TRUE(fixture::read_whole(path) == after) << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << what;
        },
        -1, {EIO});
    EXPECT_GT(failures, 50);
}

// Recovery itself fails at every call of every kind in turn, from a compaction that died
// a quarter, half or nearly all the way: the file is never made worse, and a clean run
// after it finishes the work. One test a point of death, so that they run side by side.
class compact_test_recovery_faults : public compact_test, public ::testing::WithParamInterface<int> {};

TEST_P(compact_test_recovery_faults, any_failing_call_of_a_recovery_is_made_good_by_the_next_run)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    const int points[] = {calls / 4, calls / 2, calls - 4};
    const int dead_at = points[GetParam()];
    fixture::write_file(path, before);
    crash_at(dead_at);
    ASSERT_TRUE(has_journal()) << dead_at;
    const std::string journal_path = dir / journal_name();
    const std::string file_then = fixture::read_whole(path), journal_then = fixture::read_whole(journal_path);
    recovery_result r;
    std::string text;
    testsupport::sweep(
        [&](const std::function<void()>& arm) {
            fixture::write_file(path, file_then);
            fixture::write_file(journal_path, journal_then);
            fixture::stdout_capture cap;
            arm();
            r = recover();
            text = cap.text();
        },
        [&](const std::string& failed, int err) {
            const std::string what = "dead at " + std::to_string(dead_at) + ", recovery's " + failed;
            if (r.what == recovery::failed) {
                EXPECT_NE(text.find("\nError " + errno_text(err) + "\n"), std::string::npos) << what << text;
            } else {
                EXPECT_EQ(r.what, recovery::finished) << what;
                EXPECT_TRUE(fixture::read_whole(path) == after) << what;
            }
            EXPECT_TRUE(rerun()) << what;
            EXPECT_TRUE(fixture::read_whole(path) == after) << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << what;
        },
        -1, {ENOSPC});
}

std::string dead_at_name(const ::testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"a_quarter_through", "halfway", "nearly_done"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(dead_at, compact_test_recovery_faults, ::testing::Values(0, 1, 2), dead_at_name);

// Recovery dies at every file call in turn, with the board appending after each crash;
// a third run finishes the work. The first compaction died halfway, or with the cut
// recorded but not made, and the space freed is large enough for direct rounds.
TEST_F(compact_test, a_crash_of_the_recovery_at_any_moment_is_finished_by_the_next_run)
{
    round_limits() = small_rounds();
    std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 100000, deleted_marker)};
    for (int i = 0; i < 30; ++i) ps.push_back(pkt(std::uint16_t(10 + i), std::size_t(i * 997 % 9000)));
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    // The packets the board appends after the n-th crash.
    auto board_appends = [&](std::uint64_t n) {
        std::string all;
        for (std::uint64_t i = 1; i <= 12; ++i) {
            const std::string p = fixture::bytes(fixture::appended_packet(n, i));
            EXPECT_GE(fixture::board_append(path, p), 0.0);
            all += p;
        }
        return all;
    };
    for (int dead_at : {calls / 2, calls - 4}) {
        fixture::write_file(path, before);
        crash_at(dead_at);
        ASSERT_TRUE(has_journal()) << dead_at;
        const std::string first = board_appends(1);
        const std::string journal_path = dir / journal_name();
        const std::string file_then = fixture::read_whole(path), journal_then = fixture::read_whole(journal_path);
        faults::clear();
        {
            fixture::stdout_capture cap;
            recover();
        }
        const int recovery_calls = faults::calls_all();
        ASSERT_GT(recovery_calls, 5) << dead_at;
        for (int n = 1; n <= recovery_calls; ++n) {
            const std::string what =
                "compaction dead at " + std::to_string(dead_at) + ", recovery at " + std::to_string(n);
            fixture::write_file(path, file_then);
            fixture::write_file(journal_path, journal_then);
            {
                fixture::stdout_capture cap;
                faults::fail_all_from(n, EIO);
                recover();
                faults::clear();
            }
            const std::string second = board_appends(std::uint64_t(2 + n));
            EXPECT_TRUE(rerun()) << what;
            EXPECT_TRUE(fixture::read_whole(path) == after + first + second) << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << what;
        }
    }
}

// A journal that does not fit the file is never applied: one never made whole, one of
// another file (by identity), and one whose file was rewritten by another program.
// Only a journal that is provably another file's (another inode) or never reached the
// file is removed; one the file does not fit stays with the file, both untouched.
TEST_F(compact_test, a_journal_that_does_not_fit_is_removed_only_when_it_is_provably_another_files)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps);
    const int calls = calls_of_a_compaction(before);
    const std::string other = fixture::bytes(std::vector<fixture::packet>{pkt(7, 4000), pkt(8, 90000, deleted_marker)});
    struct tcase {
        const char* what;
        std::function<void()> meanwhile;  // after the crash, before the next run
        recovery want;
        std::string line;
    };
    const std::string other_path = dir / "OTHER.NET";
    const tcase cases[] = {
        {"header never written", [&] { fixture::write_file(dir / journal_name(), std::string(3000, 'j')); },
         recovery::none, ""},
        {"another file's journal",
         [&] {
             fixture::write_file(other_path, other);
             const std::string mine = dir / journal_name();
             const std::string theirs = path;
             path = other_path;
             ::rename(mine.c_str(), (dir / journal_name()).c_str());
             ::unlink(theirs.c_str());
         },
         recovery::left_alone, "OTHER.NET: removed the compaction journal of another file.\n"},
        {"file rewritten", [&] { fixture::write_file(path, other); }, recovery::refused,
         "TEST.NET does not fit its compaction journal JOURNAL (it was changed since by another program, or is not as "
         "the journal left it); nothing was changed. If "
         "the file is as it should be, kapsul --discard-journal TEST.NET removes the journal.\n"},
    };
    for (const auto& c : cases) {
        path = dir / "TEST.NET";
        fixture::write_file(path, before);
        if (std::string(c.what) != "header never written") crash_at(calls / 2);
        ASSERT_TRUE(std::string(c.what) == "header never written" || has_journal()) << c.what;
        c.meanwhile();
        const std::string then = fixture::read_whole(path);
        recovery_result r;
        std::string text;
        {
            fixture::stdout_capture cap;
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            r = said(recover_compaction(path == other_path ? "OTHER.NET" : "TEST.NET", fd));
            ::close(fd);
            text = cap.text();
        }
        EXPECT_EQ(r.what, c.want) << c.what;
        std::string line = c.line;
        if (auto at = line.find("JOURNAL"); at != std::string::npos) line.replace(at, 7, dir / journal_name());
        EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << text;
        EXPECT_TRUE(fixture::read_whole(path) == then) << c.what;
        const bool kept = c.want == recovery::refused;
        EXPECT_EQ(has_journal(), kept) << c.what;
        EXPECT_EQ(r.read_only.empty(), !kept) << c.what;
        if (kept) ::unlink((dir / journal_name()).c_str());
        ::unlink(other_path.c_str());
        EXPECT_EQ(fixture::dir_entries(dir.path()).size(), std::size_t(path == other_path ? 0 : 1)) << c.what;
    }
}

// A journal that reached the file is never thrown away. A compaction dies after it has
// changed the file (the file's pointer naming the journal), then the journal is damaged in
// one part: a journal that cannot be read is kept with the file, both as they were, and
// refused as one the file does not fit (read-only, one line, --discard-journal the way
// out). One whose other record still stands is finished from it.
TEST_F(compact_test, a_damaged_journal_of_a_file_that_changed_is_kept_never_removed)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    auto patch = [](const std::string& j, std::int64_t at, const std::string& bytes) {
        int fd = ::open(j.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
        ::close(fd);
    };
    auto flip = [](const std::string& j, std::int64_t at) {
        std::string b = fixture::read_whole(j);
        b[std::size_t(at)] = char(b[std::size_t(at)] ^ 0x10);
        fixture::write_file(j, b);
    };
    struct tcase {
        const char* what;
        std::function<void(const std::string& journal)> damage;
        bool refused;  // else refused, or finished from the record that still stands
    };
    const tcase cases[] = {
        {"a bit flipped in the header", [&](const std::string& j) { flip(j, 17); }, true},
        {"the header zeroed", [&](const std::string& j) { patch(j, 0, std::string(4096, '\0')); }, true},
        {"emptied", [](const std::string& j) { ::truncate(j.c_str(), 0); }, true},
        {"both record slots zeroed", [&](const std::string& j) { patch(j, 4096, std::string(1024, '\0')); }, true},
        {"a bit flipped in each slot",
         [&](const std::string& j) {
             flip(j, 4096 + 30);
             flip(j, 4096 + 512 + 30);
         },
         true},
        {"the header zeroed and the file's pointer gone (a later record shows it)",
         [&](const std::string& j) {
             patch(j, 0, std::string(4096, '\0'));
             ::removexattr(path.c_str(), "user.kapsul.journal");
         },
         true},
        {"the newest record's slot zeroed", [&](const std::string& j) { patch(j, 4096, std::string(512, '\0')); },
         false},
        {"the other slot zeroed", [&](const std::string& j) { patch(j, 4096 + 512, std::string(512, '\0')); }, false},
        {"a bit flipped in the data area", [&](const std::string& j) { flip(j, 8192 + 100); }, false},
    };
    for (const auto& c : cases) {
        fixture::write_file(path, before);
        crash_at(calls / 2);
        ASSERT_TRUE(has_journal()) << c.what;
        ASSERT_FALSE(fixture::read_whole(path) == before) << c.what << ": the file did not change";
        const std::string journal = dir / journal_name();
        c.damage(journal);
        const std::string file_then = fixture::read_whole(path), journal_then = fixture::read_whole(journal);
        recovery_result r;
        std::string text;
        {
            fixture::stdout_capture cap;
            r = recover();
            text = cap.text();
        }
        if (!c.refused && r.what == recovery::finished) {
            EXPECT_TRUE(fixture::read_whole(path) == after) << c.what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << c.what;
            continue;
        }
        EXPECT_EQ(r.what, recovery::refused) << c.what << ": " << text;
        EXPECT_NE(text.find("TEST.NET does not fit its compaction journal " + journal + " ("), std::string::npos)
            << c.what << ": " << text;
        EXPECT_NE(text.find("kapsul --discard-journal TEST.NET removes the journal.\n"), std::string::npos)
            << c.what << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << c.what << ": " << text;
        EXPECT_FALSE(r.read_only.empty()) << c.what;
        EXPECT_TRUE(fixture::read_whole(path) == file_then) << c.what << ": the file changed";
        EXPECT_TRUE(has_journal() && fixture::read_whole(journal) == journal_then) << c.what << ": the journal went";
        // Asked again, the same answer: nothing was dropped by the first refusal.
        {
            fixture::stdout_capture cap;
            EXPECT_EQ(recover().what, recovery::refused) << c.what;
        }
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        std::string entry;
        EXPECT_TRUE(journal_discard(fd, entry)) << c.what;
        ::close(fd);
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << c.what;
        EXPECT_TRUE(fixture::read_whole(path) == file_then) << c.what;
    }
}

// The board renames a file (dead.net becomes p*.net) or deletes it while it is open.
TEST_F(compact_test, the_open_file_is_compacted_wherever_it_went_and_a_removed_one_not_at_all)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);

    // Renamed after a crash: the journal beside it is found by the inode number.
    fixture::write_file(path, before);
    crash_at(calls / 2);
    const std::string moved = dir / "P1.NET";
    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    path = moved;
    EXPECT_TRUE(rerun());
    EXPECT_TRUE(fixture::read_whole(moved) == after);
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"P1.NET"});

    // Removed while open: nothing is done, and it is said.
    fixture::write_file(moved, before);
    int fd = ::open(moved.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::unlink(moved.c_str()), 0);
    fixture::stdout_capture cap;
    EXPECT_FALSE(said(compact_file("P1.NET", fd, {})).ok);
    EXPECT_EQ(cap.text(), "P1.NET was moved or removed by another program\n");
    ::close(fd);
    EXPECT_TRUE(fixture::dir_entries(dir.path()).empty());
}

// After a crash the journal is found by any name of the file, through the mark on its
// inode: a hard link or a rename into another directory finishes the work.
TEST_F(compact_test, after_a_crash_the_journal_is_found_by_any_name_of_the_file)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    fixture::tempdir elsewhere;
    const std::string other_name = elsewhere / "P1.NET";
    struct tcase {
        const char* what;
        int (*move)(const char*, const char*);
        std::vector<std::string> left_here;
    };
    const tcase cases[] = {
        {"a hard link in another directory", ::link, {"TEST.NET"}},
        {"a rename into another directory", ::rename, {}},
    };
    for (const auto& c : cases) {
        path = dir / "TEST.NET";
        fixture::write_file(path, before);
        crash_at(calls / 2);
        ASSERT_TRUE(has_journal()) << c.what;
        char mark[4096];
        ASSERT_GT(::getxattr(path.c_str(), "user.kapsul.journal", mark, sizeof mark), 0) << c.what;
        ASSERT_EQ(c.move(path.c_str(), other_name.c_str()), 0) << c.what;
        path = other_name;
        EXPECT_TRUE(rerun()) << c.what;
        EXPECT_TRUE(fixture::read_whole(other_name) == after) << c.what;
        EXPECT_EQ(fixture::dir_entries(dir.path()), c.left_here) << c.what;
        EXPECT_EQ(fixture::dir_entries(elsewhere.path()), std::vector<std::string>{"P1.NET"}) << c.what;
        EXPECT_LT(::getxattr(other_name.c_str(), "user.kapsul.journal", mark, sizeof mark), 0) << c.what;
        ::unlink((dir / "TEST.NET").c_str());
        ::unlink(other_name.c_str());
    }
}

// A file system without extended attributes (ramfs here; root needed to mount it): the
// journal is found beside the name, and a file of two names is not compacted at all,
// since by its other name a crash would leave it looking whole.
class ramfs_mount {
public:
    ramfs_mount()
    {
        char templ[] = "/tmp/kapsul-ramfs-XXXXXX";
        if (::geteuid() != 0 || !::mkdtemp(templ)) return;
        dir_ = templ;
        mounted_ = ::mount("none", templ, "ramfs", 0, nullptr) == 0;
    }
    ~ramfs_mount()
    {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }
    ramfs_mount(const ramfs_mount&) = delete;
    ramfs_mount& operator=(const ramfs_mount&) = delete;
    bool mounted() const { return mounted_; }
    std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
    bool mounted_ = false;
};

TEST_F(compact_test, without_extended_attributes_the_journal_lies_beside_the_name_and_two_names_are_refused)
{
    ramfs_mount fs;
    if (!fs.mounted()) GTEST_SKIP() << "needs root to mount a ramfs (a file system without extended attributes)";
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    path = fs / "TEST.NET";
    const int calls = calls_of_a_compaction(before);
    fixture::write_file(path, before);
    crash_at(calls / 2);
    const std::string journal = fs / journal_name();
    EXPECT_EQ(::access(journal.c_str(), F_OK), 0);
    EXPECT_TRUE(rerun());
    EXPECT_TRUE(fixture::read_whole(path) == after);
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);

    fixture::write_file(path, before);
    const std::string second = fs / "OTHER.NET";
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    fixture::stdout_capture cap;
    EXPECT_FALSE(compact().ok);
    EXPECT_EQ(cap.text(),
              "TEST.NET has more than one name and its file system keeps no extended attributes, so a journal "
              "could not be found by every name: not compacted.\n");
    EXPECT_TRUE(fixture::read_whole(path) == before);
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);
    ::unlink(second.c_str());
    ::unlink(path.c_str());
}

// The mark is only a pointer to a journal of this very file: one naming anything else is
// refused with the file untouched; one whose journal is gone (removed just before a
// crash) is dropped.
TEST_F(compact_test, a_mark_naming_no_journal_of_the_file_is_refused_and_a_stale_one_dropped)
{
    const std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 200, deleted_marker), pkt(3, 100)};
    const std::string before = fixture::bytes(ps);
    fixture::write_file(path, before);
    const std::string stale = dir / journal_name();
    const std::string foreign = dir / "notes.txt";
    fixture::write_file(foreign, "not a journal");
    struct tcase {
        std::string mark;
        recovery want;
    };
    for (const tcase& c : {tcase{foreign, recovery::refused}, tcase{"relative/" + journal_name(), recovery::refused},
                           tcase{stale, recovery::none}}) {
        ASSERT_EQ(::setxattr(path.c_str(), "user.kapsul.journal", c.mark.data(), c.mark.size(), 0), 0);
        std::string text;
        recovery_result r;
        {
            fixture::stdout_capture cap;
            r = recover();
            text = cap.text();
        }
        EXPECT_EQ(r.what, c.want) << c.mark;
        EXPECT_TRUE(fixture::read_whole(path) == before) << c.mark;
        EXPECT_EQ(fixture::read_whole(foreign), "not a journal");
        char got[4096];
        const bool marked = ::getxattr(path.c_str(), "user.kapsul.journal", got, sizeof got) > 0;
        if (c.want == recovery::refused) {
            EXPECT_EQ(text,
                      "TEST.NET: its pointer user.kapsul.journal names no journal of this file; nothing was changed. "
                      "Run KAPSUL as the one who made it to finish the compaction, or kapsul --discard-journal "
                      "TEST.NET to remove it.\n");
            EXPECT_TRUE(marked) << c.mark;
            // --list warns of it, start-up takes it up.
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_TRUE(compaction_pending(fd)) << c.mark;
            ::close(fd);
        } else {
            EXPECT_EQ(text, "") << c.mark;
            EXPECT_FALSE(marked) << c.mark;
        }
        ::removexattr(path.c_str(), "user.kapsul.journal");
    }
    EXPECT_TRUE(compact().ok);
    EXPECT_TRUE(fixture::read_whole(path) == kept_bytes(ps));
}

// A device number alone proves nothing (a disk mounted again may get another one): with
// the same inode and birth time the journal is the file's and the work is finished;
// without a birth time to tell, the journal is kept and the file left as it is.
TEST_F(compact_test, a_journal_made_on_another_device_number_is_used_or_kept_never_thrown_away)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    const std::string before = fixture::bytes(ps), after = kept_bytes(ps);
    const int calls = calls_of_a_compaction(before);
    struct tcase {
        const char* what;
        bool drop_birth;
        recovery want;
    };
    for (const tcase& c :
         {tcase{"same birth time", false, recovery::finished}, tcase{"no birth time", true, recovery::refused}}) {
        fixture::write_file(path, before);
        crash_at(calls / 2);
        ASSERT_TRUE(has_journal()) << c.what;
        const std::string jpath = dir / journal_name();
        // The header: words of 8 bytes (magic, dev, ino, has_birth, ...) and their digest.
        std::string j = fixture::read_whole(jpath);
        auto put_word = [&](std::size_t i, std::uint64_t v) {
            for (int b = 0; b < 8; ++b) j[i * 8 + std::size_t(b)] = char(std::uint8_t(v >> (8 * b)));
        };
        put_word(1, 0x12345678);
        if (c.drop_birth) put_word(3, 0);
        put_word(8, digest(j.data(), 64, 0x6a6f75726e616cull));
        fixture::write_file(jpath, j);
        ::chmod(jpath.c_str(), 0600);
        const std::string then = fixture::read_whole(path);
        recovery_result r;
        {
            fixture::stdout_capture cap;
            r = recover();
        }
        EXPECT_EQ(r.what, c.want) << c.what;
        if (c.want == recovery::finished) {
            EXPECT_TRUE(rerun()) << c.what;
            EXPECT_TRUE(fixture::read_whole(path) == after) << c.what;
            EXPECT_FALSE(has_journal()) << c.what;
        } else {
            EXPECT_TRUE(fixture::read_whole(path) == then) << c.what;
            EXPECT_TRUE(has_journal()) << c.what;
            ::unlink(jpath.c_str());
        }
    }
}

// Something put at the journal's name once recovery has looked: the compaction neither
// uses it nor removes it, and says so.
TEST_F(compact_test, an_entry_at_the_journals_name_stops_the_compaction_before_any_change)
{
    const std::vector<fixture::packet> ps = {pkt(1, 300), pkt(2, 200, deleted_marker), pkt(3, 100)};
    const std::string before = fixture::bytes(ps);
    fixture::write_file(path, before);
    const std::string target = dir / "notes.txt";
    fixture::write_file(target, "notes");
    const std::string journal = dir / journal_name();
    ASSERT_EQ(::symlink(target.c_str(), journal.c_str()), 0);
    fixture::stdout_capture cap;
    EXPECT_FALSE(compact().ok);
    EXPECT_EQ(cap.text(),
              "TEST.NET: something already lies at the journal's name " + journal + "; nothing was changed.\n");
    EXPECT_TRUE(fixture::read_whole(path) == before);
    EXPECT_EQ(fixture::read_whole(target), "notes");
    struct stat st {};
    EXPECT_TRUE(::lstat(journal.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    char mark[64];
    EXPECT_LT(::getxattr(path.c_str(), "user.kapsul.journal", mark, sizeof mark), 0);
}

// An ending signal waits until the move is done, then ends the program as before.
TEST_F(compact_test, an_ending_signal_during_the_move_takes_effect_once_it_is_done)
{
    round_limits() = small_rounds();
    const std::vector<fixture::packet> ps = mixed_file();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        fixture::write_packets(path, ps);
        int code = in_child([&] {
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            compact_file("TEST.NET", fd, [sig](long num, const net_header_rec&) {
                if (num == 100) ::raise(sig);
            });
            return 0;
        });
        EXPECT_EQ(code, 128 + sig) << sig;
        EXPECT_TRUE(fixture::read_whole(path) == kept_bytes(ps)) << sig;
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << sig;
    }
}

// A file size limit below the file's length, or one the journal's room does not fit
// under: refused before anything changes.
TEST_F(compact_test, a_file_size_limit_is_reported_with_the_file_as_it_was)
{
    std::vector<fixture::packet> ps = {pkt(1, 5, deleted_marker)};
    for (int i = 0; i < 30; ++i) ps.push_back(pkt(std::uint16_t(i), 100000));
    const std::string before = fixture::bytes(ps);
    const std::string out = dir / "out";
    for (rlim_t limit : {rlim_t(3u << 19), rlim_t(before.size() + 100)}) {
        fixture::write_file(path, before);
        int code = in_child([&] {
            // SIGXFSZ left at its default: compaction must still end with a report.
            rlimit lim{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            return compact().ok ? 1 : 0;
        });
        EXPECT_EQ(code, 0) << limit;
        const std::string text = fixture::read_whole(out);
        ::unlink(out.c_str());
        EXPECT_EQ(text.rfind("Error: unable to ", 0), 0u) << text;
        EXPECT_NE(text.find("\nError " + errno_text(EFBIG) + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("finishes the compaction"), std::string::npos) << text;
        EXPECT_TRUE(fixture::read_whole(path) == before) << limit;
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << limit;
    }
}

TEST_F(compact_test, a_directory_without_write_permission_leaves_the_file_as_it_was)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker)});
    const std::string before = fixture::read_whole(path);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    fixture::tempdir io("kapsul-io");
    const std::string out = io / "out";
    // Root may write anywhere: the child gives up its privileges first.
    int code = in_child([&] {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 1);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 90;
        return compact().ok ? 1 : 0;
    });
    ::chmod(dir.path().c_str(), 0700);
    if (code == 90) GTEST_SKIP() << "root, and unable to give up its privileges here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
    const std::string text = fixture::read_whole(out);
    EXPECT_EQ(text.rfind("Error: unable to create the journal for TEST.NET\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nError " + errno_text(EACCES) + "\n"), std::string::npos) << text;
}

TEST_F(compact_test, a_failed_read_is_reported)
{
    // A directory opens, but every read of it fails.
    const std::string sub = dir / "SUB.NET";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    int fd = ::open(sub.c_str(), O_RDONLY | O_CLOEXEC);
    fixture::stdout_capture cap;
    EXPECT_FALSE(said(compact_file("SUB.NET", fd, {})).ok);
    ::close(fd);
    const std::string text = cap.text();
    EXPECT_EQ(text.rfind("Error: unable to read SUB.NET\n", 0), 0u) << text;
}

TEST_F(compact_test, out_of_memory_ends_the_program_with_the_file_as_it_was)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker), pkt(3, 100000)});
    const std::string before = fixture::read_whole(path);
    const std::string out = dir / "out";
    for (int nth : {1, 2}) {
        int code = in_child([&] {
            fail_buffer_after(nth);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            // Said as the callers say it; they end the program with exit code 1 then.
            return compact().said.out_of_memory ? 1 : 0;
        });
        EXPECT_EQ(code, 1) << nth;
        EXPECT_EQ(fixture::read_whole(out), "OUT OF MEMORY!!") << nth;
        ::unlink(out.c_str());
        EXPECT_EQ(fixture::read_whole(path), before) << nth;
        EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << nth;
    }
}

TEST_F(compact_test, compact_and_report_says_what_it_did_and_draws_no_progress_off_a_terminal)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker), pkt(3, 5, deleted_marker)});
    fixture::stdout_capture cap;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_TRUE(compact_and_report("TEST.NET", fd, board_kind::none, 0, 1));
    ::close(fd);
    EXPECT_EQ(cap.text(), "2 packets removed (1 marked in this run, 1 before it), 1 kept.\n");
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(pkt(1, 5)));
}

// The closing line's parts add up to the packets removed, whatever the run's count says.
TEST(compact_removed_line, this_runs_marks_and_the_older_ones_add_up_to_the_packets_removed)
{
    struct line_case {
        long removed, kept, in_run;
        const char* want;
    } cases[] = {
        {13, 7, 6, "13 packets removed (6 marked in this run, 7 before it), 7 kept."},
        {1, 0, 1, "1 packet removed (1 marked in this run), 0 kept."},
        {2, 5, 0, "2 packets removed (0 marked in this run, 2 before it), 5 kept."},
        {2, 5, 9, "2 packets removed (2 marked in this run), 5 kept."},
        {0, 4, 3, "0 packets removed, 4 kept."},
    };
    for (const line_case& c : cases) EXPECT_EQ(removed_line(c.removed, c.kept, c.in_run), c.want);
}

// What compact_and_report writes to a pseudo-terminal as its standard output.
std::string compact_and_report_on_a_terminal(const std::string& path, bool& result)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return "no pseudo-terminal";
    std::fflush(stdout);
    int saved = ::dup(1);
    ::dup2(slave, 1);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    result = compact_and_report("TEST.NET", fd, board_kind::none, 0, 1);
    ::close(fd);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(slave);
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    ::close(master);
    return got;
}

TEST_F(compact_test, compact_and_report_draws_the_progress_line_in_place_on_a_terminal)
{
    struct tcase {
        const char* locale;
        std::uint16_t type;
        std::string shown;        // the type text as it reaches the terminal
        std::size_t extra_bytes;  // bytes beyond one a cell
    };
    const tcase cases[] = {
        {"C", 2, "Email           (2/0) ", 0},
        {"C", 0xFF02, "Email           (2/0)\xFE", 0},
        {"C.UTF-8", 0xFF02, "Email           (2/0)\u25A0", 2},
    };
    for (const auto& c : cases) {
        std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
        fixture::write_packets(path, {pkt(1, 5, c.type), pkt(2, 5, deleted_marker)});
        bool result = false;
        const std::string got = compact_and_report_on_a_terminal(path, result);
        std::setlocale(LC_CTYPE, old_locale.c_str());
        EXPECT_TRUE(result);
        // The first packet's line, four blanks in and bright white; then blanked, the
        // cursor back at the start of the line, and the line of what was done.
        const std::string first = "      1     1@   10 to    1@   20  " + c.shown + "           5      ";
        const std::size_t cells = first.size() - c.extra_bytes;
        const std::string want = "\r\x1b[1;37m" + first + "\x1b[0m" + "\r" + std::string(cells, ' ') + "\r" +
                                 "1 packet removed (1 marked in this run), 1 kept.\r\n";
        EXPECT_EQ(got, want) << c.locale << " " << c.type;
        EXPECT_EQ(fixture::read_whole(path), fixture::bytes(pkt(1, 5, c.type)));
    }
}

// ---------------------------------------------------------------------------------------
// The Del key

namespace {

class delete_key_test : public ::testing::Test {
protected:
    void TearDown() override { rs.file.handle.close(); }
    void open(const std::vector<fixture::packet>& ps, int flags = O_RDWR)
    {
        fixture::write_packets(path, ps);
        before = fixture::read_whole(path);
        ASSERT_TRUE(rs.file.handle.open(path, flags));
        rs.file.hostname = path;
        show_first_page(rs);
    }
    // The file with the main type of the packet at offset replaced by the marker.
    std::string marked_at(std::size_t offset)
    {
        std::string s = before;
        s[offset + 8] = char(0xAD);
        s[offset + 9] = char(0xDE);
        return s;
    }

    console::headless_scope scope;
    fixture::tempdir dir;
    std::string path = dir / "DEL.NET";
    std::string before;
    runstate rs;
};

}  // namespace

TEST_F(delete_key_test, confirmed_marks_the_header_on_disk_and_shows_it_deleted)
{
    open({pkt(1, 30), pkt(2, 40, 0xFF02, {5, 6}), pkt(3, 50)});
    rs.view.highlighted = 1;
    scope.term.type("y");
    browse_key(rs, console::key::del);
    EXPECT_EQ(rs.file.confirmed_deletions, 1);
    // A flagged type loses its flag with the type; nothing else of the file changes.
    EXPECT_EQ(fixture::read_whole(path), marked_at(fixture::bytes(pkt(1, 30)).size()));
    EXPECT_EQ(rs.view.shown.lines[1].header.main_type, deleted_marker);
    EXPECT_NE(rs.view.shown.lines[1].text.find("--DELETED--"), std::string::npos);
    // The selection is back on the marked line, in the selection colour, and the first line
    // is drawn in its own colour again.
    EXPECT_EQ(rs.view.highlighted, 1);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x4F);
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x3E);
    // Moved off, the marked line shows the deleted colour.
    rs.view.highlighted = 0;
    rs.view.list.drawitem(1, rs.view.highlighted);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x3C);
}

TEST_F(delete_key_test, declining_changes_nothing)
{
    for (int key : {int('n'), int('N'), k::enter}) {
        open({pkt(1, 30), pkt(2, 40)});
        rs.view.highlighted = 1;
        scope.term.keys({key});
        browse_key(rs, console::key::del);
        EXPECT_EQ(rs.file.confirmed_deletions, 0);
        EXPECT_EQ(fixture::read_whole(path), before);
        EXPECT_EQ(rs.view.shown.lines[1].header.main_type, 2);
        rs.file.handle.close();
    }
}

TEST_F(delete_key_test, the_end_of_file_line_asks_nothing)
{
    open({pkt(1, 30)});
    rs.view.highlighted = 1;
    // With no key queued, a question would fail the test.
    browse_key(rs, console::key::del);
    EXPECT_EQ(scope.term.keys_read, 0);
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
}

TEST_F(delete_key_test, the_same_packet_twice_says_so_and_counts_once)
{
    open({pkt(1, 30), pkt(2, 40)});
    rs.view.highlighted = 0;
    // The question, then for the second Del the box that says so, waiting for a key.
    scope.term.type("Y ");
    browse_key(rs, console::key::del);
    browse_key(rs, console::key::del);
    EXPECT_TRUE(scope.term.script.empty());
    EXPECT_EQ(rs.file.confirmed_deletions, 1);
    EXPECT_EQ(rs.view.highlighted, 0);
    EXPECT_EQ(fixture::read_whole(path), marked_at(0));
}

TEST_F(delete_key_test, a_failed_write_is_reported_and_not_counted)
{
    open({pkt(1, 30), pkt(2, 40)}, O_RDONLY);
    rs.view.highlighted = 1;
    // The question, then the message and the error-number dialog, each waiting for a key.
    scope.term.type("y  ");
    browse_key(rs, console::key::del);
    EXPECT_TRUE(scope.term.script.empty());
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(rs.view.shown.lines[1].header.main_type, 2);
    EXPECT_EQ(rs.view.highlighted, 1);
}
