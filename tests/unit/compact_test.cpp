// Marking packets deleted with the Del key, and compaction: the bytes the file holds
// afterwards, and the file left exactly as it was whatever fails.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/file.h"
#include "console/headless.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "greybox/dialogs.h"
#include "kapsul/buffer.h"
#include "kapsul/compact.h"
#include "kapsul/globals.h"
#include "kapsul/listline.h"
#include "kapsul/packetkeys.h"
#include "kapsul/pages.h"
#include "support/screen_text.h"

namespace {

namespace k = console::key;

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file's bytes, read in large pieces: the files of the large copies run to megabytes.
std::string whole_file(const std::string& path)
{
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char piece[1 << 16];
    for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) text.append(piece, std::size_t(n));
    ::close(fd);
    return text;
}

fixture::packet pkt(std::uint16_t fromuser, std::size_t body, std::uint16_t main_type = 2,
                    std::vector<std::uint16_t> list = {}, std::uint16_t tosys = 20)
{
    std::string b(body, '\0');
    for (std::size_t i = 0; i < body; ++i) b[i] = char((i * 31 + fromuser) & 0xFF);
    fixture::packet p = fixture::email(fromuser, 10, 1, tosys, b, main_type);
    p.list = std::move(list);
    return p;
}

// Standard output caught in a file while the object lives.
class stdout_capture {
public:
    explicit stdout_capture(const std::string& path) : path_(path)
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~stdout_capture() { restore(); }
    std::string text()
    {
        restore();
        return fixture::read_whole(path_);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Runs the function in a child process; returns its exit code (or 128 + signal).
int in_child(const std::function<int()>& fn)
{
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class compact_test : public ::testing::Test {
protected:
    void TearDown() override { fail_buffer_after(0); }

    compact_result compact(std::vector<std::pair<long, net_header_rec>>* seen = nullptr)
    {
        compact_progress progress;
        if (seen) progress = [seen](long num, const net_header_rec& h) { seen->emplace_back(num, h); };
        return compact_file("TEST.NET", path, progress);
    }

    fixture::tempdir dir;
    fixture::tempdir io{"kapsul-io"};
    std::string path = dir / "TEST.NET";
};

}  // namespace

TEST_F(compact_test, keeps_unmarked_packets_byte_for_byte_in_order)
{
    // Marks from earlier runs, lists whatever tosys says, bodies around the piece size
    // of 8192 and past 64 KiB, flagged types and a kept body copied by the kernel.
    const std::vector<fixture::packet> ps = {
        pkt(1, 0),
        pkt(2, 8192, deleted_marker, {4, 5, 6}, 7),
        pkt(3, 8192, 3, {11, 12}, 0),
        pkt(4, 8193, 2, {13}, 99),
        pkt(5, 70000, deleted_marker, {}, 0),
        pkt(6, 70000, 0xFF02),
        pkt(7, 17, deleted_marker, {1, 2, 3, 4, 5}, 0),
        pkt(8, 300000, 26, {21, 22}, 0),
        pkt(9, 1),
    };
    fixture::write_packets(path, ps);
    std::vector<fixture::packet> kept;
    for (const auto& p : ps)
        if (p.h.main_type != deleted_marker) kept.push_back(p);

    std::vector<std::pair<long, net_header_rec>> seen;
    compact_result r = compact(&seen);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.packets, 9);
    EXPECT_EQ(r.removed, 3);
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(kept));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"});

    // Every header is shown with its place in the old file, deleted ones included.
    ASSERT_EQ(seen.size(), 9u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].first, long(i + 1));
        EXPECT_EQ(seen[i].second.fromuser, ps[i].h.fromuser);
        EXPECT_EQ(seen[i].second.main_type, ps[i].h.main_type);
    }
}

TEST_F(compact_test, many_small_packets_across_the_read_ahead)
{
    // Headers straddle every buffer boundary; big bodies, kept and skipped, leave it empty.
    std::vector<fixture::packet> ps;
    for (int i = 0; i < 60000; ++i) ps.push_back(pkt(std::uint16_t(i), std::size_t(i % 7), i % 3 == 0 ? deleted_marker : 2));
    ps.insert(ps.begin() + 30000, pkt(1, 3u << 20, deleted_marker, {1, 2}));
    ps.insert(ps.begin() + 40000, pkt(2, 3u << 20, 2, {3}));
    // A stretch of middling packets between the tiny ones.
    for (int i = 0; i < 400; ++i)
        ps.insert(ps.begin() + 50000 + i, pkt(std::uint16_t(i), std::size_t(4000 + i * 97 % 20000),
                                              i % 5 == 0 ? deleted_marker : 2, {std::uint16_t(i)}));
    fixture::write_packets(path, ps);
    std::vector<fixture::packet> kept;
    for (const auto& p : ps)
        if (p.h.main_type != deleted_marker) kept.push_back(p);

    compact_result r = compact();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.packets, 60402);
    EXPECT_EQ(r.removed, 20081);
    EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(kept));
}

