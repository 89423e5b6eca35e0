// Compaction on a live board: a writer appends packets the way the board's software does
// (blocking flock, seek to the end, one write) while compactions run, are stopped or are
// killed with SIGKILL at random moments. Afterwards the file holds exactly the unmarked
// packets in order followed by every appended packet once, and nothing lies beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/synth.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

using clock_type = std::chrono::steady_clock;

pid_t start_kapsul(const std::string& dir, const char* mode, const std::string& err = "/dev/null")
{
    return testsupport::start_kapsul({mode, "BIG.NET"}, dir, err);
}

pid_t start_compaction(const std::string& dir, const std::string& err = "/dev/null")
{
    return start_kapsul(dir, "--compact", err);
}

using testsupport::wait_code;

// The board's writer as a process of its own (mkpkt append), appending numbered packets
// until it is stopped.
class writer_process {
public:
    writer_process(const std::string& path, std::uint64_t seed, const std::string& out) : seed_(seed), out_(out)
    {
        const std::string tool = std::string(KAPSUL_BUILD_DIR) + "/mkpkt";
        const std::string s = std::to_string(seed);
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::execl(tool.c_str(), tool.c_str(), "append", path.c_str(), "--seed", s.c_str(), "--pause-us", "300",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~writer_process() { stop(); }
    writer_process(const writer_process&) = delete;
    writer_process& operator=(const writer_process&) = delete;

    // Stops it; the bytes of every packet it appended, in order.
    std::string stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            code_ = wait_code(pid_);
            pid_ = -1;
            std::ifstream in(out_);
            in >> count_;
        }
        std::string all;
        for (unsigned long long n = 1; n <= count_; ++n) all += fixture::bytes(fixture::appended_packet(seed_, n));
        return all;
    }
    int code() const { return code_; }
    unsigned long long count() const { return count_; }

private:
    std::uint64_t seed_;
    std::string out_;
    pid_t pid_ = -1;
    int code_ = -1;
    unsigned long long count_ = 0;
};

// Where the file at path first differs from the unmarked packets of the file at orig,
// in order, followed by tail; empty when it does not. drop_first: the first packet was
// marked since orig was taken.
std::string differs(const std::string& path, const std::string& orig, const std::string& tail, bool drop_first = false)
{
    std::ifstream got(path, std::ios::binary), want(orig, std::ios::binary);
    std::string a, b;
    std::uint64_t at = 0;
    for (long n = 1;; ++n) {
        header_bytes raw{};
        if (!want.read(reinterpret_cast<char*>(raw.data()), raw.size())) break;
        const net_header_rec h = decode_header(raw.data());
        b.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
        std::string rest(std::size_t(packet_size(h) - header_size), '\0');
        if (!want.read(rest.data(), std::streamsize(rest.size())))
            return "the original ends inside packet " + std::to_string(n);
        if (is_deleted(h, board_kind::none) || (n == 1 && drop_first)) continue;
        b += rest;
        a.assign(b.size(), '\0');
        if (!got.read(a.data(), std::streamsize(a.size())) || a != b)
            return "kept packet " + std::to_string(n) + " at byte " + std::to_string(at);
        at += b.size();
    }
    a.assign(tail.size(), '\0');
    if (!got.read(a.data(), std::streamsize(a.size())) || a != tail)
        return "the appended packets, from byte " + std::to_string(at);
    if (got.get() != std::char_traits<char>::eof()) return "bytes beyond the appended packets";
    return "";
}

fixture::synth_options spread_marks(std::uint64_t count)
{
    fixture::synth_options opt;
    opt.count = count;
    opt.body_min = 1000;
    opt.body_max = 12000;
    opt.deleted_share = 0.3;
    opt.list_share = 0.1;
    opt.seed = 7;
    return opt;
}

// Only the first packet marked: the gap stays small, so every round goes through the journal.
fixture::synth_options first_marked(std::uint64_t count)
{
    fixture::synth_options opt = spread_marks(count);
    opt.deleted_share = 0;
    opt.first_deleted = true;
    return opt;
}

bool is_journal(const std::string& name) { return name.rfind(".kapsul-", 0) == 0; }

