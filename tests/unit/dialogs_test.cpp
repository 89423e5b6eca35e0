/*
 * Runs the modal dialogs against a scripted terminal and checks their layout, their answers and
 * what they leave behind. A test queues its keys first, because a dialog runs to its end inside
 * the call and reads them from the script. The terminal copies the screen before handing out each
 * key, so the snapshots show the open box, while the live cells show the screen after it closed.
 * The last test runs without the full screen, where the dialogs print to standard output instead.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "dialogs_snapshots.h"
#include "greybox/dialogs.h"
#include "support/screen_text.h"

namespace {

namespace key = console::key;
using testsupport::snapshot;

// A screen that shows where a dialog wrote: every cell differs from the next.
void fill_pattern()
{
    // The step of 7 along a row and 1 down a column, modulo 26, makes neighbours differ: (1, 1)
    // holds 'i' and (2, 1) holds 'p'. Only lowercase letters occur, so a frame byte or a blank
    // found later was written by a dialog.
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x) console::putcell(x, y, std::uint8_t('a' + (x * 7 + y) % 26), 0x1E);
}

// Plain auto drops the reference, so the caller gets a copy that later drawing cannot change. The
// before and after comparisons depend on that.
auto cells_now() { return console::screen().cells; }

// The scope is a member, so it is built, with the screen up and cleared, before SetUp draws the
// pattern over it. Each test gets a fresh one, with an empty script and no snapshots.
class dialogs_test : public ::testing::Test {
protected:
    void SetUp() override { fill_pattern(); }
    // Snapshot i shows the screen just before key i + 1 was handed out. A missing one throws
    // instead of reading past the end. The reference lasts only until another key read adds a
    // snapshot.
    const snapshot& shot(std::size_t i = 0) { return scope.term.shots.at(i); }
    testsupport::snapping_scope scope;
};

// The frame corners of a window in a snapshot.
void expect_box(const snapshot& s, int x1, int y1, int x2, int y2)
{
    EXPECT_EQ(s.ch(x1, y1), 0xDA);
    EXPECT_EQ(s.ch(x2, y1), 0xBF);
    EXPECT_EQ(s.ch(x1, y2), 0xC0);
    EXPECT_EQ(s.ch(x2, y2), 0xD9);
    // A horizontal line byte just outside a top corner would mean the frame is wider than
    // expected. With x1 at 1, the cell looked up is column 80 of the row above, so such a box must
    // not start on the first row of the snapshot.
    EXPECT_NE(s.ch(x1 - 1, y1), 0xC4);
    EXPECT_NE(s.ch(x2 + 1, y1), 0xC4);
}

}  // namespace

TEST_F(dialogs_test, ynbox_for_delete_this_item)
{
    const auto before = cells_now();
    scope.term.keys({'y'});
    EXPECT_EQ(ynbox("Delete this item?"), 1);
    const snapshot& s = shot();
    // The message has 17 characters; a blank and a frame column on each side make 21, columns 30
    // to 50, centred on column 40.
    expect_box(s, 30, 13, 50, 17);
    EXPECT_EQ(s.row(15, 31, 49), " Delete this item? ");
    EXPECT_EQ(s.attr(32, 15), 0x70);
    EXPECT_EQ(s.row(17, 34, 39), "\xC4[yN]\xC4");
    EXPECT_EQ(s.attr(35, 17), 0x70);
    // The dialog must put back what it covered, so the whole screen equals the copy taken before.
    EXPECT_EQ(cells_now(), before);
}

TEST_F(dialogs_test, ynbox_answers)
{
    struct row {
        int key;
        int answer;
    };
    for (row r : {row{'y', 1}, row{'Y', 1}, row{'n', 0}, row{'N', 0}, row{key::enter, 0}, row{key::esc, 0}}) {
        // The spare 'y' shows that exactly one key is taken. It would also turn a 0 into a 1 if
        // the dialog passed over the first key.
        scope.term.keys({r.key, 'y'});
        EXPECT_EQ(ynbox("Delete this item?"), r.answer) << r.key;
        EXPECT_EQ(scope.term.script.size(), 1u) << "one key read for " << r.key;
        // Without this the spare key would be the first one read in the next round.
        scope.term.script.clear();
    }
    EXPECT_EQ(scope.term.beeps, 0);
}

TEST_F(dialogs_test, ynbox_beeps_once_for_any_other_key_and_stays)
{
    for (int k : {int(' '), key::f1, int('x')}) {
        scope.term.beeps = 0;
        scope.term.shots.clear();
        scope.term.keys({k, 'n'});
        EXPECT_EQ(ynbox("Delete this item?"), 0) << k;
        EXPECT_EQ(scope.term.beeps, 1) << k;
        // One snapshot before the wrong key and one before the 'n'. Stopping here on another count
        // keeps shot(1) from throwing.
        ASSERT_EQ(scope.term.shots.size(), 2u);
        EXPECT_EQ(shot(1).cells, shot(0).cells) << "the box stays as it was for " << k;
    }
}

TEST_F(dialogs_test, ynbox_cuts_a_message_too_wide_for_the_screen)
{
    scope.term.keys({'n'});
    ynbox(std::string(90, 'm'));
    const snapshot& s = shot();
    // The widest box is 79 columns, which leaves room for 75 of the 90 characters, in columns 3 to
    // 77.
    expect_box(s, 1, 13, 79, 17);
    EXPECT_EQ(s.row(15, 3, 77), std::string(75, 'm'));
    EXPECT_EQ(s.ch(78, 15), ' ');
}

TEST_F(dialogs_test, error_box_for_enoent)
{
    const auto before = cells_now();
    scope.term.keys({'x'});
    showerrno(ENOENT);
    const snapshot& s = shot();
    // The text has 34 characters and fills columns 21 to 54, with blanks from there to the frame
    // at 61.
    expect_box(s, 19, 13, 61, 17);
    EXPECT_EQ(s.row(15, 21, 54), "Error ENOENT (No such file or dir)");
    EXPECT_EQ(s.attr(21, 15), 0x70);
    EXPECT_EQ(s.ch(20, 15), ' ');
    EXPECT_EQ(s.ch(55, 15), ' ');
    EXPECT_EQ(s.row(17, 22, 34), "[Press a key]");
    EXPECT_EQ(s.attr(22, 17), 0x78);
    EXPECT_EQ(s.ch(21, 17), 0xC4);
    EXPECT_EQ(cells_now(), before);
}

TEST_F(dialogs_test, error_box_takes_one_key_read_whole)
{
    // getch hands out F1 as 0 and then 0x3B, so a dialog that took only the first half would leave
    // 0x3B for the next reader.
    scope.term.keys({key::f1, 'z'});
    errorbox("Something failed");
    EXPECT_EQ(scope.term.keys_read, 1);
    // The scan code of F1 was consumed with it: the next read is the next key.
    EXPECT_EQ(console::getch(), 'z');
}

TEST_F(dialogs_test, error_box_widens_for_a_short_message_so_the_prompt_fits)
{
    scope.term.keys({'x'});
    errorbox("Oops");
    const snapshot& s = shot();
    // The prompt sets the minimum width: its 13 characters take columns 35 to 47, and the corner
    // follows at 48.
    expect_box(s, 32, 13, 48, 17);
    EXPECT_EQ(s.row(15, 34, 37), "Oops");
    EXPECT_EQ(s.row(17, 35, 48), "[Press a key]\xD9");
}

TEST_F(dialogs_test, error_box_cuts_a_message_too_wide_for_the_screen)
{
    scope.term.keys({'x'});
    std::string msg(71, 'e');
    errorbox(msg + "TAIL");
    const snapshot& s = shot();
    expect_box(s, 1, 13, 79, 17);
    EXPECT_EQ(s.row(15, 3, 73), msg);
    EXPECT_EQ(s.row(15, 74, 78), "     ");
}

// Whole lines (a report's) are shown whole: each broken at its spaces to the box's width,
// the box as tall as they need, centred on the error box's row.
TEST_F(dialogs_test, error_box_of_whole_lines_shows_them_whole_broken_at_spaces)
{
    scope.term.keys({'x'});
    const std::string first = std::string(60, 'a') + " " + std::string(20, 'b');
    errorbox(first + "\nSecond line.\n");
    const snapshot& s = shot();
    // Three lines of text make the box two rows taller than for one, rows 12 to 18 instead of 13
    // to 17, still centred on row 15. The newline at the end of the message adds no fourth line.
    expect_box(s, 6, 12, 74, 18);
    EXPECT_EQ(s.row(14, 8, 68), std::string(60, 'a') + " ");
    EXPECT_EQ(s.row(15, 8, 28), std::string(20, 'b') + " ");
    EXPECT_EQ(s.row(16, 8, 19), "Second line.");
    EXPECT_EQ(s.row(18, 9, 22), "[Press a key]\xC4");
}

TEST(errno_text, names_the_known_conditions_and_numbers_the_rest)
{
    struct row {
        int ern;
        std::string text;
    };
    // The numbers behind EAGAIN and EWOULDBLOCK depend on the platform, so their expected text is
    // built from the macros. Zero and negative values are printed as they are, sign included.
    const row rows[] = {
        {ENOENT, "ENOENT (No such file or dir)"},
        {EMFILE, "EMFILE (Too many open files)"},
        {EACCES, "EACCES (Permission Denied)"},
        {ENOMEM, "ENOMEM (Out of memory)"},
        {EDEADLK, "EDEADLOCK (File sharing violation)"},
        // Only a refused lock on the packet file is a sharing violation, and its callers
        // say so with EDEADLOCK; EAGAIN from a fork or a read is a number like any other.
        {EDEADLOCK, "EDEADLOCK (File sharing violation)"},
        {EAGAIN, std::to_string(EAGAIN)},
        {EWOULDBLOCK, std::to_string(EWOULDBLOCK)},
        {22, "22"},
        {0, "0"},
        {-3, "-3"},
    };
    for (const row& r : rows) EXPECT_EQ(errno_text(r.ern), r.text) << r.ern;
}

TEST_F(dialogs_test, unnamed_error_number_is_shown_in_decimal)
{
    scope.term.keys({'x'});
    showerrno(22);
    // "Error 22": 8 characters, (32, 13)-(48, 17).
    EXPECT_EQ(shot().row(15, 34, 41), "Error 22");
    expect_box(shot(), 32, 13, 48, 17);
}

TEST_F(dialogs_test, questionbox_layout)
{
    const auto before = cells_now();
    std::string s = "OLD.TXT";
    scope.term.keys({key::esc});
    questionbox("Extract to what file?", s);
    const snapshot& sh = shot();
    expect_box(sh, 8, 10, 72, 15);
    EXPECT_EQ(sh.row(12, 12, 32), "Extract to what file?");
    EXPECT_EQ(sh.attr(12, 12), 0x78);
    // The field is 60 columns wide, so 53 blanks follow the 7 characters of the old contents.
    EXPECT_EQ(sh.row(14, 10, 69), "OLD.TXT" + std::string(53, ' '));
    for (int x = 10; x <= 69; ++x) EXPECT_EQ(sh.attr(x, 14), 0x1F) << x;
    EXPECT_EQ(sh.attr(70, 14), 0x78);
    EXPECT_EQ(sh.curx, 10);
    EXPECT_EQ(sh.cury, 14);
    // Esc empties the caller's string; the old contents do not survive a cancelled question.
    EXPECT_EQ(s, "");
    EXPECT_EQ(cells_now(), before);
    // The cells are restored but the current attribute is not: the scope set 0x07, and the field's
    // 0x1F stays in force for whatever is written next.
    EXPECT_EQ(console::currentattr(), 0x1F);
}

TEST_F(dialogs_test, questionbox_answers)
{
    struct row {
        const char* what;
        std::string start;
        std::vector<int> keys;
        std::string answer;
    };
    // A char above 0x7F may turn negative as an int, so such codes are passed as ints in the tail
    // and not in the text.
    auto typed = [](const std::string& t, std::vector<int> tail) {
        std::vector<int> ks(t.begin(), t.end());
        ks.insert(ks.end(), tail.begin(), tail.end());
        return ks;
    };
    // Only typed characters count. Old contents are shown but not taken over, so Enter alone
    // answers with an empty string, and NEW typed over OLDNAME gives NEW, not NEWNAME.
    const row rows[] = {
        {"Enter at once", "", {key::enter}, ""},
        {"Enter at once over old contents", "OLD.TXT", {key::enter}, ""},
        {"typed name", "", typed("OUT.TXT", {key::enter}), "OUT.TXT"},
        {"Esc after typing", "", typed("OUT.TXT", {key::esc}), ""},
        {"59 characters", "", typed(std::string(59, 'a'), {key::enter}), std::string(59, 'a')},
        {"Backspace twice", "", typed("abc", {key::backspace, key::backspace, key::enter}), "a"},
        {"Backspace at the first position", "", typed("", {key::backspace, 'q', key::enter}), "q"},
        {"arrow key", "", typed("a", {key::left, key::up, 'b', key::enter}), "ab"},
        {"overtyping old contents", "OLDNAME", typed("NEW", {key::enter}), "NEW"},
        {"codes above 127 and control codes", "", {0xE9, 0x01, key::enter}, "\xE9\x01"},
        // Letters a terminal also sends for Alt and a key (é is Alt-i's U+00E9) are typed.
        {"letters that are also alt keys", "",
         typed(" ", {console::alt_or_char(key::alt_i, 0x82), console::alt_or_char(key::alt_r, 0x95), key::enter}),
         " \x82\x95"},
    };
    for (const row& r : rows) {
        std::string s = r.start;
        scope.term.script.clear();
        scope.term.keys(r.keys);
        std::string& back = questionbox("Extract to what file?", s);
        EXPECT_EQ(&back, &s) << r.what;
        EXPECT_EQ(s, r.answer) << r.what;
        // An empty script means the input went on up to the final Enter or Esc and did not end
        // early.
        EXPECT_TRUE(scope.term.script.empty()) << r.what;
    }
}

TEST_F(dialogs_test, questionbox_sixtieth_character_ends_without_an_answer)
{
    std::string s;
    // One more than the longest answer, 59. The result is an empty string, the same as after Esc,
    // and the Enter stays unread.
    scope.term.type(std::string(60, 'b'));
    scope.term.keys({key::enter});
    questionbox("Extract to what file?", s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(scope.term.script.size(), 1u) << "the input ended at the 60th character";
}

TEST_F(dialogs_test, questionbox_backspace_leaves_the_characters_shown)
{
    std::string s;
    scope.term.keys({'a', 'b', 'c', key::backspace, key::backspace, key::enter});
    questionbox("Extract to what file?", s);
    EXPECT_EQ(s, "a");
    const snapshot& last = scope.term.shots.back();
    // Backspace moves the cursor without wiping: after "abc" it goes from column 13 back to 11,
    // and the answer is "a" although all three letters still show.
    EXPECT_EQ(last.row(14, 10, 13), "abc ");
    EXPECT_EQ(last.curx, 11);
    EXPECT_EQ(last.attr(11, 14), 0x1F);
}

TEST_F(dialogs_test, questionbox_ignores_an_extended_key_on_the_screen_too)
{
    std::string s;
    scope.term.keys({'a', key::down, key::enter});
    questionbox("Extract to what file?", s);
    auto& shots = scope.term.shots;
    ASSERT_EQ(shots.size(), 3u);
    // Snapshot 1 was taken before the arrow key and snapshot 2 after it, so equal cells and cursor
    // mean the key drew nothing.
    EXPECT_EQ(shots[2].cells, shots[1].cells);
    EXPECT_EQ(shots[2].curx, shots[1].curx);
    EXPECT_EQ(s, "a");
}

TEST(dialogs_plain, without_the_full_screen_dialogs_print_one_line_and_wait_for_nothing)
{
    console::headless_scope scope;
    ASSERT_FALSE(console::full_screen_up());
    testing::internal::CaptureStdout();
    showerrno(ENOENT);
    int yn = ynbox("Delete this item?");
    std::string s = "old";
    questionbox("Extract to what file?", s);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error ENOENT (No such file or dir)\nDelete this item?\nExtract to what file?\n");
    // With nobody to ask, the answer is the same as for 'n', so a caller does not go ahead with a
    // deletion.
    EXPECT_EQ(yn, 0);
    EXPECT_EQ(s, "");
    EXPECT_EQ(scope.term.keys_read, 0);
    EXPECT_FALSE(console::full_screen_up());
}
