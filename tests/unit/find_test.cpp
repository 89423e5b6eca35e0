// Find and the jumps against the headless terminal: the search terms, the body search
// across piece boundaries, wrap-around, Esc, and the pages the jumps and the search land
// on (the page table filled on the way, so PgUp works from there).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/browse.h"
#include "browse_run.h"
#include "config/bbsdata.h"
#include "console/keys.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "ops/find.h"
#include "ops/jump.h"
#include "ops/selectactions.h"
#include "packet/headerread.h"
#include "packet/msgfields.h"
#include "packet/pages.h"
#include "screens/pageview.h"
#include "support/exec_kapsul.h"

namespace {

namespace key = console::key;

TEST(find_terms, what_a_typed_term_asks_for)
{
    struct row {
        const char* typed;
        find_term::kind_t kind;
        unsigned user, sys, main, minor;
    };
    const row rows[] = {
        {"1@2", find_term::node, 1, 2, 0, 0},
        {"  65535@65535 ", find_term::node, 65535, 65535, 0, 0},
        {"@300", find_term::system, 0, 300, 0, 0},
        {"type 2", find_term::type, 0, 0, 2, 0},
        {"TYPE 27/3", find_term::type_minor, 0, 0, 27, 3},
        {"type 2 / 15", find_term::type_minor, 0, 0, 2, 15},
        {"", find_term::none, 0, 0, 0, 0},
        {"   ", find_term::none, 0, 0, 0, 0},
        // Not a header term: the body.
        {"65536@1", find_term::body, 0, 0, 0, 0},
        {"1@", find_term::body, 0, 0, 0, 0},
        {"a@2", find_term::body, 0, 0, 0, 0},
        {"1@2@3", find_term::body, 0, 0, 0, 0},
        {"type", find_term::body, 0, 0, 0, 0},
        {"type x", find_term::body, 0, 0, 0, 0},
        {"typed 2", find_term::body, 0, 0, 0, 0},
        {"type 2/", find_term::body, 0, 0, 0, 0},
        {"hello world", find_term::body, 0, 0, 0, 0},
    };
    for (const row& r : rows) {
        find_term t = parse_term(r.typed);
        EXPECT_EQ(t.kind, r.kind) << "'" << r.typed << "'";
        if (t.kind == find_term::body) {
            EXPECT_EQ(t.text, r.typed) << "the body text is kept as typed";
            continue;
        }
        EXPECT_EQ(t.user, r.user) << r.typed;
        EXPECT_EQ(t.sys, r.sys) << r.typed;
        EXPECT_EQ(t.main_type, r.main) << r.typed;
        EXPECT_EQ(t.minor_type, r.minor) << r.typed;
    }
}

TEST(find_terms, header_terms_against_headers)
{
    net_header_rec h{};
    h.fromuser = 5;
    h.fromsys = 10;
    h.touser = 1;
    h.tosys = 20;
    h.main_type = 0xFF02;  // email, flagged
    h.minor_type = 7;
    struct row {
        const char* typed;
        bool hit;
    };
    const row rows[] = {
        {"5@10", true},     {"1@20", true},      {"5@20", false},       {"1@10", false},
        {"@10", true},      {"@20", true},       {"@5", false},         {"type 2", true},
        {"type 2/7", true}, {"type 2/8", false}, {"type 65282", false},  // the flag is ignored: the list shows type 2
        {"hello", false},                                                // a body term never matches a header
    };
    for (const row& r : rows) EXPECT_EQ(header_matches(parse_term(r.typed), h), r.hit) << r.typed;
    h.main_type = deleted_marker;
    EXPECT_TRUE(header_matches(parse_term("type 57005"), h));
    // WWIV 5's deleted mark is type 65535 on its board, a flagged 255 elsewhere.
    h.main_type = 0xFFFF;
    EXPECT_TRUE(header_matches(parse_term("type 65535"), h, board_kind::wwiv5));
    EXPECT_FALSE(header_matches(parse_term("type 255"), h, board_kind::wwiv5));
    EXPECT_TRUE(header_matches(parse_term("type 255"), h, board_kind::wwiv4));
    EXPECT_FALSE(header_matches(parse_term("type 65535"), h, board_kind::none));
}

// Feeds the text in pieces of the given size.
bool found_in_pieces(const std::string& needle, const std::string& hay, std::size_t piece)
{
    body_search bs(needle);
    for (std::size_t i = 0; i < hay.size(); i += piece) {
        std::string part = hay.substr(i, piece);
        if (bs.feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size())) return true;
    }
    return false;
}