TEST_F(compact_test, every_packet_marked_gives_an_empty_file)
{
    fixture::write_packets(path, {pkt(1, 10, deleted_marker), pkt(2, 0, deleted_marker, {3})});
    EXPECT_TRUE(compact().ok);
    EXPECT_EQ(fixture::read_whole(path), "");
}

TEST_F(compact_test, a_packet_cut_short_is_copied_as_far_as_it_goes)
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

TEST_F(compact_test, keeps_the_permission_bits)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker)});
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(compact().ok);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(compact_test, a_directory_without_write_permission_leaves_the_file_as_it_was)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker)});
    const std::string before = fixture::read_whole(path);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const std::string out = io / "out";
    // Root may write anywhere: the child gives up its privileges first.
    int code = in_child([&] {
        stdout_capture cap(out);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 90;
        return compact().ok ? 1 : 0;
    });
    ::chmod(dir.path().c_str(), 0700);
    if (code == 90) GTEST_SKIP() << "root, and unable to give up its privileges here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"});
    const std::string text = fixture::read_whole(out);
    EXPECT_EQ(text.rfind("Error: unable to create " + dir.path() + "/.TEST.NET.kapsul-XXXXXX for writing\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("\nError " + errno_text(EACCES) + "\n"), std::string::npos) << text;
}

TEST_F(compact_test, a_full_disk_leaves_the_file_as_it_was)
{
    // Bodies written through the buffers, and one large enough for the kernel copy; the
    // limit lets the first megabyte through, so both paths meet it.
    std::vector<fixture::packet> small = {pkt(1, 5, deleted_marker)};
    for (int i = 0; i < 20; ++i) small.push_back(pkt(std::uint16_t(i), 100000));
    const std::vector<std::vector<fixture::packet>> files = {small, {pkt(1, 5, deleted_marker), pkt(2, 3u << 20)}};
    for (const auto& ps : files) {
        fixture::write_packets(path, ps);
        const std::string before = fixture::read_whole(path);
        const std::string out = io / "out";
        int code = in_child([&] {
            // SIGXFSZ left at its default: compaction must still end with a report.
            rlimit lim{3u << 19, 3u << 19};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            stdout_capture cap(out);
            return compact().ok ? 1 : 0;
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(fixture::read_whole(path) == before);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"});
        const std::string text = fixture::read_whole(out);
        EXPECT_EQ(text.rfind("Error: unable to ", 0), 0u) << text;
        EXPECT_NE(text.find("\nError " + errno_text(EFBIG) + "\n"), std::string::npos) << text;
    }
}

// Every open, read, write, seek, fsync and rename that compaction makes, failed in turn:
// before the rename the file stays exactly as it was, after it the new file is complete,
// and no temporary file is ever left behind.
TEST_F(compact_test, any_failing_call_leaves_the_old_file_or_the_complete_new_one)
{
    const std::vector<fixture::packet> ps = {pkt(1, 100), pkt(2, 2u << 20, deleted_marker), pkt(3, 1500000, 2, {4}),
                                             pkt(4, 10, deleted_marker), pkt(5, 200)};
    fixture::write_packets(path, ps);
    const std::string before = fixture::read_whole(path);
    const std::string after = fixture::bytes(std::vector<fixture::packet>{ps[0], ps[2], ps[4]});

    faults::clear();
    ASSERT_TRUE(compact().ok);
    int counts[faults::op_count];
    for (int o = 0; o < faults::op_count; ++o) counts[o] = faults::calls(faults::op(o));
    faults::clear();

    int failures = 0;
    for (int o = 0; o < faults::op_count; ++o) {
        for (int n = 1; n <= counts[o]; ++n) {
            const std::string what = std::string(faults::op_name(faults::op(o))) + " #" + std::to_string(n);
            fixture::write_file(path, before);
            faults::fail_nth(faults::op(o), n, EIO);
            compact_result r;
            std::string text;
            {
                stdout_capture cap(io / "out");
                r = compact();
                text = cap.text();
            }
            faults::clear();
            EXPECT_TRUE(fixture::read_whole(path) == (r.ok ? after : before)) << what;
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what;
            // One line naming what failed, then the error number's text.
            EXPECT_EQ(text.rfind("Error: unable to ", 0), 0u) << what << ": " << text;
            EXPECT_NE(text.find("\nError " + errno_text(EIO) + "\n"), std::string::npos) << what << ": " << text;
            if (!r.ok) ++failures;
        }
    }
    EXPECT_GT(failures, 5);
}

// A kernel copy the file system does not offer fails with one of these; every read in
// turn fails so, the kernel copies among them: those go on with plain reads and writes and
// give the whole new file, at the first run or halfway, and the others fail cleanly.
TEST_F(compact_test, a_kernel_copy_refused_goes_on_with_reads_and_writes)
{
    // Three bodies far longer than the read window, each the end of a run.
    const std::vector<fixture::packet> ps = {pkt(1, 100),             pkt(2, 2u << 20, 2, {3}), pkt(3, 7, deleted_marker),
                                             pkt(4, 3u << 20),        pkt(5, 10),               pkt(6, 9, deleted_marker),
                                             pkt(7, 3u << 20, 0xFF02), pkt(8, 20)};
    fixture::write_packets(path, ps);
    const std::string before = whole_file(path);
    std::vector<fixture::packet> kept;
    for (const auto& p : ps)
        if (p.h.main_type != deleted_marker) kept.push_back(p);
    const std::string after = fixture::bytes(kept);

    faults::clear();
    ASSERT_TRUE(compact().ok);
    const int reads = faults::calls(faults::read);
    for (int err : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL}) {
        int went_on = 0;
        for (int n = 1; n <= reads; ++n) {
            fixture::write_file(path, before);
            faults::clear();
            faults::fail_nth(faults::read, n, err);
            compact_result r;
            {
                stdout_capture cap(io / "out");
                r = compact();
            }
            faults::clear();
            EXPECT_TRUE(whole_file(path) == (r.ok ? after : before)) << err << " read #" << n;
            EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << err << " read #" << n;
            if (r.ok) ++went_on;
        }
        // The three long bodies are each a kernel copy.
        EXPECT_EQ(went_on, 3) << err;
    }
}

// Past a few megabytes the disk is set writing the new file while the copy goes on; the
// file is still whole, and a signal from outside still removes the temporary file.
TEST_F(compact_test, a_large_copy_written_behind_is_whole_and_a_signal_still_cleans_up)
{
    std::vector<fixture::packet> ps;
    for (int i = 0; i < 1200; ++i)
        ps.push_back(pkt(std::uint16_t(i), std::size_t(i * 7919 % 30000), i % 9 == 4 ? deleted_marker : 2));
    fixture::write_packets(path, ps);
    const std::string before = whole_file(path);
    ASSERT_GT(before.size(), 16u << 20);
    std::vector<fixture::packet> kept;
    for (const auto& p : ps)
        if (p.h.main_type != deleted_marker) kept.push_back(p);

    for (int sig : {SIGTERM, SIGINT}) {
        int code = in_child([&] {
            compact_file("TEST.NET", path, [sig](long num, const net_header_rec&) {
                if (num == 1100) ::kill(::getpid(), sig);
            });
            return 0;
        });
        EXPECT_EQ(code, 128 + sig) << sig;
        EXPECT_TRUE(whole_file(path) == before) << sig;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << sig;
    }

    compact_result r = compact();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.removed, 133);
    EXPECT_TRUE(whole_file(path) == fixture::bytes(kept));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"});
}

TEST_F(compact_test, a_signal_during_the_copy_removes_the_temporary_file)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker), pkt(3, 100000), pkt(4, 5)});
    const std::string before = fixture::read_whole(path);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int code = in_child([&] {
            compact_file("TEST.NET", path, [sig](long num, const net_header_rec&) {
                if (num == 3) ::raise(sig);
            });
            return 0;
        });
        EXPECT_EQ(code, 128 + sig) << sig;
        EXPECT_EQ(fixture::read_whole(path), before) << sig;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << sig;
    }
}

