// The header editor against the headless terminal: what it shows, what the keys do to
// the header, and the bytes it leaves in the packet file.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/browse.h"
#include "console/console.h"
#include "console/headless.h"
#include "console/screen.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "ops/edithdr.h"
#include "packet/pages.h"
#include "screens/pageview.h"
#include "support/screen_text.h"

namespace {

namespace k = console::key;

// Keeps a copy of the screen each time a key is read, so a test can look at the
// editor while it is open.
struct recording_terminal : console::headless_terminal {
    int read_key() override
    {
        shots.push_back(console::screen());
        return headless_terminal::read_key();
    }
    std::vector<console::screen_model> shots;
};

std::string row_of(const console::screen_model& m, int row, int l, int r)
{
    std::string s;
    for (int x = l; x <= r; ++x) s += char(console::cell_char(m.cells[std::size_t((row - 1) * 80 + x - 1)]));
    return s;
}

std::uint8_t attr_of(const console::screen_model& m, int x, int y)
{
    return console::cell_attr(m.cells[std::size_t((y - 1) * 80 + x - 1)]);
}

net_header_rec header(std::uint16_t main_type)
{
    net_header_rec h;
    h.tosys = 20;
    h.touser = 1;
    h.fromsys = 40;
    h.fromuser = 3;
    h.main_type = main_type;
    h.minor_type = 5;
    h.list_len = 0;
    h.daten = 0x11223344;
    h.length = 6;
    h.method = 9;
    return h;
}

class edithdr_test : public ::testing::Test {
protected:
    void SetUp() override { console::set_terminal(&term); }
    void TearDown() override { console::set_terminal(nullptr); }

    // Two packets; the editor works on the second, as the browse loop hands it over.
    void make_file(std::uint16_t main_type)
    {
        fixture::packet first = fixture::email(7, 8, 9, 10, "first body");
        fixture::packet second{header(main_type), {}, "second"};
        first_size = fixture::bytes(first).size();
        fixture::write_packets(path, {first, second});
        before = fixture::read_whole(path);
        nhr = second.h;
        entry = nhr;
    }

    int run(std::uint16_t main_type, const std::vector<int>& keys, int open_flags = O_RDWR)
    {
        make_file(main_type);
        file handle;
        EXPECT_TRUE(handle.open(path, open_flags));
        handle.seek(std::int64_t(first_size));
        console::textattr(0x70);  // as the browse loop leaves it
        term.keys(keys);
        return edithdr(handle, nhr);
    }

    // The file as it should be with the second header replaced by h.
    std::string with_second(const net_header_rec& h)
    {
        std::string s = before;
        header_bytes raw = encode_header(h);
        s.replace(first_size, header_size, reinterpret_cast<const char*>(raw.data()), raw.size());
        return s;
    }

    std::vector<int> keys_of(const std::string& text)
    {
        std::vector<int> ks;
        for (unsigned char c : text) ks.push_back(c);
        return ks;
    }

    console::headless_scope scope;
    recording_terminal term;
    fixture::tempdir dir;
    std::string path = dir / "EDIT.NET";
    std::size_t first_size = 0;
    std::string before;
    net_header_rec nhr;
    net_header_rec entry;
};

}  // namespace