TEST(find_body, letters_fold_other_bytes_match_themselves_across_every_piece_boundary)
{
    struct row {
        std::string needle, hay;
        bool hit;
    };
    const std::vector<row> rows = {
        {"Packet", "a netPACKET here", true},
        {"pAcKeT", "xx packet", true},
        {"packets", "xx packet", false},
        {"x", "abcx", true},
        {"\x80"
         "bc",
         "a\x80"
         "BC",
         true},  // code page 437 bytes: the letters fold
        {"\x80"
         "bc",
         "a\x87"
         "bc",
         false},  // but not the accented ones (C cedilla)
        {"[z]", "[Z]", true},
        {"@", "A", false},  // '@' and 'A' differ by one, not a case
        {"aab", "aaaaaaab", true},
        {"abcabd", "abcabcabd", true},
        {"needle", "needl", false},
    };
    for (const row& r : rows)
        for (std::size_t piece = 1; piece <= r.hay.size(); ++piece)
            EXPECT_EQ(found_in_pieces(r.needle, r.hay, piece), r.hit) << r.needle << " in " << r.hay << " by " << piece;
    // reset: a new body starts; the end of the last one cannot make a match.
    body_search bs("ab");
    EXPECT_FALSE(bs.feed(reinterpret_cast<const std::uint8_t*>("xa"), 2));
    bs.reset();
    EXPECT_FALSE(bs.feed(reinterpret_cast<const std::uint8_t*>("bx"), 2));
}

// Packet i comes from i@10 with the body "body i", unless changed.
std::vector<fixture::packet> numbered(int n)
{
    return fixture::numbered(n, [](int i) { return "body " + std::to_string(i) + "."; });
}

class find_run : public browse_run {
protected:
    // The packet highlighted, by its sender; 0 for the End of File line.
    int highlighted_packet() const { return rs.view.shown.lines[std::size_t(rs.view.highlighted)].header.fromuser; }
    // Page shown, and the packet highlighted.
    void expect_at(int page, int packet)
    {
        EXPECT_EQ(rs.view.page_number, page);
        EXPECT_EQ(highlighted_packet(), packet);
        EXPECT_EQ(rs.view.shown.lines[0].header.fromuser, packet == 0 ? page * 20 + 1 : (packet - 1) / 20 * 20 + 1)
            << "the page read is the page shown";
    }
    // Runs a search for typed from the highlighted line, and shows what it says as the key
    // loop does.
    find_result find(const std::string& typed)
    {
        const find_outcome o = find_next(rs, parse_term(typed));
        for (const std::string& box : o.said.boxes) errorbox(box);
        return o.how;
    }
};

}  // namespace

TEST_F(find_run, jumps_land_on_the_first_and_the_last_page_and_page_up_works_from_there)
{
    struct row {
        int packets, last_page, last_highlighted;  // 0: the End of File line
    };
    for (row r : {row{1, 0, 0}, row{19, 0, 0}, row{20, 0, 20}, row{21, 1, 0}, row{45, 2, 0}, row{60, 2, 60}}) {
        SCOPED_TRACE(r.packets);
        rs = runstate{};
        start(numbered(r.packets));
        press({key::ctrl_end});
        expect_at(r.last_page, r.last_highlighted);
        EXPECT_EQ(rs.view.highlighted, rs.view.list.last());
        if (r.last_page > 0) {
            press({key::pgup});
            expect_at(r.last_page - 1, (r.last_page - 1) * 20 + 1);
        }
        press({key::ctrl_home});
        expect_at(0, 1);
        press({key::ctrl_pgdn});
        expect_at(r.last_page, r.last_highlighted);
        press({key::ctrl_pgup});
        expect_at(0, 1);
    }
}

