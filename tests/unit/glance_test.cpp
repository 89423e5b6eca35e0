// The glance's model: contact.net decoded from its bytes, the names of a network's
// directory classified, a file walked by its headers with the board's marks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/contact.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "packet/glance.h"

// The fixture encodes three records, two of them for node 12, and the decoder has to give back the
// same values. The values differ byte by byte, so a swapped byte or a shifted field changes at
// least one of them.
TEST(contact_net, records_decode_little_endian_and_the_first_of_a_node_counts)
{
    std::string bytes = fixture::contact_net({
        {12, 0x0102, 0x0304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E1F20},
        {3, 65535, 65535, 0xFFFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFFFF},
        {12, 9, 9, 9, 9, 9, 9, 9, 9, 9},
    });
    // The length passed to std::string keeps the zero byte inside the literal. Node 12 is 0c 00,
    // 0x0102 is 02 01, 0x0304 is 04 03 and 0x05060708 is 08 07 06 05, ten bytes in all.
    ASSERT_EQ(bytes.size(), 3 * contact_record_size);
    // Each field at its offset: the first record's bytes as WWIV writes them.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x0c\x00\x02\x01\x04\x03\x08\x07\x06\x05", 10));
    bytes += std::string(33, 'x');  // a part record at the end
    const contact_list l = contact_list::decode(bytes);
    // size() counts records and not nodes: the second record of node 12 is counted, the 33 bytes
    // after the last whole record are not.
    EXPECT_EQ(l.size(), 3u);
    const contact_entry* c = l.find(12);
    ASSERT_NE(c, nullptr);
    const contact_entry want{12,         0x0102,     0x0304,     0x05060708, 0x090A0B0C,
                             0x0D0E0F10, 0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E1F20};
    // The later record of node 12 is all nines, so a lookup that let the last one win would fail
    // here.
    EXPECT_EQ(*c, want);
    // Node 3 has its counters and two of its wide fields at their largest values, which a signed
    // or narrower type on the way would change.
    const contact_entry* h = l.find(3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->contacts, 65535);
    EXPECT_EQ(h->failures, 65535);
    EXPECT_EQ(h->first_contact, 0xFFFFFFFFu);
    EXPECT_EQ(h->bytes_waiting, 0xFFFFFFFFu);
    // The absent nodes lie below, between and above the stored 3 and 12. 65535 stands in node 3's
    // record as a counter, so finding it would mean a field other than the node was matched.
    for (std::uint16_t absent : {0, 2, 4, 13, 65535}) EXPECT_EQ(l.find(absent), nullptr) << absent;
    EXPECT_EQ(contact_list::decode(std::string(33, '\0')).size(), 0u);
}

