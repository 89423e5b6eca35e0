// Real power cuts during sends: a small ext4 on a loop device stopped at once (its log not
// flushed) while `kapsul --move`, `--copy` or `--requeue` works (a move and a requeue
// compact the source after their marks), the board having
// appended to both files without syncing; then mounted again, the board appends again,
// and the next runs of either file (`--compact` on the target or on the source, in turn).
// A reader of the test's own checks the bytes: every matching packet in the source or in
// a target, never in both and never in neither (a copy: in the source, and in the target
// once or not at all); the files whole packets; the board's later appends at their ends;
// nothing of KAPSUL's left. The cut falls at the send's own file calls (the send running
// in this process), at random moments of the real program, and just after it said done.
// KAPSUL_CRASH_CUTS sets the number of cuts (`make crashtest`). The rules
// named are docs/DESIGN.md's, "What is flushed before what in a send".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/scopes.h"
#include "io/file.h"
#include "ops/selectactions.h"
#include "store/sendrecord.h"
#include "support/exec_kapsul.h"
#include "support/mounted_fs.h"
#include "support/packet_reader.h"

namespace {

enum class way { move, copy, requeue };
enum class moment { own_calls, random, after_done };

struct ext4_send_case {
    way what;
    moment when;
};

const char* way_name(way w) { return w == way::move ? "move" : w == way::copy ? "copy" : "requeue"; }

std::string case_name(const ::testing::TestParamInfo<ext4_send_case>& info)
{
    static const char* whens[] = {"at_its_own_calls", "at_random_moments", "just_after_done"};
    return std::string(way_name(info.param.what)) + "_" + whens[int(info.param.when)];
}

[[maybe_unused]] void PrintTo(const ext4_send_case& c, std::ostream* os) { *os << case_name({c, 0}); }

// A send's cut costs a remount and two runs: these cases take a tenth of what
// KAPSUL_CRASH_CUTS asks of the compaction's, and never fewer than in make test.
int cuts_wanted(int fallback)
{
    const char* v = std::getenv("KAPSUL_CRASH_CUTS");
    return v && std::atoi(v) / 10 > fallback ? std::atoi(v) / 10 : fallback;
}

std::string board_packets(std::uint64_t seed, int n)
{
    std::string all;
    for (int i = 1; i <= n; ++i) all += fixture::bytes(fixture::appended_packet(seed, std::uint64_t(i)));
    return all;
}

class ext4_power_cut_send : public ::testing::TestWithParam<ext4_send_case> {
protected:
    void SetUp() override
    {
        fs = std::make_unique<testsupport::mounted_fs>(testsupport::mounted_fs::ext4, 96);
        if (!fs->why_not().empty()) GTEST_SKIP() << fs->why_not();
        board = fs->root() + "/board";
        src = board + "/DEAD.NET";
        tgt = board + "/HOLD.NET";
        ::mkdir(board.c_str(), 0755);
        // Packets to node 30 are sent, those to node 40 stay; the board's go to node 20.
        std::mt19937_64 rng(7);
        for (int i = 0; i < 900; ++i) {
            std::string body(std::size_t(rng() % 24000), '\0');
            for (std::size_t k = 0; k < body.size(); ++k) body[k] = char((k * 31 + std::size_t(i)) & 0xFF);
            const bool sent = i % 3 != 1;
            fixture::packet p = fixture::email(std::uint16_t(i), 10, 1, sent ? 30 : 40, body);
            const std::string b = fixture::bytes(p);
            (sent ? chosen : others).push_back({std::int64_t(src_base.size()), b});
            src_base += b;
        }
        tgt_base = board_packets(3, 4);
    }

    void sync_path(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ::fsync(fd);
        ::close(fd);
    }

    // Both files as the board left them, durable, then its appends, not synced.
    void lay_files(std::uint64_t seed)
    {
        for (const std::string& name : fixture::dir_entries(board)) ::unlink((board + "/" + name).c_str());
        fixture::write_file(src, src_base);
        fixture::write_file(tgt, tgt_base);
        sync_path(src);
        sync_path(tgt);
        sync_path(board);
        ::sync();
        src_pre = board_packets(seed, 3);
        tgt_pre = board_packets(seed + 1, 3);
        ASSERT_GE(fixture::board_append(src, src_pre), 0.0);
        ASSERT_GE(fixture::board_append(tgt, tgt_pre), 0.0);
    }

    std::vector<std::string> batch_args() const
    {
        switch (GetParam().what) {
        case way::move: return {"--move", "@30", "DEAD.NET", "HOLD.NET"};
        case way::copy: return {"--copy", "@30", "DEAD.NET", "HOLD.NET"};
        case way::requeue: return {"--requeue", "@30", "DEAD.NET"};
        }
        return {};
    }