// The offset and the header of the first packet marked deleted in a file's bytes; a
// compaction's move has begun once that header is overwritten.
struct first_mark {
    std::int64_t at = -1;
    std::string header;
};

first_mark first_mark_in(const std::string& bytes)
{
    for (std::size_t at = 0; at + header_size <= bytes.size();) {
        const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
        if (is_deleted(h, board_kind::none)) return {std::int64_t(at), bytes.substr(at, header_size)};
        at += std::size_t(packet_size(h));
    }
    return {};
}

// Waits until the compaction working on path has overwritten the first marked header:
// its move has begun, past the journal's making (a kill before the journal's first record
// leaves the file untouched, and the next run only removes the journal).
bool move_under_way(const std::string& path, const first_mark& mark)
{
    if (mark.at < 0) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string now(header_size, '\0');
    bool moved = false;
    for (int i = 0; i < 100000 && !moved; ++i) {
        moved = ::pread(fd, now.data(), now.size(), off_t(mark.at)) == ssize_t(now.size()) && now != mark.header;
        if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ::close(fd);
    return moved;
}

class robust_kill : public ::testing::Test {
protected:
    // A fresh BIG.NET from the original.
    void lay(const fixture::synth_options& opt)
    {
        if (!std::filesystem::exists(orig)) {
            const fixture::synth_result made = fixture::synth_file(orig, opt);
            ASSERT_TRUE(made.ok) << made.error;
        }
        std::filesystem::copy_file(orig, path, std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> only_the_file() const { return {"BIG.NET"}; }
    // The interactive program on BIG.NET, its first packet marked with Del and y.
    void show_with_first_marked(std::unique_ptr<e2e::session>& s)
    {
        e2e::options o;
        o.argv = {KAPSUL_BIN, "big"};
        o.cwd = dir.path();
        s = std::make_unique<e2e::session>(o);
        ASSERT_TRUE(e2e::shows(*s, "Network Packet Editor"));
        s->send("DC");
        ASSERT_TRUE(e2e::shows(*s, "[yN]"));
        s->send("y");
        ASSERT_TRUE(e2e::shows(*s, "--DELETED--"));
    }

    fixture::tempdir dir{"kapsul-kill"};
    fixture::tempdir aside{"kapsul-kill-aside"};  // what is not beside the packet file
    std::string path = dir / "BIG.NET";
    std::string orig = aside / "ORIG.NET";
};

}  // namespace

// kill -9 at random moments of compactions with the writer appending throughout, for
// marks spread through the file (rounds that move straight) and for only the first
// packet marked (rounds through the journal). The next --compact finishes the work.
TEST_F(robust_kill, sigkill_with_the_board_appending_is_finished_by_the_next_compaction)
{
    struct tcase {
        const char* what;
        fixture::synth_options opt;
    };
    const tcase cases[] = {{"marks spread", spread_marks(8000)}, {"first packet marked", first_marked(8000)}};
    std::mt19937 rng(20261222);
    std::uint64_t seed = 0;
    for (const auto& c : cases) {
        std::filesystem::remove(orig);
        lay(c.opt);
        // One run to the end, for how long a run takes.
        const auto t0 = clock_type::now();
        ASSERT_EQ(wait_code(start_compaction(dir.path())), 0) << c.what;
        const long full = long(std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - t0).count());
        ASSERT_EQ(differs(path, orig, ""), "") << c.what;

        // At least 12 moments; more, up to 40, until enough kills have met the move. A run
        // that ended before its kill narrows the moments, since a loaded machine can make
        // the measured run slower than the others.
        long upper = full;
        int killed = 0, journals = 0, finished = 0, round = 0;
        for (; round < 40 && (round < 12 || killed < 6 || journals < 3 || finished < 3); ++round) {
            const std::string what = std::string(c.what) + ", round " + std::to_string(round);
            lay(c.opt);
            writer_process writer(path, ++seed, aside / "writer.out");
            const pid_t pid = start_compaction(dir.path());
            std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<long>(0, upper)(rng)));
            ::kill(pid, SIGKILL);
            if (wait_code(pid) == 128 + SIGKILL) ++killed;
            else upper = std::max(upper * 2 / 3, 1000L);
            for (const std::string& e : fixture::dir_entries(dir.path())) {
                EXPECT_TRUE(e == "BIG.NET" || is_journal(e)) << what << ": " << e;
                journals += is_journal(e);
            }

            const std::string err = aside / "second.err";
            EXPECT_EQ(wait_code(start_compaction(dir.path(), err)), 0) << what << ": " << fixture::read_whole(err);
            finished += fixture::read_whole(err).find("finished an interrupted compaction") != std::string::npos;
            const std::string appended = writer.stop();
            EXPECT_EQ(writer.code(), 0) << what;
            EXPECT_GT(writer.count(), 0u) << what;
            EXPECT_EQ(differs(path, orig, appended), "") << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file()) << what;
        }
        // The kills must have met the move itself, not only the start or the end.
        EXPECT_GE(killed, 6) << c.what;
        EXPECT_GE(journals, 3) << c.what;
        EXPECT_GE(finished, 3) << c.what;
        std::printf("[ kills    ] %s: %d of %d runs killed, %d mid-move, %d finished by the next run\n", c.what, killed,
                    round, journals, finished);
    }
}