TEST_F(find_run, go_to_a_packet_number)
{
    start(numbered(45));
    struct row {
        const char* typed;
        int page, packet;
    };
    const row rows[] = {
        {"21", 1, 21},   {"45", 2, 45}, {"3", 0, 3},
        {"40", 1, 40},   {"46", 2, 0},  {"1000", 2, 0},  // past the end: the last page, its last line
        {" 22x", 1, 22}, {"0", 0, 1},
    };
    for (const row& r : rows) {
        scope.term.type(r.typed);
        scope.term.keys({key::enter});
        press({key::alt_g});
        SCOPED_TRACE(r.typed);
        expect_at(r.page, r.packet);
    }
    // A cancelled or empty question goes nowhere.
    scope.term.keys({key::esc});
    press({key::alt_g});
    scope.term.keys({key::enter});
    press({key::alt_g});
    expect_at(0, 1);
    press({key::down, key::down});
    scope.term.type("abc");
    scope.term.keys({key::enter});
    press({key::alt_g});
    expect_at(0, 3);
}

TEST_F(find_run, searches_from_after_the_highlight_wrapping_once_and_then_again_with_f3)
{
    auto ps = numbered(70);
    ps[4].body = "The NEEDLE is here";  // packet 5
    ps[54].body = "a needle too";       // packet 55
    ps[30].h.fromsys = 99;              // packet 31
    start(ps);
    press({key::down, key::down});  // packet 3
    EXPECT_EQ(find("needle"), find_result::found);
    expect_at(0, 5);
    EXPECT_EQ(find("Needle"), find_result::found);
    expect_at(2, 55);
    press({key::ctrl_home});
    // F3 and Alt-N go on from the highlighted line with the last term asked for.
    scope.term.type("NEEDLE");
    scope.term.keys({key::enter});
    press({key::alt_f});
    expect_at(0, 5);
    press({key::alt_n});
    expect_at(2, 55);
    EXPECT_EQ(rs.file.page_starts.size(), 4u) << "the page table holds the pages passed";
    press({key::pgup});
    expect_at(1, 21);
    press({key::f3});
    expect_at(2, 55);
    press({key::f3});
    expect_at(0, 5);  // wrapped round
    // The only match is the highlighted packet: found again after going round once.
    EXPECT_EQ(find("31@99"), find_result::found);
    expect_at(1, 31);
    EXPECT_EQ(find("31@99"), find_result::found);
    expect_at(1, 31);
    EXPECT_EQ(find("@99"), find_result::found);
    expect_at(1, 31);
}

TEST_F(find_run, nothing_found_says_so_and_the_highlight_stays)
{
    start(numbered(45));
    press({key::pgdn, key::down, key::down});
    scope.term.keys({' '});  // closes the error box
    EXPECT_EQ(find("not in any body"), find_result::not_found);
    expect_at(1, 23);
    ASSERT_FALSE(scope.term.shots.empty());
    EXPECT_EQ(scope.term.shots.back().row(15, 33, 42), "Not found.");
    EXPECT_TRUE(scope.term.script.empty());
    // From the End of File line the search starts at the top.
    press({key::ctrl_end});
    EXPECT_EQ(find("type 2/0"), find_result::found);
    expect_at(0, 1);
}

