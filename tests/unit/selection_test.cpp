// The selection: the set itself, the keys that fill it and show it, and what acts on it,
// each with the bytes on disk checked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <algorithm>

#include "browse_run.h"
#include "console/keys.h"
#include "console/screen.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "ops/packetkeys.h"
#include "ops/selectactions.h"
#include "packet/selection.h"
#include "run/rundeletions.h"
#include "run/runsends.h"
#include "run/startwalk.h"
#include "screens/pagenote.h"
#include "screens/pageview.h"
#include "support/screen_text.h"

namespace {

namespace key = console::key;

// Only fromuser and main_type are set, so two headers made here differ by user alone. The tests
// rely on that to tell one header from another at the same offset.
net_header_rec header_from(std::uint16_t user)
{
    net_header_rec h;
    h.fromuser = user;
    h.main_type = 2;
    return h;
}

// Reads the offsets in index order and does not sort them, so comparing the result with a literal
// list checks the order and the absence of doubles as well as the contents.
std::vector<std::int64_t> offsets_of(const selection& s)
{
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(s.offset(i));
    return out;
}

// Runs one selection through all the steps, each starting from what the last one left, so a new
// step put in the middle changes what the later ones must expect. After each step the whole list
// is compared, then contains() is asked for each offset in it.
TEST(selection, stays_sorted_and_free_of_doubles_whatever_the_order_of_the_steps)
{
    struct step {
        char op;  // t toggle, a add, r remove, R remove several, d drop from, m merge of 100..104 step 2
        std::int64_t at;
        std::vector<std::int64_t> after;
    };
    // Adding 30 twice leaves one 30, and removing 99, which is not held, does nothing. Dropping
    // from 102 takes 102 itself and all above it: {10, 50, 100, 102, 104} becomes {10, 50, 100}.
    // The second merge brings back the same three offsets and must not double them.
    const std::vector<step> steps = {
        {'t', 50, {50}},
        {'t', 10, {10, 50}},
        {'a', 30, {10, 30, 50}},
        {'a', 30, {10, 30, 50}},
        {'t', 30, {10, 50}},
        {'r', 99, {10, 50}},
        {'m', 0, {10, 50, 100, 102, 104}},
        {'m', 0, {10, 50, 100, 102, 104}},
        {'d', 102, {10, 50, 100}},
        {'d', 1000, {10, 50, 100}},
        {'r', 10, {50, 100}},
        {'m', 0, {50, 100, 102, 104}},
        {'R', 0, {50, 104}},
    };
    selection s;
    for (const step& st : steps) {
        const net_header_rec h = header_from(1);
        switch (st.op) {
        case 't': s.toggle(st.at, h); break;
        case 'a': s.add(st.at, h); break;
        case 'r': s.remove(st.at); break;
        // The list mixes offsets held with ones that are not: against {50, 100, 102, 104} only 100
        // and 102 go, while 1, 101 and 200 must be passed over.
        case 'R': s.remove_sorted({1, 100, 101, 102, 200}); break;
        case 'd': s.drop_from(st.at); break;
        case 'm': {
            selection::batch b;
            for (std::int64_t o = 100; o <= 104; o += 2) b.add(o, h);
            s.merge(std::move(b));
            break;
        }
        }
        EXPECT_EQ(offsets_of(s), st.after) << st.op << " " << st.at;
        for (std::int64_t o : st.after) EXPECT_TRUE(s.contains(o));
    }
    s.clear();
    EXPECT_TRUE(s.empty());
    // Being empty is not enough: clear() must also bring the count of bytes held down to 0.
    EXPECT_EQ(s.bytes_held(), 0u);
}

TEST(selection, a_merge_counts_only_the_new_packets_and_keeps_the_header_seen_last)
{
    selection s;
    s.add(24, header_from(1));
    selection::batch b;
    b.add(0, header_from(7));
    b.add(24, header_from(8));
    // Offset 24 is already held, so only offset 0 counts as new and the result is 1 although the
    // batch has two packets.
    EXPECT_EQ(s.merge(std::move(b)), 1u);
    // Index 1 is offset 24, after 0 in sorted order. Its print must come from user 8, the batch's
    // header, and no longer from user 1.
    EXPECT_EQ(s.print(1), header_print(header_from(8)));
    // Guards the check above: if the print ignored the user, it would pass whichever header was
    // kept.
    EXPECT_NE(header_print(header_from(7)), header_print(header_from(8)));
}

// The browse loop with keys, on a file of 45 packets of 29 bytes each.
class selection_keys : public browse_run {
protected:
    // A 24-byte header and the 5-byte body "abcde". Packet i, counted from 1, therefore starts at
    // (i - 1) * 29; packet 33 is at 928. The offsets in these tests hold only while the body stays
    // 5 bytes long.
    static constexpr std::int64_t size = 24 + 5;  // each packet of numbered(n)
    std::vector<fixture::packet> ps = fixture::numbered(45, [](int) { return std::string("abcde"); });

