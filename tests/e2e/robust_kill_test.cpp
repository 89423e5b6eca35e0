// Compaction killed with SIGKILL at random moments: the packet file holds exactly the
// old or exactly the new content, and at most one temporary file, recognisable by its
// name, is left beside it.
#include <gtest/gtest.h>

#include <dirent.h>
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

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

pid_t start_compaction(const std::string& dir)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(KAPSUL_BIN, KAPSUL_BIN, "--compact", "BIG.NET", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

}  // namespace

TEST(robust_kill, sigkill_during_compaction_leaves_the_old_or_the_new_file)
{
    fixture::tempdir dir("kapsul-kill");
    const std::string path = dir / "BIG.NET";
    fixture::synth_options opt;
    opt.count = 20000;
    opt.body_min = 1000;
    opt.body_max = 12000;
    opt.deleted_share = 0.3;
    opt.list_share = 0.1;
    opt.seed = 7;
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
        for (const std::string& e : entries(dir.path())) {
            if (e == "BIG.NET") continue;
            EXPECT_EQ(e.rfind(".BIG.NET.kapsul-", 0), 0u) << "round " << round << ": " << e;
            ++temps;
            ::unlink((dir / e).c_str());
        }
        EXPECT_LE(temps, 1) << "round " << round;
        saw_temp += temps;
    }
    // The kills must have met the copy itself, not only the start or the end.
    EXPECT_GE(killed, 15);
    EXPECT_GE(saw_temp, 3);
    std::printf("[ kills    ] %d of 20 runs killed mid-way; %d left a temporary file, %d had already replaced the file\n",
                killed, saw_temp, saw_new);
}