// A writer appends in a loop while --compact works on a file of some 300 MB: every
// appended packet ends up in the file once, after the kept ones.
TEST_F(robust_kill, a_writer_appending_throughout_a_compaction_loses_nothing)
{
    fixture::synth_options opt = spread_marks(46000);
    opt.deleted_share = 0.1;
    lay(opt);
    writer_process writer(path, 1, aside / "writer.out");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string err = aside / "compact.err";
    EXPECT_EQ(wait_code(start_compaction(dir.path(), err)), 0) << fixture::read_whole(err);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string appended = writer.stop();
    EXPECT_EQ(writer.code(), 0);
    EXPECT_GT(writer.count(), 10u);
    EXPECT_EQ(differs(path, orig, appended), "");
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// The interactive program shows the file while the writer appends; a packet is marked
// and the user quits. The compaction at the end keeps every appended packet.
TEST_F(robust_kill, the_compaction_at_the_end_of_a_run_keeps_what_the_board_appended)
{
    fixture::synth_options opt = spread_marks(2000);
    opt.deleted_share = 0.1;
    lay(opt);
    writer_process writer(path, 1, aside / "writer.out");
    std::unique_ptr<e2e::session> run;
    ASSERT_NO_FATAL_FAILURE(show_with_first_marked(run));
    e2e::session& s = *run;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0, 30));
    const std::string appended = writer.stop();
    EXPECT_GT(writer.count(), 10u);
    EXPECT_EQ(differs(path, orig, appended, true), "");
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// A compaction stopped mid-move still holds the file: a second compaction and an
// interactive run are refused with the sharing text, a listing goes ahead, and a board
// writer waits on the lock. Once the first goes on it finishes, and the writer's packet
// lands in the compacted file.
TEST_F(robust_kill, a_compaction_holds_the_file_and_a_waiting_writer_appends_to_the_result)
{
    lay(spread_marks(8000));
    pid_t first = start_compaction(dir.path());
    bool moving = false;
    for (int i = 0; i < 20000 && !moving; ++i) {
        for (const std::string& e : fixture::dir_entries(dir.path())) moving = moving || is_journal(e);
        if (!moving) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(first, SIGSTOP);
    ASSERT_TRUE(moving) << "the compaction never started its move";
    const bool still_moving = fixture::dir_entries(dir.path()).size() == 2;

    const std::string packet = fixture::bytes(fixture::appended_packet(5, 1));
    auto append = std::async(std::launch::async, [&] { return fixture::board_append(path, packet); });
    EXPECT_EQ(append.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the writer appended while the compaction held the file";

    const std::string err = aside / "second.err";
    EXPECT_EQ(wait_code(start_kapsul(dir.path(), "--compact", err)), 1);
    EXPECT_NE(fixture::read_whole(err).find("EDEADLOCK (File sharing violation)"), std::string::npos)
        << fixture::read_whole(err);
    EXPECT_EQ(wait_code(start_kapsul(dir.path(), "--list", err)), 0);
    EXPECT_NE(fixture::read_whole(err).find("Warning: a compaction of BIG.NET is under way or was interrupted"),
              std::string::npos)
        << fixture::read_whole(err);

    e2e::options o;
    o.argv = {KAPSUL_BIN, "big"};
    o.cwd = dir.path();
    {
        e2e::session s(o);
        EXPECT_TRUE(e2e::exits_with(s, 1));
        EXPECT_TRUE(e2e::pane_has(s, "Error EDEADLOCK (File sharing violation)"));
    }

    ::kill(first, SIGCONT);
    EXPECT_EQ(wait_code(first), 0);
    EXPECT_GE(append.get(), 0.0);
    EXPECT_EQ(differs(path, orig, packet), "");
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
    EXPECT_TRUE(still_moving) << "stopped after the move had ended";
}

// A run started on a file whose compaction was killed halfway, while a board writer holds
// it: the waiting box first, then, once the writer lets go, the work finished with its
// line before the first page; a packet appended while the line shows goes in at once and
// follows the kept ones.
TEST_F(robust_kill, start_up_waits_for_the_writer_then_finishes_an_interrupted_compaction)
{
    lay(spread_marks(8000));
    const first_mark mark = first_mark_in(fixture::read_whole(orig));
    const pid_t pid = start_compaction(dir.path());
    const bool moving = move_under_way(path, mark);
    ::kill(pid, SIGKILL);
    wait_code(pid);
    ASSERT_TRUE(moving) << "the compaction never started its move";
    ASSERT_EQ(fixture::dir_entries(dir.path()).size(), 2u) << "killed after the move had ended";

    auto writer = std::make_unique<fixture::board_flock>(path);
    ASSERT_TRUE(writer->held());
    e2e::options o;
    o.argv = {"/bin/sh", "-c", "\"$0\" big; echo \"exit=$?\"; sleep 120", KAPSUL_BIN};
    o.cwd = dir.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "Waiting for BIG.NET, in use by another program..."));
    const std::string packet = fixture::bytes(fixture::appended_packet(9, 1));
    writer.reset();
    // The line stays up a moment before the first page, and on the terminal afterwards;
    // the file is let go while it is read.
    EXPECT_TRUE(e2e::shows(s, "BIG.NET: finished an interrupted compaction (", 30));
    const double took = fixture::board_append(path, packet);
    ASSERT_GE(took, 0.0);
    EXPECT_LT(took, 0.5) << "the append waited while the line was read";
    ASSERT_TRUE(e2e::shows(s, "Network Packet Editor", 30));
    s.send("q");
    ASSERT_TRUE(e2e::shows(s, "exit=0"));
    EXPECT_TRUE(e2e::pane_has(s, "BIG.NET: finished an interrupted compaction ("));
    EXPECT_EQ(differs(path, orig, packet), "");
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
}