    void SetUp() override { start(ps); }

    // Every screen shown since the test began, searched for a text.
    bool was_shown(const std::string& text) const
    {
        for (const auto& shot : scope.term.shots)
            for (int y = 1; y <= 25; ++y)
                if (shot.row(y, 1, 80).find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<bool> selected_on_page() const
    {
        std::vector<bool> m;
        for (int k = 0; k < page_slots; ++k) m.push_back(rs.view.list.selected[std::size_t(k)]);
        return m;
    }
    std::string packet_bytes(int i) const { return fixture::bytes(ps[std::size_t(i - 1)]); }
    std::string marked_bytes(int i) const
    {
        fixture::packet p = ps[std::size_t(i - 1)];
        p.h = with_deleted_mark(p.h, board_kind::none);
        return fixture::bytes(p);
    }
    // The file as expected with the packets numbered in marked given the mark.
    std::string file_with_marks(const std::vector<int>& marked) const
    {
        std::string out;
        for (int i = 1; i <= int(ps.size()); ++i)
            out += std::find(marked.begin(), marked.end(), i) != marked.end() ? marked_bytes(i) : packet_bytes(i);
        return out;
    }
};

TEST_F(selection_keys, space_selects_and_the_selection_follows_the_packet_across_pages_and_growth)
{
    press({key::down, key::space, key::down, key::down, key::space});
    std::vector<bool> want(page_slots, false);
    want[1] = want[3] = true;
    EXPECT_EQ(selected_on_page(), want);
    EXPECT_EQ(rs.file.selected.size(), 2u);
    // On the screen: the mark before the line, in colour and as a glyph.
    EXPECT_EQ(console::cell_char(console::screen().cells[std::size_t(5 - 1) * 80 + (2 - 1)]), 0x10);
    EXPECT_EQ(testsupport::attr_at(3, 4 + 1), 0x1E);
    press({key::pgdn});
    EXPECT_EQ(selected_on_page(), std::vector<bool>(page_slots, false));
    press({key::space});  // packet 21
    press({key::pgup});
    EXPECT_EQ(selected_on_page(), want);
    // The file grows: the page read again keeps the marks on the same packets.
    fixture::board_append(path, fixture::bytes(fixture::email(99, 1, 2, 3, "new")));
    reread_keeping(rs, 0);
    EXPECT_EQ(selected_on_page(), want);
    // Cut short before packet 21: its mark goes; the two before stay.
    ASSERT_EQ(::truncate(path.c_str(), 20 * size), 0);
    reread_keeping(rs, 0);
    EXPECT_EQ(rs.file.selected.size(), 2u);
    // Space again unselects.
    press({key::home, key::down, key::space});
    EXPECT_FALSE(rs.view.list.selected[1]);
    EXPECT_EQ(rs.file.selected.size(), 1u);
}

TEST_F(selection_keys, alt_s_selects_every_match_in_the_file_and_alt_u_unselects_all)
{
    // Packets 3, 13, 23, 33 and 43 come from users ending in 3 ... by the term "@10" all do;
    // "3@10" only packet 3.
    // F1 in the box shows the find terms; Esc goes back to it.
    scope.term.keys({key::f1, key::esc});
    scope.term.type("@10\r");
    press({key::alt_s});
    EXPECT_TRUE(was_shown("Find terms (Alt-F, Alt-S, batch mode)"));
    EXPECT_EQ(rs.file.selected.size(), 45u);
    // The count is said on the page row: no box waits for a key.
    EXPECT_TRUE(scope.term.script.empty());
    EXPECT_EQ(page_note(rs), "45 matched, 45 selected");
    press({key::alt_u});
    EXPECT_TRUE(rs.file.selected.empty());
    EXPECT_EQ(selected_on_page(), std::vector<bool>(page_slots, false));
    press({key::space});
    scope.term.type("33@10\r");
    press({key::alt_s});
    ASSERT_EQ(rs.file.selected.size(), 2u);
    EXPECT_EQ(rs.file.selected.offset(1), 32 * size);
    EXPECT_EQ(page_note(rs), "1 matched, 2 selected");
}

TEST_F(selection_keys, alt_a_selects_every_packet_and_alt_v_turns_the_selection_round)
{
    press({key::down, key::space});  // packet 2
    press({key::alt_a});
    EXPECT_EQ(rs.file.selected.size(), 45u);
    EXPECT_EQ(selected_on_page(), std::vector<bool>(page_slots, true));
    // Every packet but 2 and 40, turned round: only those two.
    press({key::space});
    rs.file.selected.remove(39 * size);
    press({key::alt_v});
    ASSERT_EQ(rs.file.selected.size(), 2u);
    EXPECT_EQ(rs.file.selected.offset(0), 1 * size);
    EXPECT_EQ(rs.file.selected.offset(1), 39 * size);
    std::vector<bool> want(page_slots, false);
    want[1] = true;
    EXPECT_EQ(selected_on_page(), want) << "the page is drawn again";
    // A packet selected that the file no longer holds goes with the turn.
    rs.file.selected.add(45 * size + 7, ps[0].h);
    press({key::alt_v});
    EXPECT_EQ(rs.file.selected.size(), 43u);
    EXPECT_FALSE(rs.file.selected.contains(45 * size + 7));
    EXPECT_FALSE(rs.file.selected.contains(1 * size));
    EXPECT_TRUE(rs.file.selected.contains(0));
}

TEST_F(selection_keys, del_marks_the_selection_under_one_question_and_leaves_out_what_changed)
{
    press({key::space, key::down, key::space, key::down, key::space, key::down, key::space});  // 1-4
    // Packet 2 is already marked; packet 3 is changed by another program meanwhile.
    press({key::home, key::down});
    scope.term.type("y");
    EXPECT_TRUE(delete_key(rs).boxes.empty());
    rs.file.selected.add(1 * size, rs.view.shown.lines[1].header);  // selected again as it now is: marked
    fixture::packet changed = ps[2];
    changed.h.touser = 77;
    changed.h.length = 5;
    {
        file f;
        ASSERT_TRUE(f.open(path, O_RDWR));
        const header_bytes raw = encode_header(changed.h);
        ASSERT_EQ(f.seek(2 * size), 2 * size);
        ASSERT_EQ(f.write(raw.data(), raw.size()), 24);
    }
    const int deleted_before = rs.file.confirmed_deletions;
    scope.term.type("y ");
    press({key::del});
    EXPECT_TRUE(was_shown("Delete 4 selected packets?"));
    EXPECT_TRUE(was_shown("Deleted 2 packets; 2 left out: 1 changed, 1 already deleted"));
    std::string want = file_with_marks({1, 2, 4});
    want.replace(std::size_t(2 * size), std::size_t(size), fixture::bytes(changed));
    EXPECT_EQ(fixture::read_whole(path), want);
    EXPECT_EQ(rs.file.confirmed_deletions, deleted_before + 2);
    // What was done leaves the selection, and so does what was deleted already: only the
    // packet left out because it changed stays selected.
    EXPECT_EQ(offsets_of(rs.file.selected), (std::vector<std::int64_t>{2 * size}));
    // Ins takes one of the new marks back.
    press({key::home});
    press({key::ins});
    EXPECT_EQ(fixture::read_whole(path).substr(0, std::size_t(size)), packet_bytes(1));
}

// Del on packet 5 alone, then on a selection of 2, 7 and 9: this run's deletions hold
// all four (the selection's merged in with the one before), F5 keeps them (its walk counts
// none as an old mark), and Ins puts back each packet's bytes as they were.
TEST_F(selection_keys, ins_takes_back_each_mark_of_del_on_a_selection_before_and_after_f5)
{
    press({key::home, key::down, key::down, key::down, key::down});
    scope.term.type("y");
    press({key::del});
    press({key::home, key::down, key::space});                                   // 2
    press({key::down, key::down, key::down, key::down, key::down, key::space});  // 7
    press({key::down, key::down, key::space});                                   // 9
    const int deleted_before = rs.file.confirmed_deletions;
    scope.term.type("y ");
    press({key::del});
    EXPECT_TRUE(was_shown("Deleted 3 packets"));
    EXPECT_EQ(fixture::read_whole(path), file_with_marks({2, 5, 7, 9}));
    EXPECT_EQ(rs.file.run_deletions.size(), 4u);
    EXPECT_EQ(rs.file.confirmed_deletions, deleted_before + 3);

    press({key::f5});
    ASSERT_TRUE(walk_headers_on(rs.file, std::chrono::seconds(10)));
    EXPECT_EQ(rs.file.marked_before, 0) << "this run's marks are not old ones";
    EXPECT_EQ(rs.file.run_deletions.size(), 4u);

    press({key::home, key::down, key::down, key::down, key::down, key::ins});  // 5
    press({key::down, key::down, key::down, key::down, key::ins});             // 9
    press({key::home, key::down, key::ins});                                   // 2
    EXPECT_EQ(fixture::read_whole(path), file_with_marks({7}));
    EXPECT_EQ(rs.file.run_deletions.size(), 1u);
    EXPECT_EQ(rs.file.confirmed_deletions, deleted_before);
}

TEST(deletion_table, a_merge_keeps_the_entries_there_and_adds_the_rest_in_order)
{
    deletion_table t;
    bool fresh = false;
    for (std::int64_t at : {50, 10, 30}) t.add(at, {std::uint16_t(at), 2}, fresh);
    t.add_sorted({5, 30, 40, 60}, {105, 130, 140, 160});
    const std::vector<std::pair<std::int64_t, deletion_table::entry>> want = {{5, {105, 1}}, {10, {10, 2}},
                                                                              {30, {30, 2}}, {40, {140, 1}},
                                                                              {50, {50, 2}}, {60, {160, 1}}};
    EXPECT_EQ(t.size(), want.size());
    for (const auto& [at, e] : want) {
        const deletion_table::entry* got = t.find(at);
        ASSERT_NE(got, nullptr) << at;
        EXPECT_EQ(got->type_before, e.type_before) << at;
        EXPECT_EQ(got->count, e.count) << at;
    }
    for (std::int64_t at : {0, 20, 45, 70}) EXPECT_FALSE(t.contains(at)) << at;
    t.erase(30);
    EXPECT_FALSE(t.contains(30));
    EXPECT_TRUE(t.contains(40));
}

TEST(sent_table, a_later_send_of_a_packet_replaces_the_earlier_and_the_rest_stay_in_order)
{
    sent_table t;
    t.add_sorted({10, 30, 50}, {packet_sent::moved, "A.NET"});
    t.add_sorted({5, 30, 60}, {packet_sent::copied, "B.NET"});
    const std::vector<std::tuple<std::int64_t, packet_sent::kind, std::string>> want =
        {{5, packet_sent::copied, "B.NET"},
         {10, packet_sent::moved, "A.NET"},
         {30, packet_sent::copied, "B.NET"},
         {50, packet_sent::moved, "A.NET"},
         {60, packet_sent::copied, "B.NET"}};
    ASSERT_EQ(t.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const auto& [at, how, to] = want[i];
        EXPECT_EQ(t.offset(i), at);
        const packet_sent* s = t.find(at);
        ASSERT_NE(s, nullptr) << at;
        EXPECT_EQ(s->how, how) << at;
        EXPECT_EQ(s->to, to) << at;
    }
    for (std::int64_t at : {0, 20, 55, 70}) EXPECT_EQ(t.find(at), nullptr) << at;
}

TEST_F(selection_keys, alt_e_sets_the_numbers_typed_on_every_selected_packet_and_keeps_the_rest)
{
    press({key::down, key::space, key::down, key::down, key::space});  // packets 2 and 4
    // To user: left empty (Tab); to system 55; main type left; minor 9; Esc, then Y.
    scope.term.type("\t55\r\t\t9\r\x1by ");
    press({key::alt_e});
    EXPECT_TRUE(was_shown("Change 2 packets?"));
    EXPECT_TRUE(was_shown("Changed 2 packets"));
    std::vector<fixture::packet> want = ps;
    for (int i : {1, 3}) {
        want[std::size_t(i)].h.tosys = 55;
        want[std::size_t(i)].h.minor_type = 9;
    }
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(want));
    // They stay selected as they now are: the next action takes them all.
    EXPECT_EQ(rs.file.selected.size(), 2u);
    scope.term.type("y ");
    press({key::alt_r});
    EXPECT_EQ(fixture::read_whole(dir / "pkapsul1.net"), fixture::bytes(want[1]) + fixture::bytes(want[3]));
}

TEST_F(selection_keys, alt_m_appends_byte_for_byte_in_order_then_marks_and_alt_c_only_copies)
{
    const std::string target = dir / "OUT.NET";
    fixture::write_packets(target, {fixture::email(5, 5, 5, 5, "already there")});
    const std::string before = fixture::read_whole(target);
    press({key::end, key::space, key::home, key::space});  // packets 20 and 1: in file order 1, 20
    scope.term.type(target + "\r ");
    press({key::alt_c});
    EXPECT_TRUE(was_shown("Copy 2 packets to what file?"));
    EXPECT_EQ(fixture::read_whole(target), before + packet_bytes(1) + packet_bytes(20));
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
    EXPECT_TRUE(rs.file.selected.empty());

    press({key::space});  // packet 1 alone, to a file that does not exist yet
    const std::string fresh = dir / "NEW.NET";
    scope.term.type(fresh + "\r ");
    press({key::alt_m});
    EXPECT_TRUE(was_shown("Moved 1 packet to "));
    EXPECT_EQ(fixture::read_whole(fresh), packet_bytes(1));
    EXPECT_EQ(fixture::read_whole(path), file_with_marks({1}));
}

TEST_F(selection_keys, the_packet_file_itself_is_refused_as_the_target)
{
    press({key::space});
    scope.term.type(path + "\r ");
    press({key::alt_m});
    EXPECT_TRUE(was_shown("The packets are in"));
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
    EXPECT_EQ(rs.file.selected.size(), 1u);
}

TEST_F(selection_keys, alt_r_writes_a_new_pending_file_beside_the_packet_file_and_marks)
{
    // Takes the first number, so the send must move on to pkapsul2.net and leave this file's
    // contents alone.
    fixture::write_file(dir / "pkapsul1.net", "taken");
    press({key::down, key::space, key::down, key::space});  // packets 2 and 3
    scope.term.type("y ");
    press({key::alt_r});
    EXPECT_TRUE(was_shown("Send 2 packets to TESTNET's tosser?"));
    EXPECT_TRUE(was_shown("Sent 2 packets as pkapsul2.net"));
    EXPECT_EQ(fixture::read_whole(dir / "pkapsul1.net"), "taken");
    // The file sent holds the packets as they were before marking; only the source gets the marks.
    EXPECT_EQ(fixture::read_whole(dir / "pkapsul2.net"), packet_bytes(2) + packet_bytes(3));
    EXPECT_EQ(fixture::read_whole(path), file_with_marks({2, 3}));
    for (const std::string& name : fixture::dir_entries(dir.path()))
        EXPECT_EQ(name.find("kapsul-pending"), std::string::npos) << name;
}

TEST_F(selection_keys, without_a_selection_the_keys_act_on_the_highlighted_packet)
{
    press({key::down, key::down});
    scope.term.type("y ");
    press({key::alt_r});
    EXPECT_EQ(fixture::read_whole(dir / "pkapsul1.net"), packet_bytes(3));
    EXPECT_EQ(fixture::read_whole(path), file_with_marks({3}));
}

// The board holds the packet file, or the target: the waiting box shows, and Esc there
// changes nothing anywhere.
TEST_F(selection_keys, esc_at_the_waiting_box_leaves_every_file_as_it_was)
{
    const std::string target = dir / "OUT.NET";
    fixture::write_file(target, "");
    press({key::space, key::down, key::space});
    for (const std::string& held : {path, target}) {
        SCOPED_TRACE(held);
        fixture::board_flock board(held);
        ASSERT_TRUE(board.held());
        scope.term.shots.clear();
        if (held == path) {
            scope.term.keys({'y', key::esc, ' '});
            press({key::del});
        } else {
            scope.term.type(target + "\r");
            scope.term.keys({key::esc, ' '});
            press({key::alt_m});
        }
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_TRUE(was_shown("in use by another program"));
        EXPECT_TRUE(was_shown("Nothing was changed"));
        EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
        EXPECT_EQ(fixture::read_whole(target), "");
        EXPECT_EQ(rs.file.selected.size(), 2u);
    }
}

// The board replaced the file under a selection: F5 reads the new one with nothing
// selected, so Del asks about the highlighted packet of the new file and marks only it.
TEST_F(selection_keys, f5_to_a_replaced_file_leaves_nothing_selected)
{
    press({key::space, key::down, key::space});
    ASSERT_EQ(rs.file.selected.size(), 2u);
    const std::vector<fixture::packet> next = fixture::numbered(3, [](int) { return std::string("vwxyz"); });
    fixture::write_packets(dir / "NEW.TMP", next);
    std::filesystem::rename(dir / "NEW.TMP", path);
    press({key::f5});
    EXPECT_TRUE(rs.file.selected.empty());
    EXPECT_EQ(selected_on_page(), std::vector<bool>(page_slots, false));
    EXPECT_EQ(page_note(rs), "");
    scope.term.shots.clear();
    scope.term.type("y");
    press({key::del});
    EXPECT_TRUE(was_shown("Delete this item?"));
    EXPECT_FALSE(was_shown("selected packets?"));
    fixture::packet first = next[0];
    first.h = with_deleted_mark(first.h, board_kind::none);
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(first) + fixture::bytes(next[1]) + fixture::bytes(next[2]));
}

// Esc answers N at every yes/no question of the keys that write: nothing is written and
// no further key is waited for.
TEST_F(selection_keys, esc_at_each_yes_no_question_answers_no)
{
    struct question_case {
        const char* question;
        std::vector<int> before;   // keys pressed first
        std::vector<int> answers;  // what the key asks before the question
        int key;
    };
    const question_case cases[] = {
        {"Delete this item?", {}, {}, key::del},
        {"Send 1 packet to TESTNET's tosser?", {}, {}, key::alt_r},
        {"Delete 2 selected packets?", {key::space, key::down, key::space}, {}, key::del},
        {"Change 2 packets?", {}, {'1', key::enter, key::esc}, key::alt_e},
    };
    for (const question_case& c : cases) {
        SCOPED_TRACE(c.question);
        for (int k : c.before) press({k});
        scope.term.shots.clear();
        scope.term.keys(c.answers);
        scope.term.keys({key::esc});
        press({c.key});
        EXPECT_TRUE(was_shown(c.question));
        EXPECT_TRUE(scope.term.script.empty());
        EXPECT_EQ(fixture::read_whole(path), fixture::bytes(ps));
        EXPECT_FALSE(std::filesystem::exists(dir / "pkapsul1.net"));
    }
}

TEST(closing_line, says_what_was_done_and_what_was_left_out)
{
    struct line_case {
        action_kind kind;
        int done, marked, changed, already;
        const char* target;
        const char* want;
    };
    const line_case cases[] = {
        {action_kind::mark, 3, 3, 0, 0, "", "Deleted 3 packets"},
        {action_kind::mark, 1, 1, 0, 2, "", "Deleted 1 packet; 2 left out: 2 already deleted"},
        {action_kind::change, 2, 0, 1, 0, "", "Changed 2 packets; 1 left out: 1 changed"},
        {action_kind::copy, 2, 0, 0, 0, "B.NET", "Copied 2 packets to B.NET"},
        {action_kind::move, 4, 1, 1, 1, "B.NET",
         "Moved 4 packets to B.NET; 3 still here, not marked; 2 left out: 1 changed, 1 already deleted"},
        {action_kind::requeue, 1, 1, 0, 0, "pkapsul1.net", "Sent 1 packet as pkapsul1.net"},
        {action_kind::mark, 10000, 10000, 1000, 234, "",
         "Deleted 10000 packets; 1234 left out: 1000 changed, 234 already deleted"},
    };
    for (const line_case& c : cases) {
        action_outcome o;
        o.kind = c.kind;
        o.done.resize(std::size_t(c.done));
        o.marked = std::size_t(c.marked);
        o.changed = c.changed;
        o.already.resize(std::size_t(c.already));
        o.target = c.target;
        EXPECT_EQ(closing_line(o), c.want);
        if (c.kind == action_kind::mark) {
            EXPECT_LE(closing_line(o).size(), 71u) << "the message box's width";
        }
    }
}

}  // namespace