// Three outcomes are kept apart: no such name is missing, a regular file is ok, and a name that
// exists but is no regular file is unreadable, with a reason in why.
TEST(contact_net, read_as_a_regular_file_only)
{
    fixture::tempdir d;
    EXPECT_EQ(read_contacts(d / "contact.net").state, contact_read::missing);
    fixture::write_file(d / "contact.net", fixture::contact_net({{7, 1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    const contact_read ok = read_contacts(d / "contact.net");
    ASSERT_EQ(ok.state, contact_read::ok);
    ASSERT_NE(ok.list.find(7), nullptr);
    // The values after node 7 count up from 1, so 4 can only come from the fifth field of the
    // record.
    EXPECT_EQ(ok.list.find(7)->last_contact, 4u);
    // Opening a FIFO to read normally blocks until a writer comes, and there is none here: a plain
    // blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((d / "fifo.net").c_str(), 0600), 0);
    EXPECT_EQ(read_contacts(d / "fifo.net").state, contact_read::unreadable) << "a FIFO is never waited on";
    const contact_read dir = read_contacts(d.path());
    EXPECT_EQ(dir.state, contact_read::unreadable);
    EXPECT_FALSE(dir.why.empty());
}

TEST(glance_classify, names_of_a_network_directory)
{
    struct row {
        const char* name;
        // Unlike other, which is a packet file of no special kind, none means the name gets no
        // classification at all.
        std::optional<netfile_kind> kind;  // none: not a packet file
        // Stays 0 in the rows that name no node, so the loop also checks that only outbound files
        // carry one.
        std::uint16_t node = 0;
    };
    // Case does not matter. The node must be a whole number from 1 to 65535, so s65536.net, s0.net
    // and s12x.net fall back to other. A pending name ends in digits or .net, which is why p1.00a
    // gets nothing, and the network's own data files get nothing although they end in .net.
    const std::vector<row> rows = {
        {"s12.net", netfile_kind::outbound, 12},
        {"S12.NET", netfile_kind::outbound, 12},
        {"s1.net", netfile_kind::outbound, 1},
        {"s65535.net", netfile_kind::outbound, 65535},
        {"s65536.net", netfile_kind::other},
        {"s0.net", netfile_kind::other},
        {"s12x.net", netfile_kind::other},
        {"s.net", netfile_kind::other},
        {"p1.001", netfile_kind::pending},
        {"P0.123", netfile_kind::pending},
        {"p0-networkb-1.net", netfile_kind::pending},
        {"P1.NET", netfile_kind::pending},
        {"local.net", netfile_kind::local},
        {"LOCAL.NET", netfile_kind::local},
        {"dead.net", netfile_kind::dead},
        {"hold.net", netfile_kind::other},
        {"x.Net", netfile_kind::other},
        {"bbsdata.net", std::nullopt},
        {"CONTACT.NET", std::nullopt},
        {"callout.net", std::nullopt},
        {"connect.net", std::nullopt},
        {"p1.00a", std::nullopt},
        {"p.001", std::nullopt},
        {".net", std::nullopt},
        {"net", std::nullopt},
        {"s12.net.bak", std::nullopt},
        {"readme.txt", std::nullopt},
    };
    for (const row& r : rows) {
        const auto c = classify_netfile(r.name);
        ASSERT_EQ(c.has_value(), r.kind.has_value()) << r.name;
        // A name without a classification has no kind or node to compare.
        if (!c) continue;
        EXPECT_EQ(c->kind, *r.kind) << r.name;
        EXPECT_EQ(c->node, r.node) << r.name;
    }
}

// The same four packets are walked for both boards. WWIV 5 takes packets 1 and 4 as marked, which
// leaves 300 and 200 waiting, so the oldest is 200. WWIV 4 takes only packet 4 as marked, so
// packet 1 waits too and the oldest is 100. The 50 of packet 4 never counts.
TEST(glance_walk, counts_marks_as_the_board_reads_them_and_dates_only_waiting_packets)
{
    fixture::tempdir d;
    std::vector<fixture::packet> ps = fixture::numbered(4);
    ps[0].h.daten = 100;
    ps[0].h.main_type = 0xFFFF;  // WWIV 5's mark
    ps[1].h.daten = 300;
    ps[2].h.daten = 200;
    ps[3].h.daten = 50;
    ps[3].h.main_type = deleted_marker;
    fixture::write_packets(d / "s1.net", ps);
    const std::int64_t size = std::int64_t(fixture::bytes(ps).size());
    struct want {
        board_kind board;
        std::int64_t marked;
        std::uint32_t oldest;
    };
    for (const want& w : {want{board_kind::wwiv5, 2, 200}, want{board_kind::wwiv4, 1, 100}}) {
        const netfile_walk walk = walk_netfile(d / "s1.net", w.board);
        EXPECT_EQ(walk.packets, 4);
        EXPECT_EQ(walk.bytes, size);
        EXPECT_EQ(walk.marked, w.marked);
        EXPECT_EQ(walk.oldest, w.oldest);
        EXPECT_EQ(walk.newest, 300u);
        EXPECT_EQ(walk.error, "");
    }
    // A file cut inside its third packet: the whole ones counted, where it breaks said.
    const std::string whole = fixture::bytes(ps);
    // Dropping the fourth packet and three bytes more leaves the third with its header whole and
    // its end missing. It starts after two packets of equal size, hence the offset of twice the
    // first one's size.
    fixture::write_file(d / "cut.net", whole.substr(0, whole.size() - std::size_t(fixture::bytes(ps[3]).size()) - 3));
    const netfile_walk cut = walk_netfile(d / "cut.net", board_kind::wwiv5);
    EXPECT_EQ(cut.packets, 2);
    EXPECT_EQ(cut.error, "breaks at packet 3 at offset " + std::to_string(fixture::bytes(ps[0]).size() * 2) +
                             ": the packet runs past the end");
    // Ten bytes are less than one header, so the walk stops at offset 0 with the other message.
    fixture::write_file(d / "short.net", whole.substr(0, 10));
    EXPECT_EQ(walk_netfile(d / "short.net", board_kind::wwiv5).error,
              "breaks at packet 1 at offset 0: the header is cut short");
    const netfile_walk none = walk_netfile(d / "none.net", board_kind::wwiv5);
    EXPECT_EQ(none.error, "cannot be opened: No such file or directory");
    EXPECT_FALSE(none.oldest.has_value());
}

namespace {

// Compares the walks field by field, so a failure names the field as well as the change that led
// to it.
void expect_same_walk(const netfile_walk& got, const netfile_walk& want, const char* what)
{
    EXPECT_EQ(got.packets, want.packets) << what;
    EXPECT_EQ(got.bytes, want.bytes) << what;
    EXPECT_EQ(got.marked, want.marked) << what;
    EXPECT_EQ(got.oldest, want.oldest) << what;
    EXPECT_EQ(got.newest, want.newest) << what;
    EXPECT_EQ(got.undated, want.undated) << what;
    EXPECT_EQ(got.error, want.error) << what;
}

}  // namespace

// A walk given the one before goes on from its end only where that is the same walk: the
// board appended, even past a packet it was still writing. Replaced, cut and grown again,
// or rewritten, the file is walked again whole.
TEST(glance_walk, a_walk_goes_on_from_the_last_one_only_when_the_file_only_grew)
{
    fixture::tempdir d;
    std::vector<fixture::packet> ps = fixture::numbered(6);
    // The dates fall from 1000 as the packets go on, so each dated packet appended is older than
    // those before it: a walk that goes on must still move the oldest date. The last packet has no
    // date.
    for (std::size_t i = 0; i < ps.size(); ++i) ps[i].h.daten = std::uint32_t(1000 - i);
    ps[5].h.daten = 0;
    const std::string all = fixture::bytes(ps);
    const std::string three = fixture::bytes({ps[0], ps[1], ps[2]});
    std::vector<fixture::packet> marked = {ps[0], ps[1], ps[2]};
    marked[2].h.main_type = deleted_marker;
    struct change {
        const char* what;
        std::string before;
        std::function<void(const std::string&)> then;
    };
    const std::string p = d / "s1.net";
    const change changes[] = {
        {"appended", three, [&](const std::string& f) { fixture::board_append(f, all.substr(three.size())); }},
        {"a packet half written, then finished", three + all.substr(three.size(), 30),
         [&](const std::string& f) { fixture::board_append(f, all.substr(three.size() + 30)); }},
        {"replaced by a new file", three,
         [&](const std::string& f) {
             // The new file is written beside the old one and renamed over it, so the path stays
             // while the file behind it is another, with four packets where three were.
             fixture::write_packets(f + ".new", {ps[3], ps[4], ps[5], ps[0]});
             std::filesystem::rename(f + ".new", f);
         }},
        {"its last packet marked in place, then appended", three,
         [&](const std::string& f) {
             const std::string b = fixture::bytes(marked);
             // Mode r+b overwrites from the start without cutting the file. The marked packets are
             // as long as the old ones, so by its length the file only grew, yet the count of
             // marked packets has changed.
             std::FILE* out = std::fopen(f.c_str(), "r+b");
             std::fwrite(b.data(), 1, b.size(), out);
             std::fclose(out);
             fixture::board_append(f, all.substr(three.size()));
         }},
        {"cut and grown again", all,
         [&](const std::string& f) {
             // The file stays the same one and ends up longer than before, seven packets against
             // six, but in another order: neither its identity nor its length shows the change.
             std::filesystem::resize_file(f, 0);
             fixture::board_append(f, fixture::bytes({ps[5], ps[4], ps[3], ps[2], ps[1], ps[0], ps[5]}));
         }},
        {"cut short", all, [&](const std::string& f) { std::filesystem::resize_file(f, three.size() + 5); }},
        {"an earlier packet marked in place by another run", all,
         [&](const std::string& f) {
             // The length and the last packet stay as they were; only two bytes near the start
             // differ, written low byte first as 0xDEAD.
             std::FILE* out = std::fopen(f.c_str(), "r+b");
             std::fseek(out, 8, SEEK_SET);  // packet 1's main_type
             std::fputc(0xAD, out);
             std::fputc(0xDE, out);
             std::fclose(out);
         }},
    };
    for (const change& c : changes) {
        fixture::write_file(p, c.before);
        const netfile_walk first = walk_netfile(p, board_kind::wwiv5);
        c.then(p);
        // The walk given the earlier one must equal a fresh walk of the file as it now is. The
        // fresh walk is the measure, so no case needs expected numbers of its own.
        expect_same_walk(walk_netfile(p, board_kind::wwiv5, &first), walk_netfile(p, board_kind::wwiv5), c.what);
    }
    // The undated packet waits apart: "-" when it is all that waits.
    fixture::write_packets(p, {ps[5]});
    const netfile_walk undated = walk_netfile(p, board_kind::wwiv5);
    EXPECT_EQ(undated.undated, 1);
    EXPECT_FALSE(undated.oldest.has_value());
    EXPECT_EQ(glance_waiting_date(undated, undated.oldest), "-");
}

// One file of a network read again as the board changed it: walked on, added, taken out;
// its node list's change asks for the network whole.
TEST(glance_network, one_changed_file_is_read_again_alone)
{
    fixture::tempdir d;
    fixture::write_packets(d / "s1.net", fixture::numbered(2));
    fixture::write_packets(d / "dead.net", fixture::numbered(1));
    network_glance g = glance_network(d.path(), board_kind::wwiv5);
    ASSERT_EQ(g.rows.size(), 2u);
    // Looks the row up by name at each call. The pointer leads into g.rows, which a changed file
    // can grow or shrink, so it must not be kept across such a change.
    auto row = [&g](const std::string& name) -> const glance_row* {
        for (const glance_row& r : g.rows)
            if (r.name == name) return &r;
        return nullptr;
    };
    fixture::board_append(d / "s1.net", fixture::bytes(fixture::numbered(3)));
    fixture::write_packets(d / "s44.net", fixture::numbered(4));
    std::filesystem::remove(d / "dead.net");
    // True means the change was dealt with by itself, also for names that give no row, such as
    // .s5.tmp and notes.txt. One row is added for s44.net and one goes with dead.net, so two
    // remain.
    for (const char* name : {"s1.net", "s44.net", "dead.net", ".s5.tmp", "notes.txt"})
        EXPECT_TRUE(glance_file_changed(g, name, board_kind::wwiv5)) << name;
    ASSERT_NE(row("s1.net"), nullptr);
    EXPECT_EQ(row("s1.net")->walk.packets, 5);
    ASSERT_NE(row("s44.net"), nullptr);
    EXPECT_EQ(row("s44.net")->walk.packets, 4);
    EXPECT_EQ(row("s44.net")->what.node, 44);
    EXPECT_EQ(row("dead.net"), nullptr);
    EXPECT_EQ(g.rows.size(), 2u);
    // False tells the caller that this file alone is not enough and the network has to be read
    // again; the upper-case name is known too.
    EXPECT_FALSE(glance_file_changed(g, "BBSDATA.NET", board_kind::wwiv5));
    EXPECT_FALSE(glance_file_changed(g, "contact.net", board_kind::wwiv5));
}
