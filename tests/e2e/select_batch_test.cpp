// Batch mode on the packets a find term matches: --list --match, --delete, --move,
// --copy and --requeue with the bytes on disk, the exit codes and the order of what they
// say, and a move killed at random moments that never loses a packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/packet.h"
#include "support/exec_kapsul.h"

namespace {

using testsupport::run_kapsul;
using testsupport::run_options;
using testsupport::run_result;

// Packets 1-6 from i@10; those to node 9 are 2, 4 and 6; packet 5 is marked already.
std::vector<fixture::packet> mail()
{
    std::vector<fixture::packet> ps;
    for (std::uint16_t i = 1; i <= 6; ++i)
        ps.push_back(
            fixture::email(i, 10, 1, i % 2 == 0 ? 9 : 20, "body " + std::to_string(i), i == 5 ? deleted_marker : 2));
    return ps;
}

fixture::packet marked(fixture::packet p)
{
    p.h = with_deleted_mark(p.h, board_kind::none);
    return p;
}

bool wait_file_has(const std::string& path, const std::string& text)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (::access(path.c_str(), R_OK) == 0 && fixture::read_whole(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class select_batch : public ::testing::Test {
protected:
    void SetUp() override { fixture::write_packets(path("MAIL.NET"), ps); }
    run_options in_dir() const
    {
        run_options o;
        o.cwd = dir.path();
        return o;
    }
    std::string path(const std::string& name) const { return dir / name; }
    std::string packets(const std::vector<int>& which, const std::vector<int>& marks = {}) const
    {
        std::string out;
        for (int i : which) {
            const bool m = std::find(marks.begin(), marks.end(), i) != marks.end();
            out += fixture::bytes(m ? marked(ps[std::size_t(i - 1)]) : ps[std::size_t(i - 1)]);
        }
        return out;
    }

    fixture::tempdir dir{"kapsul-select"};
    std::vector<fixture::packet> ps = mail();
};

TEST_F(select_batch, list_match_prints_only_the_matching_lines_with_their_numbers)
{
    const run_result all = run_kapsul({"--list", "mail"}, in_dir());
    const run_result r = run_kapsul({"--list", "--match", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want;
    std::size_t at = 0;
    for (int line = 1; line <= 6; ++line) {
        const std::size_t end = all.out.find('\n', at) + 1;
        if (line % 2 == 0) want += all.out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(r.out, want);
    const run_result body = run_kapsul({"--match", "BODY 3", "--list", "mail"}, in_dir());
    EXPECT_EQ(body.out.substr(0, 3), "  3");
    EXPECT_EQ(std::count(body.out.begin(), body.out.end(), '\n'), 1);
}

TEST_F(select_batch, delete_marks_every_match_and_compacts)
{
    const run_result r = run_kapsul({"--delete", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("Deleted 3 packets"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "MAIL.NET: 6 packets, 4 removed\n");
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 3}));
}

// On one terminal both streams interleave as the work went: each step's lines before the
// lock's waiting line, which comes while the board holds the file, and the result last.
TEST_F(select_batch, the_steps_speak_in_order_on_one_stream_around_a_wait_for_the_board)
{
    fixture::write_file(path("OUT.NET"), "");
    const std::string lookup = run_kapsul({"--list", "mail"}, in_dir()).err;
    const std::string out_lookup = run_kapsul({"--list", "out"}, in_dir()).err;
    ASSERT_FALSE(lookup.empty());
    struct order_case {
        std::vector<std::string> args;
        const char* held;  // the file the board holds
        std::string said;  // all of standard output and error, in order
    };
    const order_case cases[] = {
        {{"--delete", "@9", "mail"},
         "MAIL.NET",
         lookup + "Waiting for MAIL.NET, in use by another program...\nDeleted 3 packets\n"
                  "MAIL.NET: 6 packets, 4 removed\n"},
        {{"--copy", "@9", "mail", "out"},
         "OUT.NET",
         lookup + out_lookup + "Waiting for OUT.NET, in use by another program...\nCopied 3 packets to OUT.NET\n"},
    };
    const std::string both = path("both.txt");
    for (const order_case& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        fixture::write_packets(path("MAIL.NET"), ps);
        fixture::write_file(path("OUT.NET"), "");
        ::unlink(both.c_str());
        fixture::board_flock board(path(c.held));
        ASSERT_TRUE(board.held()) << what;
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(both.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
            testsupport::exec_kapsul(c.args);
        }
        ASSERT_GT(pid, 0);
        const bool waited = wait_file_has(both, "Waiting for");
        board.release();
        EXPECT_EQ(testsupport::wait_code(pid), 0) << what;
        EXPECT_TRUE(waited) << what;
        EXPECT_EQ(fixture::read_whole(both), c.said) << what;
    }
}

TEST_F(select_batch, move_appends_the_matches_in_order_and_marks_them_copy_only_appends)
{
    run_result r = run_kapsul({"--copy", "@9", "mail", "out"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Copied 3 packets to OUT.NET\n");
    EXPECT_EQ(fixture::read_whole(path("OUT.NET")), packets({2, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), fixture::bytes(ps));

    // Packet 5 is marked: left out of a move and said so.
    r = run_kapsul({"--move", "@10", "mail", "out"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Moved 5 packets to OUT.NET; 1 left out: 1 already deleted\n");
    EXPECT_EQ(fixture::read_whole(path("OUT.NET")), packets({2, 4, 6, 1, 2, 3, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}));
}

TEST_F(select_batch, requeue_writes_a_new_pending_file_beside_the_packet_file)
{
    fixture::write_file(path("pkapsul1.net"), "held by the tosser");
    const run_result r = run_kapsul({"--requeue", "@9", "mail"}, in_dir());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Sent 3 packets as pkapsul2.net\n");
    EXPECT_EQ(fixture::read_whole(path("pkapsul1.net")), "held by the tosser");
    EXPECT_EQ(fixture::read_whole(path("pkapsul2.net")), packets({2, 4, 6}));
    EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), packets({1, 2, 3, 4, 5, 6}, {2, 4, 5, 6}));
}

TEST_F(select_batch, failures_exit_1_and_wrong_command_lines_2)
{
    struct tcase {
        std::vector<std::string> args;
        int code;
        std::string err;  // a part of standard error
    };
    const tcase cases[] = {
        {{"--delete", "@9", "nothere"}, 1, "Unable to open NOTHERE.NET"},
        {{"--move", "@9", "mail", "MAIL.NET"}, 1, "is the packet file itself"},
        {{"--delete"}, 2, "kapsul: --delete needs a find term"},
        {{"--move", "@9", "mail"}, 2, "kapsul: --move takes a file name and the file to send to"},
        {{"--copy", "@9", "mail", "a", "b"}, 2, "kapsul: --copy takes a file name and the file to send to"},
        {{"--requeue", "@9", "a", "b"}, 2, "kapsul: --requeue takes exactly one file name"},
        {{"--match", "@9", "mail"}, 2, "kapsul: --match goes with --list"},
        {{"--delete", "@9", "--move", "@8", "mail", "x"}, 2, "kapsul: give one find term"},
        {{"--delete", "@9", "--compact", "mail"}, 2, "kapsul: --delete and --compact cannot be combined"},
        {{"--delete", " ", "mail"}, 2, "kapsul: the find term is empty"},
    };
    const std::string before = fixture::read_whole(path("MAIL.NET"));
    for (const tcase& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        const run_result r = run_kapsul(c.args, in_dir());
        EXPECT_EQ(r.code, c.code) << what << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
        if (c.code == 2) {
            EXPECT_NE(r.err.find("Usage:"), std::string::npos) << what;
        }
        EXPECT_EQ(fixture::read_whole(path("MAIL.NET")), before) << what;
    }
}

// Each packet's body names it; a cut packet at the end of a file (a move killed while it
// appended) counts as absent.
std::map<std::string, bool> packets_in(const std::string& bytes)
{
    std::map<std::string, bool> found;  // body -> marked deleted
    std::size_t pos = 0;
    while (pos + header_size <= bytes.size()) {
        const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data() + pos));
        if (pos + packet_size(h) > bytes.size()) break;
        found[bytes.substr(pos + header_size + list_bytes(h), h.length)] = is_deleted(h, board_kind::none);
        pos += std::size_t(packet_size(h));
    }
    return found;
}

TEST_F(select_batch, a_move_killed_at_any_moment_leaves_every_packet_in_the_source_or_the_target)
{
    const auto many =
        fixture::numbered(3000, [](int i) { return "packet " + std::to_string(i) + std::string(300, '.'); });
    auto run_once = [&](int delay_us) {
        // Each round afresh: what a killed round left for the next run (its record, the
        // hidden files, the marks on the files) goes with the files.
        for (const std::string& name : fixture::dir_entries(dir.path()))
            if (name.rfind(".kapsul-", 0) == 0) ::unlink(path(name).c_str());
        ::unlink(path("DEAD.NET").c_str());
        fixture::write_packets(path("DEAD.NET"), many);
        ::unlink(path("OUT.NET").c_str());
        const pid_t pid = testsupport::start_kapsul({"--move", "@10", "dead", "out"}, dir.path());
        if (delay_us >= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            ::kill(pid, SIGKILL);
        }
        return testsupport::wait_code(pid);
    };
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_once(-1), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> when(0, int(whole.count() * 12 / 10));
    int killed = 0;
    for (int round = 0; round < 25; ++round) {
        const int delay = when(rng);
        if (run_once(delay) == 128 + SIGKILL) ++killed;
        const auto source = packets_in(fixture::read_whole(path("DEAD.NET")));
        // Killed before it created the target: nothing may be marked.
        const auto target =
            packets_in(std::filesystem::exists(path("OUT.NET")) ? fixture::read_whole(path("OUT.NET")) : "");
        ASSERT_EQ(source.size(), many.size()) << "the source is only ever marked, never cut";
        for (const auto& [body, is_marked] : source) {
            // Marked here only once it is whole in the target.
            if (is_marked) {
                EXPECT_TRUE(target.count(body)) << "lost after " << delay << " us: " << body.substr(0, 12);
            }
        }
    }
    EXPECT_GT(killed, 0) << "every run ended before its kill";
}

}  // namespace
