// A packet file changed by another program while it is shown: grown, shrunk, cut inside
// a packet. Nothing crashes, the selection stays on a filled slot, and a write goes only
// into the header the operator chose, or nowhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/browse.h"
#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "packet/pages.h"
#include "screens/pageview.h"

namespace {

namespace key = console::key;

std::vector<fixture::packet> packets(int from, int to)
{
    std::vector<fixture::packet> ps;
    for (int i = from; i <= to; ++i)
        ps.push_back(fixture::email(std::uint16_t(i), 10, 1, 20,
                                    "Body of " + std::to_string(i) + std::string(std::size_t(i * 11), '.')));
    return ps;
}

class changed_file_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        rs.run.local_node = 10;
        first = fixture::bytes(packets(1, 25));
        fixture::write_file(path, first);
        ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
        rs.file.filename = "TEST.NET";
        rs.file.hostname = path;
        show_first_page(rs);
    }

    void press(std::initializer_list<int> keys)
    {
        for (int k : keys) {
            browse_key(rs, k);
            const int last = rs.view.list.last();
            ASSERT_GE(last, 0);
            ASSERT_TRUE(rs.view.highlighted >= 0 && rs.view.highlighted <= last) << "selection " << rs.view.highlighted;
            for (int s = 0; s < page_slots; ++s) ASSERT_EQ(!rs.view.list.str[std::size_t(s)].empty(), s <= last);
        }
    }
    int sender(int slot) const { return rs.view.shown.lines[std::size_t(slot)].header.fromuser; }

    console::headless_scope hs;
    fixture::tempdir dir{"kapsul-changed"};
    std::string path = dir / "TEST.NET";
    std::string first;
    runstate rs;
};

TEST_F(changed_file_test, packets_appended_meanwhile_are_reached_by_paging)
{
    fixture::write_file(path, first + fixture::bytes(packets(26, 60)));
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, 1);
    EXPECT_EQ(sender(0), 21);
    EXPECT_EQ(sender(19), 40);
    press({key::pgdn, key::end, key::down});
    EXPECT_EQ(rs.view.page_number, 2);
    EXPECT_EQ(sender(19), 60);
    press({key::pgup, key::pgup, key::pgup});
    EXPECT_EQ(rs.view.page_number, 0);
    EXPECT_EQ(sender(0), 1);
}

// On the last page, short of twenty packets, when the file grows: the page fills up
// before any page follows it, so each page keeps its twenty packets and every item
// number stays the packet's place in the file.
TEST_F(changed_file_test, a_short_last_page_fills_up_when_the_file_grows)
{
    press({key::pgdn, key::end});
    ASSERT_EQ(rs.view.page_number, 1);
    ASSERT_EQ(rs.view.highlighted, 5) << "packets 21-25, then the End of File line";
    fixture::write_file(path, first + fixture::bytes(packets(26, 60)));
    // Down from the End of File line: the first packet appended, in the line's place.
    press({key::down});
    EXPECT_EQ(rs.view.page_number, 1);
    EXPECT_EQ(rs.view.highlighted, 5);
    EXPECT_EQ(sender(5), 26);
    EXPECT_EQ(sender(19), 40);
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, 2);
    EXPECT_EQ(sender(0), 41);
    press({key::pgup});
    EXPECT_EQ(rs.view.page_number, 1);
    EXPECT_EQ(sender(0), 21);

    // PgDn from a short page goes on past it once it is full.
    fixture::write_file(path, first);
    press({key::pgup, key::pgdn});
    ASSERT_EQ(rs.view.list.last(), 5);
    fixture::write_file(path, first + fixture::bytes(packets(26, 60)));
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, 2);
    EXPECT_EQ(sender(0), 41);
    EXPECT_EQ(sender(19), 60);
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, 2) << "the file ends with page 3";
}

TEST_F(changed_file_test, a_file_cut_to_a_few_packets_offers_no_page_beyond_them)
{
    const std::string five = fixture::bytes(packets(1, 5));
    ASSERT_EQ(::truncate(path.c_str(), off_t(five.size())), 0);
    press({key::pgdn, key::end, key::down, key::down});
    EXPECT_EQ(rs.view.page_number, 0);
    // Del on a packet still there marks exactly its header.
    hs.term.keys({'y'});
    press({key::home, key::down, key::down, key::del});
    std::vector<fixture::packet> want = packets(1, 5);
    want[2].h.main_type = deleted_marker;
    EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(want));
    EXPECT_EQ(rs.view.list.last(), 5) << "five packets and the End of File line";
    EXPECT_EQ(rs.view.highlighted, 2);
}