TEST_F(find_run, header_terms_and_bodies_cut_short_by_the_end_of_the_file)
{
    auto ps = numbered(5);
    ps[1].h.main_type = 0xFF02;  // flagged email
    ps[1].h.minor_type = 9;
    ps[4].body = "tail ends in neEdl";
    start(ps);
    EXPECT_EQ(find("type 2/9"), find_result::found);
    expect_at(0, 2);
    // The last body claims more bytes than the file holds: what is there is searched.
    std::string bytes = fixture::bytes(ps);
    bytes += "e";
    auto last = fixture::bytes(ps[4]);
    bytes[bytes.size() - 1 - last.size() + 20] = char(0xFF);  // length: far past the end
    fixture::write_file(path, bytes);
    scope.term.keys({' '});
    EXPECT_EQ(find("needle"), find_result::found);
    expect_at(0, 5);
}

TEST_F(find_run, esc_stops_a_long_search_where_it_was)
{
    start(numbered(5000));
    press({key::down});
    scope.term.typed_meanwhile = {'x', key::esc};
    EXPECT_EQ(find("not there"), find_result::stopped);
    expect_at(0, 2);
    EXPECT_TRUE(scope.term.typed_meanwhile.empty());
    EXPECT_TRUE(scope.term.script.empty()) << "no error box";
}

TEST(find_terms, field_terms_and_unknown)
{
    struct row {
        const char* typed;
        find_term::kind_t kind;
        find_term::field_t field;
        const char* text;
    };
    const row rows[] = {
        {"title Meeting notes", find_term::field, find_term::title, "Meeting notes"},
        {"TITLE   spaced  ", find_term::field, find_term::title, "spaced"},
        {"from Old Timer", find_term::field, find_term::sender, "Old Timer"},
        {"to margaret", find_term::field, find_term::to_name, "margaret"},
        {"Sub GENCHAT", find_term::field, find_term::subtype, "GENCHAT"},
        {"unknown", find_term::unknown, find_term::title, ""},
        {" UNKNOWN ", find_term::unknown, find_term::title, ""},
        // Not field terms: the body.
        {"title", find_term::body, find_term::title, "title"},
        {"to ", find_term::body, find_term::title, "to "},
        {"tomorrow", find_term::body, find_term::title, "tomorrow"},
        {"subtitle x", find_term::body, find_term::title, "subtitle x"},
        {"unknowns", find_term::body, find_term::title, "unknowns"},
        {"unknown node", find_term::body, find_term::title, "unknown node"},
    };
    for (const row& r : rows) {
        const find_term t = parse_term(r.typed);
        EXPECT_EQ(t.kind, r.kind) << "'" << r.typed << "'";
        if (t.kind == find_term::field) {
            EXPECT_EQ(t.field_name, r.field) << r.typed;
        }
        if (t.kind != find_term::unknown) {
            EXPECT_EQ(t.text, r.text) << r.typed;
        }
    }
}

TEST_F(find_run, field_terms_look_in_their_field_of_mail_and_posts_only)
{
    const std::string z(1, '\0');
    const std::string date = "\r\nTue Dec 22 03:14:15 2026\r\n\r\n";
    std::vector<fixture::packet> ps = {
        fixture::email(1, 5, 1, 10, "Meeting notes" + z + "NIGHT OWL #1 @5" + date + "text", 1),  // net info
        fixture::email(2, 5, 1, 10, "Re: Meeting NOTES" + z + "Night Owl #2 @5" + date + "margaret genchat"),
        fixture::email(3, 5, 1, 10, "MARGARET" + z + "Hello" + z + "Pixel #3 @5" + date + "x", 7),
        fixture::email(4, 5, 1, 10, "GENCHAT" + z + "Chat" + z + "Old Timer #4 @5" + date + "x", 26),
        fixture::email(5, 5, 1, 10, std::string(fields_prefix_max, 'x') + "deep title" + z + "S" + date, 2),
        fixture::email(6, 5, 1, 10, "Flagged" + z + "Modem Mike #6 @5" + date, 0xFF02),
        fixture::email(7, 5, 1, 10, "Cut sho", 3),
    };
    start(ps);
    struct row {
        const char* typed;
        int packet;  // 0: not found
    };
    const row rows[] = {
        {"title meeting notes", 2},  // not the net info packet, whose body only looks alike
        {"from night owl", 2},      {"from PIXEL", 3},
        {"to margaret", 3},         {"to pixel", 0},          // the sender, not the addressee
        {"sub genchat", 4},         {"sub margaret", 0},      // a to name is not a subtype
        {"title hello", 3},         {"title deep title", 0},  // past the bytes read
        {"from modem", 6},          {"title cut", 7},         // flagged; cut short by the body's end
        {"title chat", 4},          {"from 2026", 0},         // the date line is not the sender
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        press({key::ctrl_home});
        if (r.packet == 0) {
            scope.term.keys({' '});
            EXPECT_EQ(find(r.typed), find_result::not_found);
            expect_at(0, 1);
        } else {
            EXPECT_EQ(find(r.typed), find_result::found);
            expect_at(0, r.packet);
        }
    }
}