// SIGTERM while the shutdown compaction moves: the signal waits for the move, so the
// file holds the confirmed mark (the signal came first) or the complete result, and no
// journal is left.
TEST_F(robust_kill, sigterm_during_the_shutdown_compaction)
{
    lay(spread_marks(8000));
    std::unique_ptr<e2e::session> run;
    ASSERT_NO_FATAL_FAILURE(show_with_first_marked(run));
    e2e::session& s = *run;
    const std::string marked = fixture::read_whole(path);
    s.send("q");
    bool moving = false;
    for (int i = 0; i < 20000 && !moving; ++i) {
        for (const std::string& e : fixture::dir_entries(dir.path())) moving = moving || is_journal(e);
        if (!moving) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(s.pane_pid(), SIGTERM);
    ASSERT_TRUE(e2e::ended(s, 30));
    const auto code = s.wait_exit(1);
    const bool compacted = differs(path, orig, "", true).empty();
    EXPECT_TRUE(compacted || fixture::read_whole(path) == marked);
    if (moving) {
        EXPECT_TRUE(compacted) << "a move under way was left unfinished";
    }
    if (code != 0) {
        EXPECT_EQ(s.exit_signal(), SIGTERM) << s.pane_text();
    }
    EXPECT_EQ(fixture::dir_entries(dir.path()), only_the_file());
    std::printf("[ sigterm  ] %s\n", code == 0 ? "the compaction had finished"
                                     : moving  ? "waited for the move"
                                               : "before the move");
}