TEST_F(changed_file_test, a_packet_gone_from_the_file_is_never_written_back)
{
    const std::string five = fixture::bytes(packets(1, 5));
    ASSERT_EQ(::truncate(path.c_str(), off_t(five.size())), 0);
    // Slot 12 still shows packet 13, which the file no longer holds: Del asks, then
    // says the file has changed.
    hs.term.keys({'y'});
    press({key::home});
    for (int i = 0; i < 12; ++i) press({key::down});
    ASSERT_EQ(sender(12), 13);
    hs.term.keys({' '});
    press({key::del});
    EXPECT_TRUE(fixture::read_whole(path) == five) << "the file grew by a header that no longer belongs to it";
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_EQ(rs.view.list.last(), 5) << "the page read again: five packets and the End of File line";
    EXPECT_EQ(rs.view.highlighted, 5);
    // Alt-E on a packet whose header another program rewrote, and on an End of File
    // line the file has grown past.
    std::vector<fixture::packet> other = packets(1, 5);
    other[1].h.touser = 99;
    fixture::write_file(path, fixture::bytes(other));
    hs.term.keys({' '});
    press({key::home, key::down, key::alt_e});
    EXPECT_TRUE(fixture::read_whole(path) == fixture::bytes(other));
    EXPECT_EQ(rs.view.shown.lines[1].header.touser, 99) << "the page shows what the file holds now";
    const std::string grown = fixture::bytes(packets(1, 7));
    fixture::write_file(path, grown);
    hs.term.keys({' '});
    press({key::end, key::alt_e});
    EXPECT_TRUE(fixture::read_whole(path) == grown);
    EXPECT_TRUE(hs.term.script.empty());
}

TEST_F(changed_file_test, a_file_cut_inside_a_packet_is_shown_and_read_as_far_as_it_goes)
{
    // Cut in the middle of packet 3's body.
    const std::string two = fixture::bytes(packets(1, 2));
    const std::size_t cut = two.size() + 24 + 10;
    ASSERT_EQ(::truncate(path.c_str(), off_t(cut)), 0);
    const std::string target = dir / "out.txt";
    hs.term.keys({' '});
    press({key::down, key::down, key::enter});
    EXPECT_TRUE(hs.term.script.empty()) << "one screen and its key";
    hs.term.type(target + "\r");
    press({key::alt_x});
    EXPECT_EQ(fixture::read_whole(target), packets(3, 3)[0].body.substr(0, 10));
    hs.term.keys({'y'});
    press({key::home, key::del});
    std::string want = fixture::read_whole(path);
    EXPECT_EQ(want.size(), cut);
    std::string marked = first.substr(0, cut);
    marked[8] = char(0xAD);
    marked[9] = char(0xDE);
    EXPECT_TRUE(want == marked);
    EXPECT_EQ(rs.view.list.last(), 3) << "packets 1 to 3 and the End of File line";
}

TEST_F(changed_file_test, a_header_cut_short_by_the_end_of_the_file_is_not_made_whole)
{
    // Packet 2's header has 10 of its 24 bytes: listed, but Del and Alt-E write nothing.
    // Del says so at once, without asking "Delete this item?" first.
    const std::string one = fixture::bytes(packets(1, 1));
    const std::string cut = first.substr(0, one.size() + 10);
    fixture::write_file(path, cut);
    page_reread(rs, 0);
    ASSERT_EQ(last_line(rs), 2) << "packet 1, the cut header, the End of File line";
    hs.term.keys({'y'});
    press({key::down, key::del});
    EXPECT_TRUE(fixture::read_whole(path) == cut);
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
    EXPECT_TRUE(hs.term.script.empty()) << "one box, closed by the first key";
    hs.term.type(" ");
    press({key::alt_e});
    EXPECT_TRUE(fixture::read_whole(path) == cut);
    EXPECT_TRUE(hs.term.script.empty());
}

}  // namespace
