// Following the file shown while the board appends: the whole packets past the end the
// operator has seen are counted for the page row, a packet still being written only once
// it is whole; the last page takes the new packets in, and what runs past it is counted.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/pages.h"
#include "run/follow.h"
#include "run/startwalk.h"
#include "run/viewpage.h"

namespace {

const board_changes file_changed = {{0, dir_changes{false, {"s2.net"}}}};

std::string packet_bytes(int n) { return fixture::bytes(fixture::appended_packet(3, std::uint64_t(n))); }

}  // namespace

TEST(follow, counts_whole_packets_past_the_end_seen_and_the_last_page_takes_them_in)
{
    fixture::tempdir d;
    const std::string path = d / "s2.net";
    fixture::write_packets(path, fixture::numbered(25));
    runstate rs;
    rs.run.network_name = "Testnet";
    ASSERT_TRUE(rs.file.handle.open(path, O_RDONLY));
    rs.file.hostname = path;
    read_first_page(rs);
    file_follow f = follow_file(rs);
    ASSERT_GE(f.watch.fd(), 0);
    // Start-up's walk through the file sets the end seen.
    while (!walk_headers_on(rs.file, std::chrono::milliseconds(100))) {
    }
    follow_seen(f, rs);
    const page first = rs.view.shown;

    // One packet whole and the next half written: one new packet, the page as it was.
    const std::string next = packet_bytes(2);
    fixture::board_append(path, packet_bytes(1) + next.substr(0, 30));
    follow_changed(f, rs, file_changed);
    EXPECT_EQ(rs.view.new_packets, 1);
    EXPECT_EQ(rs.view.shown.lines[19].header, first.lines[19].header);
    EXPECT_EQ(rs.view.shown.end, first.end);
    fixture::board_append(path, next.substr(30));
    follow_changed(f, rs, file_changed);
    EXPECT_EQ(rs.view.new_packets, 2);
    // Another file of the directory changes nothing.
    fixture::board_append(path, packet_bytes(3));
    follow_changed(f, rs, {{0, dir_changes{false, {"s3.net"}}}});
    EXPECT_EQ(rs.view.new_packets, 2);

    // The last page (28 packets: 8 on page 2) shows them all: nothing new.
    rs.view.page_number = 1;
    page_reread(rs, rs.view.shown.end + 1);
    follow_seen(f, rs);
    EXPECT_EQ(packets_on_page(rs), 8);
    EXPECT_EQ(rs.view.new_packets, 0);
    // Twenty more: twelve fill the page, the eight past it are new.
    std::string twenty;
    for (int i = 4; i < 24; ++i) twenty += packet_bytes(i);
    fixture::board_append(path, twenty);
    follow_changed(f, rs, file_changed);
    EXPECT_EQ(packets_on_page(rs), 20);
    EXPECT_EQ(rs.view.new_packets, 8);
}

TEST(follow, a_file_off_the_board_is_not_watched)
{
    fixture::tempdir d;
    fixture::write_packets(d / "s2.net", fixture::numbered(1));
    runstate rs;
    ASSERT_TRUE(rs.file.handle.open(d / "s2.net", O_RDONLY));
    rs.file.hostname = d / "s2.net";
    EXPECT_EQ(follow_file(rs).watch.fd(), -1);
}