    // The send in this process, as the keys and batch mode make it, stopped at its n-th
    // file call (0: never). The file calls it made.
    int send_here(int n)
    {
        selection sel;
        {
            selection::batch found;
            for (const auto& [at, bytes] : chosen) {
                found.add(at, decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data())));
            }
            sel.merge(std::move(found));
        }
        fixture::stdout_capture cap;
        faults::clear();
        if (n > 0) faults::fail_all_from(n, EIO);
        const int fd = ::open(src.c_str(), O_RDWR | O_CLOEXEC);
        const auto id = file_id_of(src);
        const packet_path target{"HOLD.NET", tgt, {}};
        switch (GetParam().what) {
        case way::move: send_selected(fd, sel, board_kind::none, send_kind::move, target, *id, lock_wait::line); break;
        case way::copy: send_selected(fd, sel, board_kind::none, send_kind::copy, target, *id, lock_wait::line); break;
        case way::requeue: requeue_selected(fd, sel, board_kind::none, board); break;
        }
        ::close(fd);
        const int calls = faults::calls_all();
        faults::clear();
        return calls;
    }

    std::vector<std::string> targets() const
    {
        std::vector<std::string> t;
        for (const std::string& name : fixture::dir_entries(board))
            if (name == "HOLD.NET" ||
                (name.rfind("pkapsul", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".net"))
                t.push_back(board + "/" + name);
        return t;
    }

    // After the power came back: the board appends, then the next runs, the target's or
    // the source's first.
    void after_the_cut(bool done, int i, const std::string& what)
    {
        ASSERT_TRUE(fs->remount()) << what;
        // A torn packet of the board's own unsynced appends, as the cut left it before any
        // next run, is the board's loss, as it would be without KAPSUL.
        const std::string s = fixture::read_whole(src), t = fixture::read_whole(tgt);
        src_torn_by_board = testsupport::whole_but_a_torn_append(s, testsupport::walk_packets(s), src_base, src_pre) &&
                            !testsupport::walk_packets(s).whole;
        tgt_torn_by_board = testsupport::whole_but_a_torn_append(t, testsupport::walk_packets(t), tgt_base, tgt_pre) &&
                            !testsupport::walk_packets(t).whole;
        if (GetParam().when == moment::after_done) {
            // Said done before the cut: nothing is left for a next run to do (but a pointer
            // on a file that outlived its record, stale).
            check_files(what + ", before the next runs", done, "", "", false);
        }
        const std::string src_after = board_packets(std::uint64_t(500 + i), 2);
        const std::string tgt_after = board_packets(std::uint64_t(700 + i), 2);
        ASSERT_GE(fixture::board_append(src, src_after), 0.0);
        ASSERT_GE(fixture::board_append(tgt, tgt_after), 0.0);
        testsupport::run_options o;
        o.cwd = board;
        const bool target_first = i % 2 == 1 && GetParam().what != way::requeue;
        for (const char* name : target_first ? std::vector<const char*>{"HOLD.NET", "DEAD.NET"}
                                             : std::vector<const char*>{"DEAD.NET", "HOLD.NET"}) {
            const testsupport::run_result r = testsupport::run_kapsul({"--compact", name}, o);
            EXPECT_EQ(r.code, 0) << what << ", --compact " << name << ": " << r.out << r.err;
        }
        check_files(what, done, src_after, tgt_after, true);
    }

    // The invariants, by the packets' bytes (a compaction moves them; a marked packet is
    // not the packet any more): the source holds the packets not sent, and (a copy, or a
    // send taken back) those sent; each sent packet in one file, exactly once. done: the
    // send said done before the cut. pointers: no file's pointer may be left.
    void check_files(const std::string& what, bool done, const std::string& src_after, const std::string& tgt_after,
                     bool pointers)
    {
        const std::string s = fixture::read_whole(src);
        const testsupport::walked_file ws = testsupport::walk_packets(s);
        EXPECT_TRUE(ws.whole || src_torn_by_board) << what << ": the source";
        EXPECT_EQ(s.substr(s.size() - std::min(s.size(), src_after.size())), src_after) << what;
        std::vector<std::string> here(ws.packets.begin(), ws.packets.end()), there;
        for (const std::string& t : targets()) {
            const std::string b = fixture::read_whole(t);
            const testsupport::walked_file w = testsupport::walk_packets(b);
            EXPECT_TRUE(w.whole || (t == tgt && tgt_torn_by_board)) << what << ": " << t << " ends in a torn packet";
            there.insert(there.end(), w.packets.begin(), w.packets.end());
            if (t == tgt) {
                EXPECT_EQ(b.compare(0, tgt_base.size(), tgt_base), 0) << what;
                EXPECT_EQ(b.substr(b.size() - std::min(b.size(), tgt_after.size())), tgt_after) << what;
            }
        }
        std::sort(here.begin(), here.end());
        std::sort(there.begin(), there.end());
        auto count = [](const std::vector<std::string>& in, const std::string& p) {
            const auto r = std::equal_range(in.begin(), in.end(), p);
            return long(r.second - r.first);
        };
        long wrong = 0, not_sent = 0;
        for (const auto& [at, bytes] : chosen) {
            const long h = count(here, bytes), t = count(there, bytes);
            wrong += GetParam().what == way::copy ? (h != 1 || t > 1) : (h + t != 1);
            not_sent += done && t != 1;
        }
        for (const auto& [at, bytes] : others) wrong += count(here, bytes) != 1;
        EXPECT_EQ(wrong, 0) << what << ": packets in both files, in neither, or twice";
        EXPECT_EQ(not_sent, 0) << what << ": said done, yet not in the target";
        for (const std::string& name : fixture::dir_entries(board))
            EXPECT_EQ(name.find(".kapsul"), std::string::npos) << what << ": " << name << " left behind";
        char buf[256];
        for (const std::string& path : {src, tgt})
            if (pointers) {
                EXPECT_LT(::getxattr(path.c_str(), send_pointer_attr, buf, sizeof buf), 0)
                    << what << ": a pointer on " << path;
            }
    }

    std::unique_ptr<testsupport::mounted_fs> fs;
    std::string board, src, tgt, src_base, tgt_base, src_pre, tgt_pre;
    std::vector<std::pair<std::int64_t, std::string>> chosen, others;
    bool src_torn_by_board = false, tgt_torn_by_board = false;
};

}  // namespace