TEST_F(find_run, unknown_finds_a_node_the_node_list_lacks_or_says_there_is_no_list)
{
    std::vector<fixture::packet> ps = fixture::numbered(6);
    for (auto& p : ps) p.h.tosys = 3;
    ps[2].h.tosys = 12;  // packet 3: not listed
    ps[4].h.tosys = 0;   // packet 5: to a list, one of it not listed
    ps[4].list = {3, 5, 4051};
    ps[5].h.tosys = 0;  // packet 6: to a list of listed nodes
    ps[5].list = {5, 3};
    start(ps);
    rs.run.netdir = dir.path();

    // No node list: the box says why, and nothing is searched.
    scope.term.keys({' '});
    EXPECT_EQ(find("unknown"), find_result::not_found);
    EXPECT_NE(scope.term.shots.back().row(15, 0, 79).find(" Not searched: there is no node list (BBSDATA.NET). "),
              std::string::npos)
        << scope.term.shots.back().row(15, 0, 79);

    fixture::write_file(dir / "bbsdata.net", fixture::bbsdata_net({{3, "Hub", 3}, {5, "Leaf", 3}}));
    rs.run.nodes.reset();  // as a new run would read it
    EXPECT_EQ(find("unknown"), find_result::found);
    expect_at(0, 3);
    EXPECT_EQ(find("unknown"), find_result::found);
    expect_at(0, 5);
    EXPECT_EQ(find("unknown"), find_result::found);
    expect_at(0, 3);  // round again: packet 6's list is all listed
}

