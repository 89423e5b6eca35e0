// Real power cuts: a small ext4 on a loop device stopped at once (its log not flushed)
// while `kapsul --compact` or `kapsul --delete` works, after the board appended without syncing; then mounted
// again and `kapsul --compact` run: exactly the kept packets in order, then what the board
// appended and had made durable, and no journal. The cut falls at moments taken from the
// compaction's own file calls (the compaction running in this process, stopped at the
// call) and at random moments of the real program. KAPSUL_CRASH_CUTS sets the number of
// cuts of each test (`make crashtest`). The rules named are those of docs/DESIGN.md.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "store/compact.h"
#include "support/exec_kapsul.h"
#include "support/mounted_fs.h"

namespace {

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, std::uint16_t main_type = 2, std::uint16_t tosys = 20)
{
    std::string b(body, '\0');
    for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 37 + fromuser) & 0xFF);
    return fixture::email(fromuser, 10, 1, tosys, b, main_type);
}

std::string appended(std::uint64_t seed, int n)
{
    std::string all;
    for (int i = 1; i <= n; ++i) all += fixture::bytes(fixture::appended_packet(seed, std::uint64_t(i)));
    return all;
}

int cuts_wanted(int fallback)
{
    const char* v = std::getenv("KAPSUL_CRASH_CUTS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

class ext4_power_cut : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs = std::make_unique<testsupport::mounted_fs>(testsupport::mounted_fs::ext4, 96);
        if (!fs->why_not().empty()) GTEST_SKIP() << fs->why_not();
        board = fs->root() + "/board";
        path = board + "/BIG.NET";
        ::mkdir(board.c_str(), 0755);
        // The first packet marked (journalled rounds), then a large one (direct rounds).
        ps = {pkt(1, 5000, deleted_marker)};
        // Every ninth packet is addressed to node 9: those are what --delete @9 removes.
        for (int i = 0; i < 150; ++i)
            ps.push_back(pkt(std::uint16_t(10 + i), std::size_t(i * 7919 % 30000), i % 13 == 4 ? deleted_marker : 2,
                             i % 9 == 2 ? 9 : 20));
        ps.push_back(pkt(2, 900000, deleted_marker));
        for (int i = 0; i < 60; ++i)
            ps.push_back(pkt(std::uint16_t(300 + i), std::size_t(i * 4099 % 25000), 2, i % 9 == 2 ? 9 : 20));
        base = fixture::bytes(ps);
        kept = kept_deleting_before(0);
        kept_deleting = kept_deleting_before(ps.size());
    }

    // What --delete @9 keeps once it reached the packet numbered reached (from 0): the
    // matches before it gone, those after it still there.
    std::string kept_deleting_before(std::size_t reached) const
    {
        std::string out;
        for (std::size_t i = 0; i < ps.size(); ++i)
            if (ps[i].h.main_type != deleted_marker && !(i < reached && ps[i].h.tosys == 9))
                out += fixture::bytes(ps[i]);
        return out;
    }
    // The --delete cut short somewhere: its matches gone up to some packet, none after it.
    bool deleted_up_to_some_packet(const std::string& now, const std::string& tail) const
    {
        for (std::size_t reached = 0; reached <= ps.size(); ++reached)
            if ((reached == 0 || ps[reached - 1].h.tosys == 9) && now == kept_deleting_before(reached) + tail)
                return true;
        return false;
    }
    void TearDown() override
    {
        faults::clear();
        if (saved) round_limits() = *saved;
    }

    // The file as the board left it: base durable, then n packets appended, not synced.
    std::string lay_file(std::uint64_t seed, int n)
    {
        for (const auto& name : fixture::dir_entries(board)) ::unlink((board + "/" + name).c_str());
        fixture::write_file(path, base);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
        fixture::write_file(board + "/.sync", "");
        ::unlink((board + "/.sync").c_str());
        ::sync();
        board_appends(seed, n);
        return appended(seed, n);
    }
    void board_appends(std::uint64_t seed, int n)
    {
        if (n == 0) return;
        const std::string tool = std::string(KAPSUL_BUILD_DIR) + "/mkpkt";
        ASSERT_TRUE(testsupport::run_quiet(
            {tool, "append", path, "--count", std::to_string(n), "--pause-us", "0", "--seed", std::to_string(seed)}));
    }

    // After the power came back: the board appends (post), `kapsul --compact` runs, and
    // the file must be the compaction's result (done: the packets it keeps; deleting: or
    // the matches gone up to some packet, as far as --delete had come), or (cut before the
    // journal reached the disk) the file as the cut left it, compacted by its marks.
    void check_after_cut(const std::string& pre, std::uint64_t seed, const std::string& what)
    {
        check_after_cut(pre, seed, what, kept);
    }
    void check_after_cut(const std::string& pre, std::uint64_t seed, const std::string& what, const std::string& done,
                         bool deleting = false)
    {
        ASSERT_TRUE(fs->remount()) << what;
        const std::string d = fixture::read_whole(path);
        board_appends(seed, 3);
        const std::string post = appended(seed, 3);
        testsupport::run_options o;
        o.cwd = board;
        const testsupport::run_result r = testsupport::run_kapsul({"--compact", "BIG.NET"}, o);
        EXPECT_EQ(r.code, 0) << what << ": " << r.out << r.err;
        const std::string now = fixture::read_whole(path);
        const bool whole = now == done + pre + post || (deleting && deleted_up_to_some_packet(now, pre + post));
        const bool untouched = d.compare(0, base.size(), base) == 0 && now == kept + d.substr(base.size()) + post;
        EXPECT_TRUE(whole || untouched) << what << " (file " << now.size() << " bytes, after the cut " << d.size()
                                        << ")";
        EXPECT_EQ(fixture::dir_entries(board), std::vector<std::string>{"BIG.NET"}) << what;
    }

    // Rules 1 to 6: the real program (args), the power cut at a random moment while it runs;
    // done is what it keeps of the file laid.
    void cut_the_real_program(const std::vector<std::string>& args, const std::string& done, std::uint64_t seed)
    {
        // How long a whole run takes here, to spread the cuts over it.
        lay_file(1, 0);
        const auto t0 = std::chrono::steady_clock::now();
        testsupport::run_options o;
        o.cwd = board;
        const testsupport::run_result first = testsupport::run_kapsul(args, o);
        ASSERT_EQ(first.code, 0) << first.out << first.err;
        ASSERT_EQ(fixture::read_whole(path), done);
        const auto whole =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
        std::mt19937_64 rng(seed);
        const int cuts = cuts_wanted(10);
        for (int i = 0; i < cuts; ++i) {
            const std::string pre = lay_file(std::uint64_t(100 + i), 20);
            const long at_us = long(rng() % std::uint64_t(whole + 1));
            const std::string what = args[0] + " cut " + std::to_string(at_us) +
                                     " us after the start (a whole run: " + std::to_string(whole) + " us)";
            const pid_t pid = testsupport::start_kapsul(args, board);
            std::this_thread::sleep_for(std::chrono::microseconds(at_us));
            ASSERT_TRUE(fs->cut_power()) << what;
            testsupport::wait_code(pid);
            check_after_cut(pre, std::uint64_t(500 + i), what, done, args[0] == "--delete");
        }
    }

    std::unique_ptr<testsupport::mounted_fs> fs;
    std::string board, path, base, kept, kept_deleting;
    std::vector<fixture::packet> ps;
    std::unique_ptr<move_limits> saved;
};

}  // namespace

