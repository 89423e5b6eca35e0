// Watching the network's directory: what the board does to its files is reported by
// name and by directory, and a burst of it is held until the directory is quiet.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "io/dirwatch.h"
#include "run/boardwatch.h"

namespace {

using change_set = std::set<std::pair<std::size_t, std::string>>;

// Everything that arrives within a short while after the writes.
change_set arrived(dir_watch& w)
{
    change_set got;
    pollfd p{w.fd(), POLLIN, 0};
    while (::poll(&p, 1, 200) > 0)
        for (dir_watch::change& c : w.take()) got.insert({c.dir, c.name});
    return got;
}

void board_writes(const std::string& file, int n)
{
    for (int i = 1; i <= n; ++i)
        ASSERT_GE(fixture::board_append(file, fixture::bytes(fixture::appended_packet(7, std::uint64_t(i)))), 0);
}

}  // namespace

TEST(dir_watch, reports_what_the_board_does_by_directory_and_name)
{
    fixture::tempdir a("watch_a"), b("watch_b");
    fixture::write_file(a / "s1.net", "");
    dir_watch w;
    EXPECT_EQ(w.fd(), -1);  // nothing watched yet
    ASSERT_TRUE(w.add(a.path()));
    EXPECT_FALSE(w.add(a / "missing"));  // refused silently; the others go on
    ASSERT_TRUE(w.add(b.path()));
    EXPECT_GE(w.fd(), 0);
    EXPECT_TRUE(w.take().empty());  // nothing waits: no block

    board_writes(a / "s1.net", 2);   // appends
    board_writes(b / "s44.net", 1);  // a new file
    fixture::write_file(a / ".s2.tmp", "x");
    std::filesystem::rename(a / ".s2.tmp", a / "s2.net");  // linked into place
    std::filesystem::remove(a / "s1.net");
    const change_set want = {{0, "s1.net"}, {0, ".s2.tmp"}, {0, "s2.net"}, {2, "s44.net"}};
    EXPECT_EQ(arrived(w), want);

    // The directory removed: its file goes, then every file of it changed.
    std::filesystem::remove_all(b.path());
    EXPECT_EQ(arrived(w), (change_set{{2, "s44.net"}, {2, ""}}));
    EXPECT_GE(w.fd(), 0);                         // the first directory is still watched
    std::filesystem::create_directory(b.path());  // for the tempdir's own removal
}

TEST(dir_watch, a_board_without_inotify_or_a_directory_that_cannot_be_watched_watches_nothing)
{
    dir_watch w;
    EXPECT_FALSE(w.add("/nonexistent/kapsul/dir"));
    EXPECT_EQ(w.fd(), -1);
    EXPECT_TRUE(w.take().empty());
    // A file is no directory: the board's files are never watched one by one.
    fixture::tempdir d("watch_file");
    fixture::write_file(d / "s1.net", "");
    EXPECT_FALSE(w.add(d / "s1.net"));
    EXPECT_EQ(w.fd(), -1);
}

TEST(board_watch, a_burst_is_one_change_due_once_the_directory_is_quiet)
{
    fixture::tempdir d("watch_burst");
    board_watch w;
    ASSERT_TRUE(w.add(d.path()));
    using clock = board_watch::clock;
    const clock::time_point t0 = clock::now();
    EXPECT_EQ(w.wait_ms(t0), -1);  // nothing noted: a key may be waited for for ever

    board_writes(d / "s2.net", 300);
    pollfd p{w.fd(), POLLIN, 0};
    for (int i = 0; ::poll(&p, 1, 100) > 0 && i < 1000; ++i) w.note(t0);
    EXPECT_EQ(w.wait_ms(t0), int(board_watch::quiet.count()));
    EXPECT_FALSE(w.due(t0 + board_watch::quiet - std::chrono::milliseconds(1)));
    EXPECT_TRUE(w.due(t0 + board_watch::quiet));
    const board_changes c = w.take();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FALSE(c.at(0).all);
    EXPECT_EQ(c.at(0).names, std::set<std::string>{"s2.net"});
    EXPECT_EQ(w.wait_ms(t0), -1);

    // A board that never stops is read at most a second behind.
    for (int ms = 0; ms <= 1000; ms += 100) {
        board_writes(d / "s2.net", 1);
        while (::poll(&p, 1, 100) > 0) w.note(t0 + std::chrono::milliseconds(ms));
        if (ms < 1000) {
            EXPECT_FALSE(w.due(t0 + std::chrono::milliseconds(ms))) << ms;
        }
    }
    EXPECT_TRUE(w.due(t0 + board_watch::longest));

    // Past names_max names, the directory is read again whole.
    w.take();
    for (std::size_t i = 0; i <= board_watch::names_max; ++i)
        fixture::write_file(d / ("p" + std::to_string(i) + ".net"), "");
    while (::poll(&p, 1, 100) > 0) w.note(t0);
    EXPECT_TRUE(w.take().at(0).all);
    // forget drops what waits too.
    board_writes(d / "s2.net", 1);
    ASSERT_GT(::poll(&p, 1, 1000), 0);
    w.forget();
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(w.wait_ms(t0), -1);
}