namespace {

TEST(find_terms, not_and_routable)
{
    struct row {
        const char* typed;
        find_term::kind_t kind;
        bool negated;
        const char* text;  // the body text, for a body term
    };
    const row rows[] = {
        {"routable", find_term::routable, false, ""},
        {" ROUTABLE ", find_term::routable, false, ""},
        {"not routable", find_term::routable, true, ""},
        {"NOT unknown", find_term::unknown, true, ""},
        {"not @777", find_term::system, true, ""},
        {"not not 1@2", find_term::node, false, ""},
        {"not type 2/3", find_term::type_minor, true, ""},
        {"not   title Hello", find_term::field, true, ""},
        {"not text hello world", find_term::body, true, "hello world"},
        {"text type 2", find_term::body, false, "type 2"},
        {"TEXT not sent", find_term::body, false, "not sent"},
        // Not a negation: the body. A body text is turned round only after "text".
        {"not sent", find_term::body, false, "not sent"},
        {"not", find_term::body, false, "not"},
        {"text", find_term::body, false, "text"},
        {"nothing", find_term::body, false, "nothing"},
        {"notroutable", find_term::body, false, "notroutable"},
        {"routable node", find_term::body, false, "routable node"},
    };
    for (const row& r : rows) {
        const find_term t = parse_term(r.typed);
        EXPECT_EQ(t.kind, r.kind) << "'" << r.typed << "'";
        EXPECT_EQ(t.negated, r.negated) << "'" << r.typed << "'";
        if (t.kind == find_term::body) {
            EXPECT_EQ(t.text, r.text) << "'" << r.typed << "'";
        }
    }
    EXPECT_TRUE(needs_node_list(parse_term("not routable")));
    EXPECT_TRUE(needs_node_list(parse_term("unknown")));
    EXPECT_FALSE(needs_node_list(parse_term("@5")));
}

// Which packets of the file (numbered from 1) a term matches, walked as Alt-S and batch
// mode walk it.
std::vector<int> matching(const std::string& path, const std::string& typed, const node_list* nodes)
{
    file f;
    EXPECT_TRUE(f.open(path, O_RDONLY));
    selection::batch found;
    const scan_outcome r = scan_matching(f, parse_term(typed), match_context{board_kind::none, nodes}, found,
                                         [](long, std::int32_t) { return true; });
    EXPECT_EQ(r.error, 0);
    selection sel;
    sel.merge(std::move(found));
    // Packet i starts where the walk put it: map each offset back to its number.
    std::vector<int> out;
    file g;
    EXPECT_TRUE(g.open(path, O_RDONLY));
    header_reader reader(g);
    std::int64_t pos = 0;
    for (int num = 1;; ++num) {
        const walked_header at = read_header_at(reader, pos);
        if (at.got <= 0) break;
        if (sel.contains(pos)) out.push_back(num);
        if (at.got < int(header_size)) break;
        pos += std::int64_t(packet_size(at.h));
    }
    return out;
}

TEST(find_terms, node_terms_read_destination_lists_and_the_node_list_terms_agree_with_them)
{
    fixture::tempdir dir;
    const std::string path = dir / "DEAD.NET";
    std::vector<fixture::packet> ps = fixture::numbered(7);
    auto to = [&](int i, std::uint16_t user, std::uint16_t sys, std::vector<std::uint16_t> list = {}) {
        ps[std::size_t(i - 1)].h.touser = user;
        ps[std::size_t(i - 1)].h.tosys = sys;
        ps[std::size_t(i - 1)].list = std::move(list);
    };
    to(1, 1, 777);
    to(2, 0, 0, {5, 777, 9});  // a post to three nodes, one of them unknown
    to(3, 0, 0, {5, 9});       // 9 is listed without a route
    to(4, 1, 5);               // from 777 below
    ps[3].h.fromsys = 777;
    to(5, 1, 5, {777});  // tosys set: the list is not where it is addressed
    to(6, 3, 9);
    to(7, 2, 10);
    std::string bytes = fixture::bytes(ps);
    bytes += std::string(10, '\0');  // a header cut short: no term's opposite matches it
    fixture::write_file(path, bytes);
    const node_list nodes =
        node_list::decode(fixture::bbsdata_net({{5, "Reached", 5}, {9, "No route", no_route}, {10, "Home", 10}}));

    struct row {
        const char* typed;
        std::vector<int> packets;
    };
    const row rows[] = {
        {"@777", {1, 2, 4}},
        {"1@777", {1}},
        {"0@777", {2}},
        {"@9", {2, 3, 6}},
        {"@5", {2, 3, 4, 5}},
        {"unknown", {1, 2}},
        {"routable", {4, 5, 7}},
        {"not routable", {1, 2, 3, 6}},
        {"not unknown", {3, 4, 5, 6, 7}},
        {"not @777", {3, 5, 6, 7}},
        {"not not @777", {1, 2, 4}},
        {"not text body 3", {1, 2, 4, 5, 6, 7}},
        {"text body 3", {3}},
        {"not type 2", {}},
    };
    for (const row& r : rows) EXPECT_EQ(matching(path, r.typed, &nodes), r.packets) << r.typed;
    // Without a node list nothing is known to be missing from it, nor routable.
    for (const char* typed : {"unknown", "routable", "not unknown", "not routable"})
        EXPECT_EQ(matching(path, typed, nullptr), std::vector<int>{}) << typed;
}

// The field terms against files laid out to put the walk's reads where they matter.
class find_fields : public find_run {
protected:
    struct row {
        const char* typed;
        std::vector<int> packets;
    };