namespace {

class list_edit : public browse_run {};

// The list's row of the editor for many packets: a node replaced by another in every
// destination list, in place; a packet whose list lacks it stays as it was.
TEST_F(list_edit, alt_e_replaces_a_node_in_every_destination_list_in_place)
{
    std::vector<fixture::packet> ps = fixture::numbered(4);
    ps[0].h.tosys = 0;
    ps[0].list = {5, 777, 9};
    ps[1].h.tosys = 0;
    ps[1].list = {777};
    ps[2].h.tosys = 777;
    ps[3].h.tosys = 0;
    ps[3].list = {5, 9};
    start(ps);
    press({key::alt_a});
    ASSERT_EQ(rs.file.selected.size(), 4u);
    // Past the four numbers of the header to the list's row: 777, then 1234; Esc, then Y.
    scope.term.type("\t\t\t\t777\r\t1234\r\x1by ");
    press({key::alt_e});
    EXPECT_TRUE(scope.term.script.empty());
    bool said = false;
    for (const auto& shot : scope.term.shots)
        said = said || shot.row(15, 1, 80).find("Changed 2 packets; 2 unchanged") != std::string::npos;
    EXPECT_TRUE(said);
    std::vector<fixture::packet> want = ps;
    want[0].list = {5, 1234, 9};
    want[1].list = {1234};
    EXPECT_EQ(fixture::read_whole(path), fixture::bytes(want));
}

}  // namespace