TEST_F(edithdr_test, shows_both_windows_with_labels_values_and_help)
{
    ASSERT_EQ(run(0xFF02, {k::esc}), 0);
    ASSERT_EQ(term.shots.size(), 1u);
    const auto& m = term.shots[0];
    // The edit window: frame corners, labels, value lines.
    EXPECT_EQ(console::cell_char(m.cells[9 * 80 + 9]), 0xDA);
    EXPECT_EQ(console::cell_char(m.cells[16 * 80 + 34]), 0xD9);
    EXPECT_EQ(row_of(m, 11, 11, 28), "From:  "
                                     "    3@   40");
    EXPECT_EQ(row_of(m, 12, 11, 28), "To  :  "
                                     "    1@   20");
    // The flag is not shown while editing: 0xFF02 shows as 2.
    EXPECT_EQ(row_of(m, 13, 11, 28), "Type:  "
                                     "    2/    5");
    EXPECT_EQ(row_of(m, 14, 11, 12), "  ");
    EXPECT_EQ(row_of(m, 16, 11, 31), "  ---[ESC to exit]---");
    for (int row = 11; row <= 16; ++row) EXPECT_EQ(attr_of(m, 11, row), 0x70) << row;
    for (int row = 11; row <= 13; ++row)
        for (int x = 18; x <= 28; ++x) EXPECT_EQ(attr_of(m, x, row), 0x1F) << x << "," << row;
    // The help window.
    EXPECT_EQ(console::cell_char(m.cells[9 * 80 + 44]), 0xDA);
    EXPECT_EQ(row_of(m, 11, 47, 73), "ENTER or TAB to move cursor");
    EXPECT_EQ(row_of(m, 12, 47, 68), "  ESC to exit and save");
    EXPECT_EQ(row_of(m, 13, 47, 66), "     Ctrl-A to abort");
    EXPECT_EQ(row_of(m, 14, 47, 73), "Any other key to edit field");
    EXPECT_EQ(attr_of(m, 47, 11), 0x78);
    // The cursor starts on the destination user.
    EXPECT_EQ(m.curx, 18);
    EXPECT_EQ(m.cury, 12);
}

TEST_F(edithdr_test, closing_restores_the_screen_beneath)
{
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x) console::putcell(x, y, std::uint8_t('a' + (x * y) % 26), std::uint8_t(x + y));
    const auto cells = console::screen().cells;
    run(2, keys_of("12\r\x1b"));
    EXPECT_EQ(console::screen().cells, cells);
}

TEST_F(edithdr_test, esc_at_once_writes_nothing_and_keeps_the_flag)
{
    EXPECT_EQ(run(0xFF02, {k::esc}), 0);
    EXPECT_EQ(nhr, entry);
    EXPECT_EQ(nhr.main_type, 0xFF02);
    EXPECT_EQ(fixture::read_whole(path), before);
}

TEST_F(edithdr_test, ctrl_a_after_typing_writes_nothing_and_restores_the_header)
{
    EXPECT_EQ(run(0xFF02, keys_of("123\t45\r\t9\r\x01")), 0);
    EXPECT_EQ(nhr, entry);
    EXPECT_EQ(fixture::read_whole(path), before);
}

TEST_F(edithdr_test, arrow_and_function_keys_do_nothing)
{
    // Neither in the navigation state nor inside a field, and they do not count as a change.
    EXPECT_EQ(run(2, {k::up, k::f1, k::right, k::esc}), 0);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_EQ(run(2, {'1', k::left, k::down, '2', k::enter, k::esc}), 1);
    EXPECT_EQ(nhr.touser, 12);
}

TEST_F(edithdr_test, a_saved_edit_rewrites_only_the_header_in_place)
{
    EXPECT_EQ(run(2, keys_of("12\r\x1b")), 1);
    net_header_rec want = entry;
    want.touser = 12;
    EXPECT_EQ(nhr, want);
    EXPECT_EQ(fixture::read_whole(path), with_second(want));
}

// What typing on stop 1 stores in touser, one key sequence each, ending with ESC to save.
TEST_F(edithdr_test, typed_values_on_the_first_stop)
{
    struct tcase {
        const char* what;
        std::string typed;
        std::uint16_t touser;
    };
    const tcase cases[] = {
        {"enter ends the input", "12\r", 12},
        {"esc in the field drops what was typed", "12\x1b", 1},
        {"esc drops only the edit it ends", "12\r9\x1b", 12},
        {"low 16 bits of a large value", "99999", 34463},
        {"a sign", "-1\r", 65535},
        {"leading letter", "a5\r", 0},
        {"leading blank skipped", " 42\r", 42},
        {"ctrl-a is a character of the input",
         "7\x01"
         "3\r",
         7},
        {"tab is a character of the input", "5\t9\r", 5},
        {"backspace removes the last character", "18\b2\r", 12},
        {"backspace on an empty input does nothing", "1\b\b\b4\r", 4},
        {"six digits: five stored, the sixth starts a new edit", "123456\r", 6},
    };
    for (const auto& c : cases) {
        std::vector<int> ks = keys_of(c.typed);
        ks.push_back(k::esc);
        EXPECT_EQ(run(2, ks), 1) << c.what;
        net_header_rec want = entry;
        want.touser = c.touser;
        EXPECT_EQ(nhr, want) << c.what;
        EXPECT_EQ(fixture::read_whole(path), with_second(want)) << c.what;
        EXPECT_TRUE(term.script.empty()) << c.what;
        term.script.clear();
    }
}