TEST_F(compact_test, a_failed_read_leaves_no_temporary_file)
{
    // A directory under the packet file's name opens, but every read of it fails.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    stdout_capture cap(io / "out");
    EXPECT_FALSE(compact().ok);
    const std::string text = cap.text();
    EXPECT_EQ(text.rfind("Error: unable to read TEST.NET\n", 0), 0u) << text;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"});
}

TEST_F(compact_test, a_packet_file_that_cannot_be_opened_is_reported)
{
    stdout_capture cap(io / "out");
    EXPECT_FALSE(compact().ok);
    const std::string text = cap.text();
    EXPECT_EQ(text.rfind("Error: unable to open TEST.NET for reading\n", 0), 0u) << text;
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(compact_test, out_of_memory_ends_the_program_with_the_file_as_it_was)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker), pkt(3, 100000)});
    const std::string before = fixture::read_whole(path);
    for (int nth : {1, 2}) {
        const std::string out = io / "out";
        int code = in_child([&] {
            fail_buffer_after(nth);
            stdout_capture cap(out);
            compact();
            return 0;  // not reached: out of memory exits
        });
        EXPECT_EQ(code, 1) << nth;
        EXPECT_EQ(fixture::read_whole(out), "OUT OF MEMORY!!") << nth;
        EXPECT_EQ(fixture::read_whole(path), before) << nth;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << nth;
    }
}

