/*
 * Drives the packet list's keys over small files and checks the page, the highlight, the screen
 * and the bytes on disk. Most tests call start() and then press(), which hands keys straight to
 * browse_key, and compare the outcome with expect_state. Keys that a box, a prompt or browse()
 * itself reads come from scope.term, so they must be queued before the call that reads them.
 * scope.term.shots gains a screen for each key read that way, taken while the program waits, so a
 * shot shows the effect of the keys before its own.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/browse.h"
#include "browse_run.h"
#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "ops/keys.h"
#include "packet/pages.h"
#include "screens/pageview.h"
#include "support/screen_text.h"

namespace {

namespace key = console::key;
using testsupport::snapshot;

// Packet i comes from user i, so a slot tells which packet it holds.
std::vector<fixture::packet> numbered(int n, std::size_t body = 5)
{
    // The body is one letter repeated, 'a' moved on by i modulo 26: packet 3 holds d's and packet
    // 22 holds w's, which the extract and view tests look for.
    return fixture::numbered(n, [body](int i) { return std::string(body, char('a' + i % 26)); });
}

// A packet is told by its sender, which numbered() makes equal to its place in the file, so a test
// can say where a page starts without working out offsets.
class browse_test : public browse_run {
protected:
    // The packet in a slot, by its sender; 0 for the End of File line.
    int packet_in(int slot) const { return rs.view.shown.lines[std::size_t(slot)].header.fromuser; }

    // Page, highlight, the slots filled, and the highlight on the screen.
    struct state {
        int page;          // rs.view.page_number
        int slot;          // the highlighted list line
        int first_packet;  // the packet in the first slot, by its sender
        int filled;        // slots in use, the End of File line included
    };
    // Checks the state in rs and the picture together. Slot k is on row 4 + k, and 0x4F at column
    // 3 marks the highlight; testing the other slots for its absence catches a highlight left
    // behind by a move.
    void expect_state(const state& want)
    {
        EXPECT_EQ(rs.view.page_number, want.page);
        EXPECT_EQ(rs.view.highlighted, want.slot);
        EXPECT_EQ(packet_in(0), want.first_packet);
        // last() is an index from 0: one packet and the End of File line fill 2 slots, so last()
        // is 1.
        EXPECT_EQ(rs.view.list.last(), want.filled - 1);
        for (int k = 0; k < page_slots; ++k) {
            std::uint8_t a = testsupport::attr_at(3, 4 + k);
            if (k == want.slot) EXPECT_EQ(a, 0x4F) << "slot " << k;
            else EXPECT_NE(a, 0x4F) << "slot " << k;
        }
    }
};

}  // namespace

TEST_F(browse_test, a_single_packet_and_the_end_of_file_line)
{
    start(numbered(1));
    // Neither key has anywhere to go from the first slot of the first page.
    press({key::up, key::pgup});
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 2});
    press({key::down});
    expect_state({.page = 0, .slot = 1, .first_packet = 1, .filled = 2});
    EXPECT_EQ(packet_in(1), 0) << "slot 1 is the End of File line";
    press({key::down, key::pgdn});
    expect_state({.page = 0, .slot = 1, .first_packet = 1, .filled = 2});
    press({key::home});
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 2});
    press({key::end});
    expect_state({.page = 0, .slot = 1, .first_packet = 1, .filled = 2});
}

// The End of File line gets no page of its own: 20 packets fill the 20 slots, the line is not
// shown, and Down and PgDn stay put.
TEST_F(browse_test, exactly_twenty_packets_have_no_second_page)
{
    start(numbered(20));
    press({key::end});
    expect_state({.page = 0, .slot = 19, .first_packet = 1, .filled = 20});
    press({key::down, key::pgdn});
    expect_state({.page = 0, .slot = 19, .first_packet = 1, .filled = 20});
    EXPECT_EQ(rs.file.page_starts.size(), 1u);
}

// Packet 21 goes alone to page 1, where the End of File line follows it in slot 1. PgUp lands on
// slot 0 of the page before, unlike Up, which lands on its last slot.
TEST_F(browse_test, twenty_one_packets_page_down_to_the_last_and_the_end_of_file_line)
{
    start(numbered(21));
    press({key::pgdn});
    expect_state({.page = 1, .slot = 0, .first_packet = 21, .filled = 2});
    press({key::end});
    expect_state({.page = 1, .slot = 1, .first_packet = 21, .filled = 2});
    press({key::down, key::pgdn});
    expect_state({.page = 1, .slot = 1, .first_packet = 21, .filled = 2});
    press({key::pgup});
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 20});
    press({key::pgup});
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 20});
}

TEST_F(browse_test, down_on_slot_19_turns_the_page_and_up_turns_back)
{
    start(numbered(40));
    press({key::end, key::down});
    expect_state({.page = 1, .slot = 0, .first_packet = 21, .filled = 20});
    // Page 1 starts after twenty packets, so this 0 is the start of page 0: the entry for page 1
    // holds the offset of the page to go back to.
    EXPECT_EQ(rs.file.page_starts.at(1), 0);
    press({key::up});
    expect_state({.page = 0, .slot = 19, .first_packet = 1, .filled = 20});
    EXPECT_EQ(packet_in(19), 20);
    // Up on slot 0 of page 0 does nothing.
    press({key::home, key::up});
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 20});
}

TEST_F(browse_test, forty_packets_end_with_a_full_second_page)
{
    start(numbered(40));
    press({key::pgdn, key::end});
    expect_state({.page = 1, .slot = 19, .first_packet = 21, .filled = 20});
    press({key::down, key::pgdn});
    expect_state({.page = 1, .slot = 19, .first_packet = 21, .filled = 20});
}

// 45 packets make pages of 20, 20 and 5, the last with the End of File line as its sixth slot.
// PgDn and PgUp do not carry the highlight's slot over to the new page.
TEST_F(browse_test, page_down_from_slot_11_lands_on_slot_0_and_page_up_too)
{
    start(numbered(45));
    for (int i = 0; i < 11; ++i) press({key::down});
    expect_state({.page = 0, .slot = 11, .first_packet = 1, .filled = 20});
    press({key::pgdn});
    expect_state({.page = 1, .slot = 0, .first_packet = 21, .filled = 20});
    press({key::down, key::down, key::pgdn});
    expect_state({.page = 2, .slot = 0, .first_packet = 41, .filled = 6});
    press({key::end});
    expect_state({.page = 2, .slot = 5, .first_packet = 41, .filled = 6});
    press({key::down});
    expect_state({.page = 2, .slot = 5, .first_packet = 41, .filled = 6});
    press({key::down, key::down, key::pgup});
    expect_state({.page = 1, .slot = 0, .first_packet = 21, .filled = 20});
    // Home and End stay on the page.
    press({key::end, key::home});
    expect_state({.page = 1, .slot = 0, .first_packet = 21, .filled = 20});
}

TEST_F(browse_test, the_page_table_grows_so_no_page_is_out_of_reach)
{
    // 1002 pages of header-only packets: more than a table of 1000 entries would serve.
    const int pages = 1002;
    std::vector<fixture::packet> ps;
    // 20040 packets of 24 bytes, a header and no body, so a page takes 480 bytes and page 1001
    // starts at 480480. The senders run from 1 to 20040; the modulo would keep larger counts
    // within 16 bits.
    for (int i = 0; i < pages * 20; ++i) ps.push_back(fixture::email(std::uint16_t(i % 60000 + 1), 10, 1, 20, ""));
    start(ps);
    for (int p = 1; p < pages; ++p) press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, pages - 1);
    EXPECT_EQ(rs.view.shown.offset, std::int64_t(pages - 1) * 20 * 24);
    // 20040 is a multiple of 20, so the last page is full and shows no End of File line.
    EXPECT_EQ(rs.view.list.last(), 19);
    EXPECT_EQ(rs.file.page_starts.size(), std::size_t(pages));
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, pages - 1) << "the last page ends at the end of the file";
    // Walks back with Up, which turns the page from slot 0 and lands on slot 19; Home then takes
    // the highlight to slot 0, ready for the next turn. The ASSERTs stop at the first wrong page
    // instead of reporting a thousand.
    for (int p = pages - 1; p > 0; --p) {
        press({key::up});
        ASSERT_EQ(rs.view.page_number, p - 1);
        ASSERT_EQ(rs.view.shown.offset, std::int64_t(p - 1) * 20 * 24);
        ASSERT_EQ(rs.view.highlighted, 19);
        press({key::home});
    }
    expect_state({.page = 0, .slot = 0, .first_packet = 1, .filled = 20});
}

TEST_F(browse_test, forward_test_uses_the_length_of_the_file_now)
{
    start(numbered(20));
    press({key::pgdn});
    EXPECT_EQ(rs.view.page_number, 0);
    // A packet added meanwhile (from the shell, say) makes the next page reachable.
    {
        // Written through a second handle while rs keeps its own open, as another program would do
        // it; a file length remembered from start() would miss the new packet.
        file f;
        ASSERT_TRUE(f.open(path, O_WRONLY | O_APPEND));
        std::string more = fixture::bytes(fixture::email(99, 10, 1, 20, "late"));
        ASSERT_EQ(f.write(more.data(), more.size()), std::int64_t(more.size()));
    }
    press({key::pgdn});
    expect_state({.page = 1, .slot = 0, .first_packet = 99, .filled = 2});
}

TEST_F(browse_test, a_packet_claiming_more_than_the_file_holds_has_no_next_page)
{
    auto ps = numbered(3);
    // The header claims 1000000 bytes of body, so the place where a fourth packet would start lies
    // far beyond the end of the file.
    ps[2].h.length = 1000000;
    ps[2].keep_lengths = true;
    ps[2].h.list_len = 0;
    start(ps);
    // The read past the end finds nothing: the End of File line follows in slot 3.
    EXPECT_EQ(rs.view.list.last(), 3);
    press({key::end, key::down, key::pgdn});
    expect_state({.page = 0, .slot = 3, .first_packet = 1, .filled = 4});
}

TEST_F(browse_test, the_highlight_moves_to_the_last_filled_slot_when_the_page_shrank)
{
    start(numbered(40));
    press({key::pgdn});
    // The file cut short meanwhile: page 0 now holds 10 packets and the End of File line.
    ASSERT_EQ(::truncate(path.c_str(), off_t(fixture::bytes(numbered(10)).size())), 0);
    // Up from slot 0 of page 1 would land on slot 19, but the page read again fills slots 0 to 10,
    // so the highlight stops at 10. The cut falls between packets because numbered(10) gives the
    // same bytes as the start of numbered(40).
    press({key::up});
    expect_state({.page = 0, .slot = 10, .first_packet = 1, .filled = 11});
}

TEST_F(browse_test, unknown_keys_change_nothing)
{
    start(numbered(25));
    press({key::down, key::down});
    const auto before = console::screen().cells;
    press({'x', 'Z', key::tab, key::esc, key::f2, key::ins, key::left, key::right, key::f12, console::ext_key(0x99)});
    expect_state({.page = 0, .slot = 2, .first_packet = 1, .filled = 20});
    EXPECT_EQ(console::screen().cells, before);
    EXPECT_FALSE(rs.run.done);
}

TEST_F(browse_test, q_and_ctrl_break_end_the_run)
{
    start(numbered(2));
    for (int k : {int('q'), int('Q'), key::ctrl_break}) {
        // The flag stays set once a key has ended the run, so it is cleared to make each key prove
        // itself.
        rs.run.done = false;
        press({k});
        EXPECT_TRUE(rs.run.done) << k;
    }
}

TEST_F(browse_test, the_loop_shows_the_page_number_before_each_key)
{
    start(numbered(45));
    // Four keys give four shots, the first taken before any key has acted: pages 1, 2, 3 and back
    // to 2. The screen counts pages from 1, page_number from 0.
    scope.term.keys({key::pgdn, key::pgdn, key::pgup, 'q'});
    browse(rs);
    auto& shots = scope.term.shots;
    ASSERT_EQ(shots.size(), 4u);
    const char* expected[] = {"1  ", "2  ", "3  ", "2  "};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shots[i].row(3, 3, 5), expected[i]) << i;
        EXPECT_EQ(shots[i].attr(3, 3), 0x70);
        EXPECT_EQ(shots[i].curx, 6);
        EXPECT_EQ(shots[i].cury, 3);
    }
    EXPECT_TRUE(rs.run.done);
}

TEST_F(browse_test, page_numbers_beyond_two_digits_push_the_blank_along)
{
    std::vector<fixture::packet> ps;
    // 2001 packets make 100 full pages and one more, page_number 100, shown as 101. Its three
    // digits fill columns 3 to 5, so the blank after them moves to column 6.
    for (int i = 0; i < 100 * 20 + 1; ++i) ps.push_back(fixture::email(1, 10, 1, 20, ""));
    start(ps);
    for (int p = 0; p < 100; ++p) press({key::pgdn});
    scope.term.keys({'q'});
    browse(rs);
    EXPECT_EQ(scope.term.shots.back().row(3, 3, 6), "101 ");
}

TEST_F(browse_test, help_box_shows_every_key_in_pages)
{
    start(numbered(45));
    press({key::down, key::down, key::down});
    const auto before = console::screen().cells;
    // PgDn to page 2, PgUp back, PgDn to pages 2, 3 and the find terms' page 4, then PgDn
    // on the last page closes it.
    scope.term.keys({key::pgdn, key::pgup, key::pgdn, key::pgdn, key::pgdn, key::pgdn});
    press({key::f1});
    ASSERT_EQ(scope.term.shots.size(), 6u);
    const snapshot& first = scope.term.shots[0];
    // In code page 437, 0xDA is the upper left corner of a box and 0xD9 the lower right, so this
    // one spans columns 3 to 78 and rows 2 to 23.
    EXPECT_EQ(first.ch(3, 2), 0xDA);
    EXPECT_EQ(first.ch(78, 23), 0xD9);
    EXPECT_EQ(first.row(3, 5, 27), "Keys in the packet list");
    EXPECT_EQ(first.row(5, 5, 56), "Up                    previous packet (across pages)");
    EXPECT_EQ(first.attr(5, 5), 0x70);
    EXPECT_EQ(first.row(22, 5, 46), "Page 1 of 4   PgDn: next page   Esc: close");
    EXPECT_EQ(scope.term.shots[1].row(22, 5, 46), "Page 2 of 4   PgDn: next page   PgUp: back");
    EXPECT_EQ(scope.term.shots[2].row(5, 5, 56), first.row(5, 5, 56));
    EXPECT_EQ(scope.term.shots[4].row(22, 5, 46), "Page 3 of 4   PgDn: next page   PgUp: back");
    // The last page: the find terms, each with an example.
    const snapshot& terms = scope.term.shots[5];
    EXPECT_EQ(terms.row(3, 5, 63), "Find terms (Alt-F, Alt-S, batch mode), with an example each");
    EXPECT_EQ(terms.row(5, 5, 64), "U@S            5@777           from or to user U at system S");
    EXPECT_EQ(terms.row(22, 5, 51), "Page 4 of 4   PgUp: back   any other key closes");
    // Every key's name starts a line of one of the pages.
    std::string shown = "\n";
    // Shots 0, 3 and 4 are pages 1, 2 and 3. Shots 1 and 2 are the step to page 2 and back, and
    // page 4 lists find terms instead of keys.
    for (const snapshot* page : {&scope.term.shots[0], &scope.term.shots[3], &scope.term.shots[4]})
        for (int y = 5; y <= 20; ++y) shown += page->row(y, 5, 76) + "\n";
    for (const key_binding& k : list_keys()) {
        std::string name = k.name;
        // Padded to the 22 columns of the name field and searched with a line break before it, a
        // name matches as a whole: Up is not found inside PgUp or at the front of a longer name.
        name.resize(22, ' ');
        EXPECT_NE(shown.find("\n" + name), std::string::npos) << k.name;
    }
    // The PgDn that closed it did nothing else.
    EXPECT_EQ(console::screen().cells, before);
    expect_state({.page = 0, .slot = 3, .first_packet = 1, .filled = 20});
    EXPECT_TRUE(scope.term.script.empty());

    // Esc and Q close it on any page.
    for (int close : {int(key::esc), int('q'), int('Q')}) {
        // Cleared so that the count below belongs to this round: a single shot means the first key
        // closed the box.
        scope.term.shots.clear();
        scope.term.keys({close});
        press({key::f1});
        EXPECT_EQ(scope.term.shots.size(), 1u);
        EXPECT_EQ(console::screen().cells, before);
        expect_state({.page = 0, .slot = 3, .first_packet = 1, .filled = 20});
    }
}

// Puts a real script in the place of the user's shell. script() writes it, the test points COMSPEC
// or SHELL at it, and run_f10() drives browse() so that F10 is read by the running loop. What the
// script was given is read back from the file named by out.
class shell_escape_test : public browse_test {
protected:
    // A small program that records its name and the PROMPT it was given.
    std::string script(const std::string& name, int status)
    {
        std::string p = dir / name;
        // $0 is the path the script was started by, and $PROMPT comes from its environment. printf
        // adds no line break here, so the file can be compared exactly.
        fixture::write_file(p, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$PROMPT\" > '" + out + "'\nexit " +
                                   std::to_string(status) + "\n");
        ::chmod(p.c_str(), 0755);
        return p;
    }
    // Presses F10 in the running loop, then q; returns the screens before and after.
    void run_f10(std::initializer_list<int> extra = {})
    {
        // The first three keys lead to page 1, slot 2. Shot 3 is the screen as F10 was read and
        // shot 4 the first one after it: the list waiting for q, or an error box, for which extra
        // brings the key that closes it.
        scope.term.keys({key::pgdn, key::down, key::down, key::f10});
        scope.term.keys(extra);
        scope.term.keys({'q'});
        browse(rs);
    }
    std::string out = dir / "seen.txt";
};

TEST_F(shell_escape_test, runs_comspec_with_prompt_and_returns_to_the_same_page_and_highlight)
{
    start(numbered(45));
    std::string prog = script("command.sh", 0);
    fixture::env_scope comspec("COMSPEC", prog.c_str());
    run_f10();
    EXPECT_EQ(fixture::read_whole(out), prog + "|Type EXIT to return to KAPSUL$_$p$g ");
    auto& shots = scope.term.shots;
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(shots[4].cells, shots[3].cells) << "the main screen and list painted again as they were";
    expect_state({.page = 1, .slot = 2, .first_packet = 21, .filled = 20});
    EXPECT_EQ(scope.term.beeps, 0);
}

TEST_F(shell_escape_test, a_shell_ending_with_a_non_zero_status_is_not_an_error)
{
    start(numbered(45));
    const std::string prog = script("command.sh", 3);
    fixture::env_scope comspec("COMSPEC", prog.c_str());
    run_f10();
    // An error box would have waited for a key of its own; five shots, the last equal to the one
    // before F10, show that there was none.
    ASSERT_EQ(scope.term.shots.size(), 5u);
    EXPECT_EQ(scope.term.shots[4].cells, scope.term.shots[3].cells);
}

TEST_F(shell_escape_test, without_comspec_the_users_shell_runs)
{
    start(numbered(45));
    // A null value unsets COMSPEC for the test, which leaves SHELL to name the program.
    fixture::env_scope comspec("COMSPEC", nullptr);
    std::string prog = script("usershell.sh", 0);
    fixture::env_scope shell("SHELL", prog.c_str());
    run_f10();
    EXPECT_EQ(fixture::read_whole(out), prog + "|Type EXIT to return to KAPSUL$_$p$g ");
}

TEST_F(shell_escape_test, a_shell_that_cannot_start_is_reported_with_its_error_number)
{
    start(numbered(45));
    const std::string missing = dir / "no-such-shell";
    fixture::env_scope comspec("COMSPEC", missing.c_str());
    // The x closes the error box, which makes six shots where the other runs have five: shot 4 is
    // the box and shot 5 the list after it.
    run_f10({'x'});
    auto& shots = scope.term.shots;
    ASSERT_EQ(shots.size(), 6u);
    const snapshot& err = shots[4];
    EXPECT_EQ(err.row(15, 21, 54), "Error ENOENT (No such file or dir)");
    EXPECT_EQ(err.row(17, 22, 34), "[Press a key]");
    // Under the box: the page, drawn again over the screen cleared for the shell.
    EXPECT_EQ(err.row(5, 1, 80), shots[3].row(5, 1, 80));
    EXPECT_EQ(err.at(2, 2), shots[3].at(2, 2));
    EXPECT_EQ(shots[5].cells, shots[3].cells);
    expect_state({.page = 1, .slot = 2, .first_packet = 21, .filled = 20});
}

TEST_F(browse_test, a_saved_header_edit_rereads_the_page_and_keeps_the_highlight)
{
    start(numbered(25));
    press({key::down, key::down, key::down});
    // First stop is the addressee: 77, Enter to leave the field, Esc to save.
    scope.term.keys({'7', '7', key::enter, key::esc});
    press({key::alt_e});
    expect_state({.page = 0, .slot = 3, .first_packet = 1, .filled = 20});
    EXPECT_EQ(rs.view.shown.lines[3].header.touser, 77);
    std::string bytes = fixture::read_whole(path);
    // The first three packets take as many bytes as a file of three, so that size is where packet
    // 4 starts. touser stands at offset 2 with its low byte first, and 77 fits in that byte.
    auto start4 = fixture::bytes(numbered(3)).size();
    EXPECT_EQ(std::uint8_t(bytes[start4 + 2]), 77) << "touser of packet 4 in the file";
}

// The marker typed into the main type is stored, but only Del counts a deletion, so it
// alone starts no compaction at the end.
TEST_F(browse_test, the_deleted_marker_typed_in_alt_e_counts_no_deletion)
{
    start(numbered(25));
    press({key::down});
    // Third stop is the main type.
    scope.term.keys({key::tab, key::tab, '5', '7', '0', '0', '5', key::esc});
    press({key::alt_e});
    EXPECT_EQ(rs.view.shown.lines[1].header.main_type, 0xDEAD);
    EXPECT_EQ(rs.file.confirmed_deletions, 0);
}

TEST_F(browse_test, an_aborted_header_edit_leaves_the_page_alone)
{
    start(numbered(25));
    press({key::pgdn, key::down});
    const auto before = console::screen().cells;
    const std::string bytes = fixture::read_whole(path);
    // The 5 is typed and the field left before Ctrl-A, so there is a change to throw away. Page,
    // screen and file are then compared with how they stood.
    scope.term.keys({'5', key::enter, key::ctrl_a});
    press({key::alt_e});
    expect_state({.page = 1, .slot = 1, .first_packet = 21, .filled = 6});
    EXPECT_EQ(rs.view.shown.lines[1].header.touser, 1);
    EXPECT_EQ(console::screen().cells, before);
    EXPECT_EQ(fixture::read_whole(path), bytes);
}

TEST_F(browse_test, del_marks_the_highlighted_packet_after_asking)
{
    start(numbered(25));
    press({key::pgdn, key::down, key::down});
    // Queued before the press, because Del asks its question inside browse_key and reads the
    // answer from the terminal, not from the keys given to press().
    scope.term.keys({'y'});
    press({key::del});
    expect_state({.page = 1, .slot = 2, .first_packet = 21, .filled = 6});
    EXPECT_EQ(rs.view.shown.lines[2].header.main_type, 0xDEAD);
    EXPECT_EQ(rs.file.confirmed_deletions, 1);
}

// What a key has to say stands over the screen as the key left it: Del on a packet another
// program changed reads the page again, and the box saying so is shown over that page,
// not over the one the key was pressed on.
TEST_F(browse_test, a_report_box_stands_over_the_page_as_the_key_left_it)
{
    std::vector<fixture::packet> ps = numbered(3);
    start(ps);
    press({key::down});
    // Packet 2 gets another sender but keeps its length, so the file differs from the page in
    // memory while the packets still start where they did.
    ps[1].h.fromuser = 77;
    fixture::write_packets(path, ps);
    scope.term.shots.clear();
    // The y answers the question and the blank closes the box. Both are needed: the change in the
    // file comes to light after the deletion has been confirmed.
    scope.term.keys({'y', ' '});
    press({key::del});
    ASSERT_EQ(scope.term.shots.size(), 2u) << "the question, then the box";
    const snapshot& box = scope.term.shots[1];
    EXPECT_NE(box.row(15, 1, 80).find("The packet file has changed."), std::string::npos) << box.row(15, 1, 80);
    EXPECT_NE(box.row(5, 1, 80).find("   77@"), std::string::npos) << "the page as read again: " << box.row(5, 1, 80);
    EXPECT_EQ(box.attr(3, 5), 0x4F) << "the highlight stays on it";
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps)) << "nothing marked";
}

TEST_F(browse_test, enter_views_the_highlighted_packet_and_repaints_the_same_page)
{
    start(numbered(25, 30));
    press({key::pgdn, key::down});
    const auto before = console::screen().cells;
    scope.term.keys({' '});
    press({key::enter});
    // Packet 22's body, 30 times the letter w, was on the screen while the viewer waited.
    const snapshot& viewing = scope.term.shots.at(0);
    // The rows are searched from the top because the test does not fix where on the screen the
    // viewer puts the body.
    bool body_shown = false;
    for (int y = 1; y <= 25 && !body_shown; ++y)
        body_shown = viewing.row(y, 1, 80).find(std::string(30, 'w')) != std::string::npos;
    EXPECT_TRUE(body_shown);
    EXPECT_EQ(console::screen().cells, before);
    expect_state({.page = 1, .slot = 1, .first_packet = 21, .filled = 6});
}

TEST_F(browse_test, alt_x_extracts_the_highlighted_body_to_the_file_named)
{
    start(numbered(25));
    press({key::down, key::down});
    const auto before = console::screen().cells;
    const std::string target = dir / "OUT.TXT";
    scope.term.type(target);
    scope.term.keys({key::enter});
    press({key::alt_x});
    // Slot 2 is packet 3, whose body is five d's; exact equality shows that no header bytes and
    // nothing of the next packet went along.
    EXPECT_EQ(fixture::read_whole(target), "ddddd");
    EXPECT_EQ(console::screen().cells, before);
    expect_state({.page = 0, .slot = 2, .first_packet = 1, .filled = 20});
}

TEST_F(browse_test, alt_x_with_an_empty_answer_extracts_nothing)
{
    start(numbered(3));
    // Enter alone is an empty answer, and Esc drops a name already typed. The rounds read 1 and 4
    // keys and the shots are not cleared in between, hence the 5 counted below.
    for (std::initializer_list<int> answer : {std::initializer_list<int>{key::enter}, {'O', 'U', 'T', key::esc}}) {
        scope.term.keys(answer);
        press({key::alt_x});
        EXPECT_TRUE(scope.term.script.empty());
    }
    EXPECT_EQ(scope.term.shots.size(), 5u) << "only the question box read keys";
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT"));
}