TEST_F(edithdr_test, five_characters_end_the_edit_without_enter)
{
    // The tab after five digits is a command key again: it moves to tosys.
    EXPECT_EQ(run(2, keys_of("12345\t7\r\x1b")), 1);
    EXPECT_EQ(nhr.touser, 12345);
    EXPECT_EQ(nhr.tosys, 7);
}

TEST_F(edithdr_test, field_edit_shows_the_input_in_the_cells_of_the_number)
{
    run(2, keys_of("1\b9\x1b\x1b"));
    // Shots: before '1', before '\b' (after the start), before '9', before the first and second ESC.
    ASSERT_EQ(term.shots.size(), 5u);
    EXPECT_EQ(row_of(term.shots[1], 12, 18, 22), "1    ");
    EXPECT_EQ(term.shots[1].curx, 19);
    EXPECT_EQ(attr_of(term.shots[1], 18, 12), 0x1F);
    EXPECT_EQ(row_of(term.shots[2], 12, 18, 22), "     ");
    EXPECT_EQ(term.shots[2].curx, 18);
    EXPECT_EQ(row_of(term.shots[3], 12, 18, 22), "9    ");
    // Back on the stop, the line redrawn with the value from before the edit: ESC dropped the 9.
    EXPECT_EQ(row_of(term.shots[4], 12, 18, 28), "    1@   20");
    EXPECT_EQ(term.shots[4].curx, 18);
    EXPECT_EQ(term.shots[4].cury, 12);
}

TEST_F(edithdr_test, enter_and_tab_visit_the_stops_in_order_and_wrap)
{
    // Enter inside a field only ends the edit; the next Enter or Tab moves on. Stops 1-4
    // get 1, 2, 3, 4, then the extra rows are passed and the cursor wraps to stop 1.
    EXPECT_EQ(run(2, keys_of("1\r\r2\r\t3\r\r4\r\t\r\t6\r\x1b")), 1);
    net_header_rec want = entry;
    want.touser = 6;
    want.tosys = 2;
    want.main_type = 3;
    want.minor_type = 4;
    EXPECT_EQ(nhr, want);
    EXPECT_EQ(fixture::read_whole(path), with_second(want));
    // Where the cursor rests when the command loop reads the key with this index.
    struct rest {
        std::size_t shot;
        int x, y;
    };
    const rest rests[] = {{0, 18, 12}, {3, 24, 12}, {6, 18, 13}, {9, 24, 13}, {12, 11, 14}, {13, 11, 15}, {14, 18, 12}};
    ASSERT_EQ(term.shots.size(), 17u);
    for (const auto& r : rests) {
        EXPECT_EQ(term.shots[r.shot].curx, r.x) << r.shot;
        EXPECT_EQ(term.shots[r.shot].cury, r.y) << r.shot;
    }
}

TEST_F(edithdr_test, a_flagged_type_keeps_its_flag_when_saved)
{
    EXPECT_EQ(run(0xFF02, keys_of("12\r\x1b")), 1);
    EXPECT_EQ(nhr.main_type, 0xFF02);
    EXPECT_EQ(fixture::read_whole(path), with_second(nhr));

    EXPECT_EQ(run(0xFF02, keys_of("\t\t7\r\x1b")), 1);
    EXPECT_EQ(nhr.main_type, 0xFF07);
    net_header_rec want = entry;
    want.main_type = 0xFF07;
    EXPECT_EQ(fixture::read_whole(path), with_second(want));
}

TEST_F(edithdr_test, a_deleted_packet_gets_its_new_type)
{
    EXPECT_EQ(run(deleted_marker, keys_of("\t\t3\r\x1b")), 1);
    net_header_rec want = entry;
    want.main_type = 3;
    EXPECT_EQ(fixture::read_whole(path), with_second(want));
}