    // Every packet find reaches from the first one, going round once, by number.
    std::vector<int> found_by_find(const std::string& typed)
    {
        press({key::ctrl_home});
        std::vector<int> out;
        for (;;) {
            if (find(typed) != find_result::found) break;
            const int n = rs.view.page_number * 20 + rs.view.highlighted + 1;
            if (std::find(out.begin(), out.end(), n) != out.end()) break;
            out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The numbers --list --match prints, each line's first word.
    std::vector<int> listed(const std::string& typed)
    {
        const testsupport::run_result r = testsupport::run_kapsul({"--list", "--match", typed, path});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<int> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) out.push_back(std::stoi(line));
        return out;
    }

    // Each term finds its packets by find (the page walk), by Alt-S's scan and by
    // --list --match alike.
    void expect_rows(const std::vector<fixture::packet>& ps, const std::vector<row>& rows)
    {
        start(ps);
        for (const row& r : rows) {
            SCOPED_TRACE(r.typed);
            if (r.packets.empty()) scope.term.keys({' '});  // closes "Not found."
            EXPECT_EQ(found_by_find(r.typed), r.packets);
            EXPECT_EQ(matching(path, r.typed, nullptr), r.packets);
            EXPECT_EQ(listed(r.typed), r.packets);
        }
    }

    static std::string fields(const std::string& title, const std::string& sender)
    {
        return title + std::string(1, '\0') + sender + "\r\nSat Jan 02 03:00:00 2027\r\n\r\n";
    }
};

// Packets of 300 KB: the walk reads each header alone with the bytes after it, and reads
// a destination list too long for those bytes on its own.
TEST_F(find_fields, large_packets_are_read_a_header_and_the_body_start_at_a_time)
{
    const std::string text(300000, 'x');
    std::vector<fixture::packet> ps = {
        fixture::email(1, 5, 1, 10, fields("Alpha meeting", "Night Owl #1 @5") + text),
        fixture::email(2, 5, 0, 0,
                       "GENCHAT" + std::string(1, '\0') + fields(std::string(1012, '-') + "beta listed", "S") + text,
                       26),
        fixture::email(3, 5, 1, 10, fields(std::string(fields_prefix_max - 4, '-') + "gamma", "S") + text),
        fixture::email(4, 5, 1, 10, fields("Delta", "Night Owl #4 @5") + text, 15),
        fixture::email(5, 5, 1, 10, fields("Epsilon", "NIGHT OWL #5 @5") + text, 3),
        fixture::email(6, 5, 1, 10, text + fields("Delta", "Night Owl #6 @5")),
        fixture::email(7, 5, 1, 10, fields("Iota", "Zed"), 5),
    };
    // 600 bytes before the body, and the title to its 1024th byte: 8 + 1012 + "beta".
    for (std::uint16_t n = 1; n <= 300; ++n) ps[1].list.push_back(n);
    expect_rows(ps, {
                        {"title alpha", {1}},
                        {"title beta", {2}},  // after the list, to the 1024th byte
                        {"title beta listed", {}},
                        {"sub genchat", {2}},
                        {"title gamm", {3}},  // the first 1024 bytes end here
                        {"title gamma", {}},  // ...so its last letter is never read
                        {"title delta", {}},  // a type without fields; then body text
                        {"from night owl", {1, 5}},
                        {"title iota", {7}},
                        {"from zed", {7}},
                    });
}

// Packets of 600 bytes, read a buffer at a time: one sender runs across the first
// buffer's end, where its body ends too, and every packet on either side of it is still
// looked at.
TEST_F(find_fields, small_packets_are_read_in_buffers_and_a_field_across_one_is_found)
{
    std::vector<fixture::packet> ps;
    std::int64_t at = 0;
    auto add = [&](std::string body, std::uint16_t type = 2) {
        ps.push_back(fixture::email(std::uint16_t(ps.size() + 1), 5, 1, 10, std::move(body), type));
        at += std::int64_t(fixture::bytes(ps.back()).size());
    };
    auto filler = [&](std::size_t size) {
        const std::string start = fields("Filler", "S");
        add(start + std::string(size - header_size - start.size(), '.'));
    };
    // The buffer the first read fills ends between "Pix" and "el".
    const std::string across = "Omega across" + std::string(1, '\0') + "Pixel";
    const auto end = std::int64_t(walk_read_size(parse_term("title x")));
    const std::int64_t body_at = end - std::int64_t(across.size()) + 2;
    while (body_at - std::int64_t(header_size) - at >= 1200) filler(600);
    filler(std::size_t(body_at - std::int64_t(header_size) - at));
    const int omega = int(ps.size()) + 1;
    add(across);
    for (int i = 0; i < 30; ++i) filler(600);
    add(fields("Omega", "Modem Mike"), 15);
    add(fields(std::string(fields_prefix_max, '-') + "Omega", "Late"));

    std::vector<int> fillers;
    for (int n = 1; n <= int(ps.size()); ++n)
        if (ps[std::size_t(n - 1)].body.starts_with("Filler")) fillers.push_back(n);
    ASSERT_GT(fillers.size(), 400u);
    expect_rows(ps, {
                        {"title omega", {omega}},
                        {"from pixel", {omega}},
                        {"title filler", fillers},
                        {"from modem", {}},
                        {"from late", {}},
                    });
}

}  // namespace

namespace {

// The F1 page of terms: every example reads as the kind its row names, and every kind
// parse_term knows has a row.
TEST(find_terms, every_row_of_the_f1_page_reads_as_its_example_says)
{
    const std::vector<std::pair<const char*, find_term::kind_t>> kinds = {
        {"U@S", find_term::node},           {"@S", find_term::system},
        {"type N", find_term::type},        {"type N/M", find_term::type_minor},
        {"title TEXT", find_term::field},   {"from TEXT", find_term::field},
        {"to TEXT", find_term::field},      {"sub TEXT", find_term::field},
        {"unknown", find_term::unknown},    {"routable", find_term::routable},
        {"text TEXT", find_term::body},     {"not TERM", find_term::routable},
        {"anything else", find_term::body},
    };
    std::vector<std::string> rows;
    for (const term_help& t : find_terms()) {
        if (t.typed.empty()) continue;  // the note for them all
        rows.push_back(t.typed);
        const find_term parsed = parse_term(t.example);
        bool known = false;
        for (const auto& [typed, kind] : kinds) {
            if (t.typed != typed) continue;
            known = true;
            EXPECT_EQ(parsed.kind, kind) << t.typed << ": " << t.example;
            EXPECT_EQ(parsed.negated, t.typed == "not TERM") << t.typed;
        }
        EXPECT_TRUE(known) << t.typed;
        EXPECT_LE(t.typed.size() + t.example.size() + t.finds.size(), 70u) << t.typed << ": one line each";
    }
    EXPECT_EQ(rows.size(), kinds.size());
}

TEST_F(find_run, f1_in_the_find_box_shows_the_terms_and_the_box_goes_on)
{
    start(numbered(5));
    // F1, Esc closes the terms, then the term typed and Enter.
    scope.term.keys({key::f1, key::esc, '3', '@', '1', '0', key::enter});
    press({key::alt_f});
    bool shown = false;
    for (const auto& shot : scope.term.shots) shown = shown || shot.row(3, 5, 14) == "Find terms";
    EXPECT_TRUE(shown);
    expect_at(0, 3);
    EXPECT_TRUE(scope.term.script.empty());
}

}  // namespace