// Rules S1 to S7 through a real file system: a cut at the send's own calls, spread over
// all of them; at random moments of the real program; or just after it said done.
TEST_P(ext4_power_cut_send, cut_then_the_next_runs_of_either_file_rules_S1_to_S7)
{
    const int cuts = cuts_wanted(GetParam().when == moment::own_calls ? 4 : 3);
    int calls = 0;
    long whole_us = 0;
    if (GetParam().when == moment::own_calls) {
        lay_files(1);
        calls = send_here(0);
        ASSERT_GT(calls, 10);
    } else {
        lay_files(1);
        testsupport::run_options o;
        o.cwd = board;
        const auto t0 = std::chrono::steady_clock::now();
        const testsupport::run_result first = testsupport::run_kapsul(batch_args(), o);
        ASSERT_EQ(first.code, 0) << first.out << first.err;
        whole_us =
            long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    std::mt19937_64 rng(31 + std::uint64_t(GetParam().what));
    for (int i = 0; i < cuts; ++i) {
        lay_files(std::uint64_t(100 + i));
        std::string what;
        bool done = false;
        if (GetParam().when == moment::own_calls) {
            const int n = 1 + int((long(i) * calls) / cuts) + int(rng() % 3);
            what = "cut at call " + std::to_string(n) + " of " + std::to_string(calls);
            send_here(n);
        } else if (GetParam().when == moment::random) {
            const long at_us = long(rng() % std::uint64_t(whole_us + 1));
            what = "cut " + std::to_string(at_us) + " us after the start (a whole run: " + std::to_string(whole_us) +
                   " us)";
            const pid_t pid = testsupport::start_kapsul(batch_args(), board);
            std::this_thread::sleep_for(std::chrono::microseconds(at_us));
            ASSERT_TRUE(fs->cut_power()) << what;
            testsupport::wait_code(pid);
        } else {
            testsupport::run_options o;
            o.cwd = board;
            const testsupport::run_result r = testsupport::run_kapsul(batch_args(), o);
            ASSERT_EQ(r.code, 0) << r.out << r.err;
            done = true;
            what = "cut just after: " + r.out;
        }
        if (GetParam().when != moment::random) {
            ASSERT_TRUE(fs->cut_power()) << what;
        }
        after_the_cut(done, i, what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    real, ext4_power_cut_send,
    ::testing::Values(ext4_send_case{way::move, moment::own_calls}, ext4_send_case{way::move, moment::random},
                      ext4_send_case{way::move, moment::after_done}, ext4_send_case{way::copy, moment::own_calls},
                      ext4_send_case{way::copy, moment::random}, ext4_send_case{way::copy, moment::after_done},
                      ext4_send_case{way::requeue, moment::own_calls}, ext4_send_case{way::requeue, moment::random},
                      ext4_send_case{way::requeue, moment::after_done}),
    case_name);