// Rules 1 and 3 to 6: the compaction stops at one of its own file calls, the power is cut
// there; the calls chosen are spread over the whole compaction.
TEST_F(ext4_power_cut, at_the_compactions_own_calls_rules_1_3_4_5_6)
{
    saved = std::make_unique<move_limits>(round_limits());
    round_limits().direct_min = 256 << 10;
    round_limits().direct_max = 512 << 10;
    round_limits().journal_round = 128 << 10;
    auto compact_here = [&](int dead_at) {
        fixture::stdout_capture cap;
        faults::clear();
        if (dead_at > 0) faults::fail_all_from(dead_at, EIO);
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        compact_file("BIG.NET", fd, {});
        ::close(fd);
        const int n = faults::calls_all();
        faults::clear();
        return n;
    };
    lay_file(1, 0);
    const int calls = compact_here(0);
    ASSERT_GT(calls, 20);
    const int cuts = cuts_wanted(12);
    for (int i = 0; i < cuts; ++i) {
        const int n = 1 + int((long(i) * calls) / cuts) + (i % 3);
        const std::string what = "cut at call " + std::to_string(n) + " of " + std::to_string(calls);
        const std::string pre = lay_file(std::uint64_t(100 + i), 20);
        compact_here(n);
        ASSERT_TRUE(fs->cut_power()) << what;
        check_after_cut(pre, std::uint64_t(500 + i), what);
    }
}

TEST_F(ext4_power_cut, at_random_moments_of_the_real_program_rules_1_to_6)
{
    cut_the_real_program({"--compact", "BIG.NET"}, kept, 20);
}

// --delete drops its matches in the compaction's walk: a cut at any moment leaves, after
// the next --compact, the marked packets gone and the matches gone up to the packet the
// walk had reached, the rest kept; or (cut before the journal reached the disk) only the
// marked ones gone.
TEST_F(ext4_power_cut, at_random_moments_of_a_delete_rules_1_to_6)
{
    cut_the_real_program({"--delete", "@9", "BIG.NET"}, kept_deleting, 21);
}