TEST_F(compact_test, deletethem_draws_no_progress_when_output_is_not_a_terminal)
{
    fixture::write_packets(path, {pkt(1, 5), pkt(2, 5, deleted_marker)});
    stdout_capture cap(io / "out");
    EXPECT_EQ(deletethem("TEST.NET", path), 1);
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(pkt(1, 5)));
}

// What deletethem writes to a pseudo-terminal as its standard output.
std::string deletethem_on_a_terminal(const std::string& path, int& result)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pseudo-terminal";
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return "no pseudo-terminal";
    std::fflush(stdout);
    int saved = ::dup(1);
    ::dup2(slave, 1);
    result = deletethem("TEST.NET", path);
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

TEST_F(compact_test, deletethem_draws_the_progress_line_in_place_on_a_terminal)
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
        int result = 0;
        const std::string got = deletethem_on_a_terminal(path, result);
        std::setlocale(LC_CTYPE, old_locale.c_str());
        EXPECT_EQ(result, 1);
        // The first packet's line, four blanks in and bright white; then blanked, and the
        // cursor back at the start of the line. Never a line feed.
        const std::string first = "      1     1@   10 to    1@   20  " + c.shown + "           5      ";
        const std::size_t cells = first.size() - c.extra_bytes;
        const std::string want = "\r\x1b[1;37m" + first + "\x1b[0m" + "\r" + std::string(cells, ' ') + "\r";
        EXPECT_EQ(got, want) << c.locale << " " << c.type;
        EXPECT_EQ(fixture::read_whole(path), fixture::bytes(pkt(1, 5, c.type)));
    }
}

// ---------------------------------------------------------------------------------------
// The Del key

namespace {

class delete_key_test : public ::testing::Test {
protected:
    fixture::globals_scope globals;
    void TearDown() override
    {
        rs.handle.close();
    }
    void open(const std::vector<fixture::packet>& ps, int flags = O_RDWR)
    {
        fixture::write_packets(path, ps);
        before = fixture::read_whole(path);
        ASSERT_TRUE(rs.handle.open(path, flags));
        rs.hostname = path;
        read_file(rs.handle, rs.chunk);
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
    lbox->position = 1;
    scope.term.type("y");
    delete_key(rs);
    EXPECT_EQ(deleted, 1);
    // A flagged type loses its flag with the type; nothing else of the file changes.
    EXPECT_EQ(fixture::read_whole(path), marked_at(fixture::bytes(pkt(1, 30)).size()));
    EXPECT_EQ(rs.chunk.hdrs[1].main_type, deleted_marker);
    EXPECT_NE(rs.chunk.descs[1].find("--DELETED--"), std::string::npos);
    // The selection is back on the marked line, in the selection colour, and the first line
    // is drawn in its own colour again.
    EXPECT_EQ(lbox->position, 1);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x4F);
    EXPECT_EQ(testsupport::attr_at(3, 4), 0x3E);
    // Moved off, the marked line shows the deleted colour.
    lbox->position = 0;
    lbox->drawitem(1);
    EXPECT_EQ(testsupport::attr_at(3, 5), 0x3C);
}

TEST_F(delete_key_test, declining_changes_nothing)
{
    for (int key : {int('n'), int('N'), k::enter}) {
        open({pkt(1, 30), pkt(2, 40)});
        lbox->position = 1;
        scope.term.keys({key});
        delete_key(rs);
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(fixture::read_whole(path), before);
        EXPECT_EQ(rs.chunk.hdrs[1].main_type, 2);
        rs.handle.close();
    }
}

TEST_F(delete_key_test, the_end_of_file_line_asks_nothing)
{
    open({pkt(1, 30)});
    lbox->position = 1;
    // With no key queued, a question would fail the test.
    delete_key(rs);
    EXPECT_EQ(scope.term.keys_read, 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
}

TEST_F(delete_key_test, the_same_packet_twice_counts_twice)
{
    open({pkt(1, 30), pkt(2, 40)});
    lbox->position = 0;
    scope.term.type("Yy");
    delete_key(rs);
    delete_key(rs);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(lbox->position, 0);
    EXPECT_EQ(fixture::read_whole(path), marked_at(0));
}

TEST_F(delete_key_test, a_failed_write_is_reported_and_not_counted)
{
    open({pkt(1, 30), pkt(2, 40)}, O_RDONLY);
    lbox->position = 1;
    // The question, then the message and the error-number dialog, each waiting for a key.
    scope.term.type("y  ");
    delete_key(rs);
    EXPECT_TRUE(scope.term.script.empty());
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(rs.chunk.hdrs[1].main_type, 2);
    EXPECT_EQ(lbox->position, 1);
}
