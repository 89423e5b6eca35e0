// Compaction killed with SIGKILL at random moments: the packet file holds exactly the
// old or exactly the new content, and at most one temporary file, recognisable by its
// name, is left beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/synth.h"
#include "support/exec_kapsul.h"
#include "support/tmux.h"

namespace {

using clock_type = std::chrono::steady_clock;

// A digest of the whole file, read in pieces: equal contents give equal digests.
std::size_t digest(const std::string& path)
{
    std::size_t h = 0;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        h = h * 1000003u ^ std::hash<std::string_view>{}(std::string_view(buf.data(), std::size_t(n)));
        h = h * 1000003u ^ std::size_t(n);
    }
    ::close(fd);
    return h;
}

pid_t start_compaction(const std::string& dir) { return testsupport::start_kapsul({"--compact", "BIG.NET"}, dir); }

fixture::synth_options big_file()
{
    fixture::synth_options opt;
    opt.count = 20000;
    opt.body_min = 1000;
    opt.body_max = 12000;
    opt.deleted_share = 0.3;
    opt.list_share = 0.1;
    opt.seed = 7;
    return opt;
}

}  // namespace

TEST(robust_kill, sigkill_during_compaction_leaves_the_old_or_the_new_file)
{
    fixture::tempdir dir("kapsul-kill");
    const std::string path = dir / "BIG.NET";
    const fixture::synth_options opt = big_file();
    const fixture::synth_result made = fixture::synth_file(path, opt);
    ASSERT_TRUE(made.ok) << made.error;
    const std::size_t old_digest = digest(path);

    // One run to the end: the new content, and how long a run takes.
    const auto t0 = clock_type::now();
    pid_t pid = start_compaction(dir.path());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto full = clock_type::now() - t0;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(fixture::read_whole(path).size(), made.kept_bytes);
    const std::size_t new_digest = digest(path);
    ASSERT_NE(new_digest, old_digest);

    std::mt19937 rng(20261222);
    std::uniform_int_distribution<long> moment(0, std::chrono::duration_cast<std::chrono::microseconds>(full).count());
    int killed = 0, saw_temp = 0, saw_new = 0;
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(fixture::synth_file(path, opt).ok);
        pid = start_compaction(dir.path());
        std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++killed;

        const std::size_t now = digest(path);
        EXPECT_TRUE(now == old_digest || now == new_digest) << "round " << round;
        if (now == new_digest) ++saw_new;
        int temps = 0;
        for (const std::string& e : fixture::dir_entries(dir.path())) {
            if (e == "BIG.NET") continue;
            EXPECT_EQ(e.rfind(".BIG.NET.kapsul-", 0), 0u) << "round " << round << ": " << e;
            ++temps;
            ::unlink((dir / e).c_str());
        }
        EXPECT_LE(temps, 1) << "round " << round;
        saw_temp += temps;
    }
    // The kills must have met the copy itself, not only the start or the end.
    EXPECT_GE(killed, 10);
    EXPECT_GE(saw_temp, 2);
    std::printf("[ kills    ] %d of 20 runs killed mid-way; %d left a temporary file, %d had already replaced the file\n",
                killed, saw_temp, saw_new);
}

// A compaction stopped mid-copy still holds the file: a second compaction and an
// interactive run are refused with the sharing text, a listing goes ahead, and once the
// first goes on it finishes the job.
TEST(robust_kill, a_compaction_holds_the_file_until_the_new_one_is_in_place)
{
    fixture::tempdir dir("kapsul-hold");
    const fixture::synth_result made = fixture::synth_file(dir / "BIG.NET", big_file());
    ASSERT_TRUE(made.ok) << made.error;

    pid_t first = start_compaction(dir.path());
    bool copying = false;
    for (int i = 0; i < 20000 && !copying; ++i) {
        for (const std::string& e : fixture::dir_entries(dir.path())) copying = copying || e.rfind(".BIG.NET.kapsul-", 0) == 0;
        if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(first, SIGSTOP);
    ASSERT_TRUE(copying) << "the compaction never started its copy";
    const bool still_copying = fixture::dir_entries(dir.path()).size() == 2;

    const std::string err = dir / "second.err";
    EXPECT_EQ(testsupport::wait_code(testsupport::start_kapsul({"--compact", "BIG.NET"}, dir.path(), err)), 1);
    EXPECT_NE(fixture::read_whole(err).find("EDEADLOCK (File sharing violation)"), std::string::npos)
        << fixture::read_whole(err);
    EXPECT_EQ(testsupport::wait_code(testsupport::start_kapsul({"--list", "BIG.NET"}, dir.path())), 0);

    e2e::options o;
    o.argv = {KAPSUL_BIN, "big"};
    o.cwd = dir.path();
    {
        e2e::session s(o);
        EXPECT_EQ(s.wait_exit(), 1) << s.pane_text();
        EXPECT_NE(s.pane_text().find("Error EDEADLOCK (File sharing violation)"), std::string::npos) << s.pane_text();
    }

    ::kill(first, SIGCONT);
    EXPECT_EQ(testsupport::wait_code(first), 0);
    EXPECT_EQ(fixture::read_whole(dir / "BIG.NET").size(), made.kept_bytes);
    ::unlink(err.c_str());
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"BIG.NET"});
    EXPECT_TRUE(still_copying) << "stopped after the copy had ended";
}

// SIGTERM while the shutdown compaction copies: the file holds the old content with
// the confirmed mark, or the complete new one, and the temporary file is gone.
TEST(robust_kill, sigterm_during_the_shutdown_compaction)
{
    fixture::tempdir dir("kapsul-term-compact");
    const std::string path = dir / "BIG.NET";
    ASSERT_TRUE(fixture::synth_file(path, big_file()).ok);
    e2e::options o;
    o.argv = {KAPSUL_BIN, "big"};
    o.cwd = dir.path();
    e2e::session s(o);
    ASSERT_TRUE(s.wait_text("Network Packet Editor")) << s.pane_text();
    s.send("DC");
    ASSERT_TRUE(s.wait_text("[yN]")) << s.pane_text();
    s.send("y");
    ASSERT_TRUE(s.wait_text("--DELETED--")) << s.pane_text();
    const std::size_t marked = digest(path);
    s.send("q");
    bool copying = false;
    for (int i = 0; i < 20000 && !copying; ++i) {
        for (const std::string& e : fixture::dir_entries(dir.path())) copying = copying || e.rfind(".BIG.NET.kapsul-", 0) == 0;
        if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::kill(s.pane_pid(), SIGTERM);
    ASSERT_TRUE(s.wait_ended()) << s.pane_text();
    const auto code = s.wait_exit(1);
    const std::size_t now = digest(path);
    if (code == 0) {
        EXPECT_NE(now, marked) << "a run that ended normally compacted the file";
    } else {
        EXPECT_EQ(s.exit_signal(), SIGTERM) << s.pane_text();
        EXPECT_EQ(now, marked) << "a compaction cut short left a changed file";
    }
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"BIG.NET"});
    std::printf("[ sigterm  ] %s\n", code == 0 ? "the compaction had finished" : "killed mid-copy");
}