// The editor is given no run state, so the marker typed counts no deletion: only Del does.
TEST_F(edithdr_test, typing_the_deleted_marker_stores_it)
{
    EXPECT_EQ(run(2, keys_of("\t\t57005\x1b")), 1);
    EXPECT_EQ(nhr.main_type, deleted_marker);
}

TEST_F(edithdr_test, a_key_on_stop_5_of_a_named_type_shows_editing_targetname)
{
    for (std::uint16_t type : {std::uint16_t(7), std::uint16_t(26), std::uint16_t(0xFF07)}) {
        term.shots.clear();
        const int beeps = term.beeps;
        EXPECT_EQ(run(type, keys_of("\t\t\t\tx\x1b")), 1) << type;
        ASSERT_EQ(term.shots.size(), 6u);
        EXPECT_EQ(row_of(term.shots[5], 14, 11, 28), "EDITING TARGETNAME") << type;
        // No field edit ran, so it is in the attribute the browse loop left.
        EXPECT_EQ(attr_of(term.shots[5], 11, 14), 0x70) << type;
        EXPECT_EQ(term.beeps, beeps) << type;
        // Written back with its values as they were.
        EXPECT_EQ(nhr, entry) << type;
        EXPECT_EQ(fixture::read_whole(path), before) << type;
    }
}

TEST_F(edithdr_test, editing_targetname_takes_the_attribute_of_an_earlier_field_edit)
{
    run(7, keys_of("1\r\t\t\t\tx\x1b"));
    const auto& last = term.shots.back();
    EXPECT_EQ(row_of(last, 14, 11, 28), "EDITING TARGETNAME");
    EXPECT_EQ(attr_of(last, 11, 14), 0x1F);
}

TEST_F(edithdr_test, other_keys_on_the_extra_rows_ring_twice_and_still_save)
{
    struct tcase {
        std::uint16_t type;
        std::string keys;
    };
    const tcase cases[] = {{2, "\t\t\t\tx\x1b"}, {7, "\t\t\t\t\tx\x1b"}, {2, "\t\t\t\t\tx\x1b"}};
    for (const auto& c : cases) {
        const int beeps = term.beeps;
        EXPECT_EQ(run(c.type, keys_of(c.keys)), 1) << c.type;
        EXPECT_EQ(term.beeps - beeps, 2) << c.type;
        EXPECT_EQ(nhr, entry) << c.type;
        EXPECT_EQ(fixture::read_whole(path), before) << c.type;
        // Nothing drawn on the extra rows.
        EXPECT_EQ(row_of(term.shots.back(), 14, 11, 28), std::string(18, ' ')) << c.type;
        EXPECT_EQ(row_of(term.shots.back(), 15, 11, 28), std::string(18, ' ')) << c.type;
    }
}

TEST_F(edithdr_test, a_failed_write_is_reported_and_the_header_kept)
{
    // A handle open only for reading refuses the write; two dialogs each take a key.
    EXPECT_EQ(run(0xFF02, {'1', '2', k::enter, k::esc, ' ', ' '}, O_RDONLY), 0);
    EXPECT_EQ(nhr, entry);
    EXPECT_EQ(fixture::read_whole(path), before);
    EXPECT_TRUE(term.script.empty());
}

// Alt-E on the End of File line through the browse loop's key: the header written at
// the end of the file adds a packet, and the page read again lists it.
TEST_F(edithdr_test, alt_e_on_the_end_of_file_line_adds_a_packet)
{
    make_file(2);
    runstate rs;
    ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
    rs.file.hostname = path;
    page_reread(rs, 0);
    ASSERT_EQ(last_line(rs), 2);
    rs.view.highlighted = 2;
    console::textattr(0x70);
    term.keys(keys_of("5\r\t9\r\x1b"));
    browse_key(rs, k::alt_e);

    net_header_rec added;
    added.touser = 5;
    added.tosys = 9;
    header_bytes raw = encode_header(added);
    EXPECT_EQ(fixture::read_whole(path), before + std::string(reinterpret_cast<const char*>(raw.data()), raw.size()));
    EXPECT_EQ(rs.view.list.last(), 3);
    EXPECT_EQ(rs.view.shown.lines[2].header, added);
    EXPECT_NE(rs.view.shown.lines[3].text.find("End of File"), std::string::npos);
    EXPECT_EQ(rs.view.highlighted, 2);
}
