/*
 * Exercises extraction of one packet's body from a packet file into a target file, from the
 * dialogs on the screen down to the bytes copied and the errno of a failed call. The extract_test
 * fixture writes a two-packet file, calls extract() with the offset of the second packet, then
 * passes the returned messages to errorbox(). A scripted terminal feeds the keys and photographs
 * the screen, and a background pattern drawn beforehand shows whether each window put back what it
 * covered. Planned faults are global state, so they have to be set before the call under test and
 * cleared before the next one. The copy_body_test cases at the end call copy_body() directly, with
 * no terminal, to check the piece loop alone.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "ops/extract.h"
#include "packet/buffer.h"

namespace {

using testsupport::snapshot;

// Keeps the screen at every key read (shots) and at every presentation (presented).
class recording_terminal : public testsupport::snapping_terminal {
public:
    // The message window is open only while the copy runs and no key is read then, so the
    // snapshots taken at key reads cannot show it. The copy is taken before the call is passed on
    // to the base class.
    void present(const console::screen_model& model) override
    {
        presented.push_back({model.cells, model.curx, model.cury, console::first_row()});
        snapping_terminal::present(model);
    }
    std::vector<snapshot> presented;
};

void fill_pattern()
{
    // Neighbouring cells hold different letters: a step right moves 7 letters on and a step down
    // moves 1, so cells (1,1) and (2,1) hold 'i' and 'p'. A window restored one cell off therefore
    // no longer matches, which a uniform background would hide.
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= 80; ++x) console::putcell(x, y, std::uint8_t('a' + (x * 7 + y) % 26), 0x1E);
}

// A body with every kind of byte extraction must keep or change: zeros, colour codes,
// both line ends and high bytes.
std::string mixed_body(std::size_t n)
{
    // The explicit length 6 keeps the NUL after "Title", which a plain C string would end at. The
    // literals are split after \x03 because a following '4' and 'b', or '0', would be read as more
    // hex digits of the escape. One pattern is 30 bytes long.
    static const std::string pattern = std::string("Title\0", 6) + "\x03"
                                                                   "4blue\x03"
                                                                   "0 text\r\n\xB3\xFF\x01 end\r\n";
    std::string out;
    while (out.size() < n) out += pattern;
    // The loop overshoots to a whole number of patterns, so the cut gives exactly n bytes: for 50,
    // two patterns make 60 and the last 10 are dropped. With n = 0 the loop never runs and the
    // body is empty.
    out.resize(n);
    return out;
}

// The expected form of an extracted body. The replacement is one byte for one byte, so the length
// must stay the same and existing 13 10 pairs are left as they are.
std::string zeros_to_lf(std::string s)
{
    for (char& c : s)
        if (c == '\0') c = '\n';
    return s;
}

// Looks for the text within single rows over all 80 columns, so a test need not know where a
// dialog is placed. Text broken over two rows is not found.
bool row_has(const snapshot& s, const std::string& text)
{
    for (int y = 1; y <= console::shown_rows; ++y)
        if (s.row(y, 1, 80).find(text) != std::string::npos) return true;
    return false;
}

class extract_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        console::set_terminal(&term);
        console::video_init();
        fill_pattern();
        // Taken last, after video_init() and the pattern, because screen_restored() compares
        // against exactly this state.
        before = console::screen().cells;
    }
    void TearDown() override
    {
        // The buffer countdown and the planned faults outlive the test object, so they are reset
        // here, where a failed assertion in the test body cannot skip it. The terminal is detached
        // before the member term is destroyed.
        fail_buffer_after(0);
        faults::clear();
        console::set_terminal(nullptr);
        console::reset_screen();
    }

    // The packet file holds a first packet and then p, which is extracted; what it says is
    // shown as the key loop shows it.
    int run(const fixture::packet& p, const std::string& target, std::vector<int> keys = {})
    {
        // The packet under test comes second, so its offset is not 0 and code that read from the
        // start of the file would extract "first packet" instead. The keys are queued before
        // extract() because it may ask its question during the call. The handle stays open on
        // return, and tests that call run() repeatedly close it between calls.
        fixture::packet first = fixture::email(1, 1, 1, 1, "first packet");
        fixture::write_packets(dir / "p.net", {first, p});
        EXPECT_TRUE(handle.open(dir / "p.net", O_RDONLY));
        term.keys(keys);
        return shown(extract(handle, std::int64_t(fixture::bytes(first).size()), target));
    }
    static int shown(const extract_outcome& o)
    {
        // extract() hands its errors back as text instead of drawing them. Each box waits for a
        // key, so a test that expects two boxes has to queue two keys.
        for (const std::string& box : o.said.boxes) errorbox(box);
        return o.written;
    }

    // Compares characters and attributes of all cells, but not the cursor position.
    bool screen_restored() { return console::screen().cells == before; }

    // Declared before handle and therefore destroyed after it, so the directory outlasts the file
    // object that was opened inside it.
    fixture::tempdir dir{"kapsul-extract"};
    file handle;
    recording_terminal term;
    decltype(console::screen().cells) before;
};

}  // namespace

TEST_F(extract_test, bodies_written_exactly_with_zeros_as_line_feeds)
{
    struct tcase {
        std::size_t length;
        int writes;  // pieces of at most 8192 bytes
    };
    // The lengths sit on the edges of the 8192-byte pieces: 8193 needs a second write for one
    // byte, and 70000 is eight full pieces (65536) plus 4464, nine writes. An empty body must
    // cause no write at all.
    for (auto c : {tcase{0, 0}, tcase{8192, 1}, tcase{8193, 2}, tcase{32768, 4}, tcase{70000, 9}}) {
        for (std::uint16_t tosys : {0, 5}) {
            SCOPED_TRACE("length " + std::to_string(c.length) + " tosys " + std::to_string(tosys));
            fixture::packet p = fixture::email(2, 3, 4, tosys, mixed_body(c.length));
            // As bytes these entries are the letters AA, BB and CC, so a destination list that
            // leaked into the output would change both its length and its start.
            p.list = {0x4141, 0x4242, 0x4343};
            std::string target = dir / ("out" + std::to_string(c.length) + "-" + std::to_string(tosys));
            // Restarts the call count, so the number checked below belongs to this one extraction.
            faults::clear();
            EXPECT_EQ(run(p, target), 1);
            EXPECT_EQ(faults::calls(faults::write), c.writes);
            handle.close();
            std::string got = fixture::read_whole(target);
            EXPECT_EQ(got.size(), c.length);
            EXPECT_TRUE(got == zeros_to_lf(p.body)) << "content differs";
            EXPECT_TRUE(term.shots.empty()) << "no dialog";
            EXPECT_TRUE(screen_restored());
        }
    }
    // The line ends: the title's 0 becomes a single line feed, the others stay 13 10.
    EXPECT_EQ(fixture::read_whole(dir / "out8192-0").substr(0, 21), "Title\n\x03"
                                                                    "4blue\x03"
                                                                    "0 text\r\n");
}

// The umask is fixed first because the mode of a new file depends on it: an inherited 077 would
// give 0600 instead of the 0644 expected here. The body is empty, which shows that the target is
// created even when there is nothing to write.
TEST_F(extract_test, new_file_is_readable_and_writable)
{
    ::umask(022);
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, ""), dir / "empty.txt"), 1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "empty.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(extract_test, message_window_while_extracting)
{
    struct tcase {
        std::string name;
        std::string shown;  // from column 28, row 13, up to the frame
    };
    // The text field is 27 columns wide, 28 to 54. "Extracting to " takes 14, so a ten-character
    // name and its three dots fill it exactly, a shorter name is padded with blanks, and a longer
    // one is cut after 13 characters and loses the dots.
    const std::vector<tcase> cases = {
        {"a.txt", "Extracting to a.txt...     "},
        {"ten_chars!", "Extracting to ten_chars!..."},
        {"a_much_longer_file_name.txt", "Extracting to a_much_longer"},
    };
    // Names relative to the current directory, as the operator types them.
    struct cwd_guard {
        // Remembers the directory before the change below and returns to it on every way out,
        // including a failed ASSERT. The guard is a local, so this happens before the fixture's
        // temporary directory is destroyed.
        std::filesystem::path home = std::filesystem::current_path();
        ~cwd_guard() { std::filesystem::current_path(home); }
    } guard;
    std::filesystem::current_path(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        term.presented.clear();
        // The absolute path is used only to read the result back; run() gets the bare name, since
        // that is what the window has to show.
        std::string target = dir / c.name;
        EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "body"), c.name), 1);
        handle.close();
        // Exactly one presentation is expected per extraction: the open window. Closing it
        // restores the cells without presenting them again.
        ASSERT_EQ(term.presented.size(), 1u);
        const snapshot& s = term.presented[0];
        EXPECT_EQ(s.ch(25, 11), 0xDA);
        EXPECT_EQ(s.ch(55, 15), 0xD9);
        EXPECT_EQ(s.row(13, 28, 54), c.shown);
        for (int x = 28; x <= 54; ++x) EXPECT_EQ(s.attr(x, 13), 0x78) << "column " << x;
        EXPECT_EQ(s.ch(55, 13), 0xB3) << "the frame stays whole";
        EXPECT_EQ(s.ch(56, 13), console::cell_char(before[12 * 80 + 55])) << "nothing beyond the frame";
        EXPECT_TRUE(screen_restored());
        EXPECT_EQ(fixture::read_whole(target), "body");
    }
}

// Replaced after Y (other keys beep and wait); N, Enter and Esc keep every byte.
TEST_F(extract_test, existing_target_is_replaced_only_after_yes)
{
    // Much longer than the replacement, so after a yes any bytes left over from the old file would
    // show behind "new text".
    const std::string old_text(20000, 'Z');
    for (int no : {int('n'), int('N'), console::key::enter, console::key::esc}) {
        fixture::write_file(dir / "old.txt", old_text);
        handle.close();
        term.shots.clear();
        EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "new text"), dir / "old.txt", {no}), 0) << no;
        EXPECT_TRUE(fixture::read_whole(dir / "old.txt") == old_text) << no;
        ASSERT_EQ(term.shots.size(), 1u) << no;
        EXPECT_TRUE(row_has(term.shots[0], "exists. Replace it? [yN]")) << no;
        EXPECT_TRUE(screen_restored()) << no;
    }
    handle.close();
    term.shots.clear();
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "new text"), dir / "old.txt", {'x', 0, 59, 'y'}), 1);
    EXPECT_EQ(fixture::read_whole(dir / "old.txt"), "new text");
    EXPECT_EQ(term.shots.size(), 4u) << "x and F1 (its two codes) are not answers";
    EXPECT_TRUE(screen_restored());
}

// A long name keeps its end, so the question stays whole.
TEST_F(extract_test, replace_question_of_a_long_name_keeps_its_end)
{
    const std::string name = dir / (std::string(60, 'a') + "-tail.txt");
    fixture::write_file(name, "old");
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "new"), name, {'n'}), 0);
    ASSERT_EQ(term.shots.size(), 1u);
    // 59 columns in all: "...", the name's last 31 characters and the question.
    EXPECT_TRUE(row_has(term.shots[0], "..." + std::string(22, 'a') + "-tail.txt exists. Replace it? [yN]"));
    EXPECT_EQ(fixture::read_whole(name), "old");
}

TEST_F(extract_test, target_that_cannot_be_opened)
{
    // The parent directory does not exist, so the open fails with ENOENT. Two boxes follow, the
    // first naming the target and the second the system's error, and the directory must not be
    // created on the way.
    std::string target = dir / "missing/out.txt";
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "body"), target, {'x', 'x'}), 0);
    ASSERT_EQ(term.shots.size(), 2u);
    // The message window is closed before the first dialog.
    EXPECT_NE(term.shots[0].ch(25, 11), 0xDA);
    EXPECT_TRUE(row_has(term.shots[0], "Unable to open " + target + " for writing."));
    EXPECT_TRUE(row_has(term.shots[1], "Error " + errno_text(ENOENT)));
    EXPECT_TRUE(screen_restored());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The packet file by any name or link, and any other file the program holds open: an
// error box names the target, nothing is created, emptied or written.
TEST_F(extract_test, refuses_the_packet_file_and_other_open_files)
{
    const std::string packet = dir / "p.net";
    const std::string held = dir / "held.txt";
    fixture::write_file(held, "held contents");
    file held_open;
    ASSERT_TRUE(held_open.open(held, O_RDONLY));
    // A second name for the same file. It must be refused too, so comparing path names would not
    // be enough to recognise an open file.
    ASSERT_EQ(::link(held.c_str(), (dir / "held-link.txt").c_str()), 0);
    struct tcase {
        std::string target;
        std::string reason;
    };
    // The packet file is itself open during the extraction, yet its cases expect the more specific
    // reason, so that check has to win over the one for open files in general.
    const tcase cases[] = {
        {packet, "it is the packet file: "},
        {dir / "./p.net", "it is the packet file: "},
        {dir / "hard.net", "it is the packet file: "},
        {dir / "sym.net", "it is the packet file: "},
        {held, "KAPSUL has it open: "},
        {dir / "held-link.txt", "KAPSUL has it open: "},
    };
    for (const auto& c : cases) {
        // Both links are remade on every pass, because link() and create_symlink() fail when the
        // name already exists.
        std::filesystem::remove(dir / "hard.net");
        std::filesystem::remove(dir / "sym.net");
        handle.close();
        term.shots.clear();
        fixture::packet p = fixture::email(1, 2, 3, 4, "the body");
        fixture::write_packets(packet, {fixture::email(1, 1, 1, 1, "first packet"), p});
        ASSERT_EQ(::link(packet.c_str(), (dir / "hard.net").c_str()), 0);
        std::filesystem::create_symlink("p.net", dir / "sym.net");
        // run() writes the packet file once more after this, with the same two packets, so the
        // copy taken here stays a valid reference. The hard link case also relies on that write
        // keeping the same file behind the name instead of replacing it.
        const std::string packet_before = fixture::read_whole(packet);
        EXPECT_EQ(run(p, c.target, {'x'}), 0) << c.target;
        ASSERT_EQ(term.shots.size(), 1u) << c.target;
        // Only the first 20 characters of the target are compared, so the check does not depend on
        // how the box shortens a long temporary path.
        EXPECT_TRUE(row_has(term.shots[0], "Not extracted, " + c.reason + c.target.substr(0, 20))) << c.target;
        EXPECT_EQ(fixture::read_whole(packet), packet_before) << c.target;
        EXPECT_EQ(fixture::read_whole(held), "held contents") << c.target;
        EXPECT_TRUE(screen_restored()) << c.target;
    }
    // A file of the same contents that is not open is written as usual.
    handle.close();
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "new"), dir / "free.txt"), 1);
    EXPECT_EQ(fixture::read_whole(dir / "free.txt"), "new");
}

// The typed name is code page 437: a UTF-8 locale gets the UTF-8 name, another the bytes.
TEST_F(extract_test, typed_name_follows_the_locale)
{
    struct tcase {
        const char* locale;
        std::string created;
    };
    // Copied into a string at once, because a later setlocale() call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
    // Byte 0x82 is an e with acute accent in code page 437, U+00E9, which UTF-8 writes as C3 A9.
    // The "1" stands in its own literal because it would otherwise be taken as another digit of
    // the hex escape.
    for (const auto& c : {tcase{"C.UTF-8", "\xC3\xA9"
                                           "1"},
                          tcase{"C", "\x82"
                                     "1"}}) {
        ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
        handle.close();
        EXPECT_EQ(run(fixture::email(1, 2, 3, 4, "text"), dir / "\x82"
                                                                "1"),
                  1)
            << c.locale;
        EXPECT_EQ(fixture::dir_entries(dir.path()), (std::vector<std::string>{"p.net", c.created})) << c.locale;
        // Removed so that the next locale's listing again holds just the packet file and one new
        // name.
        std::filesystem::remove(dir / c.created);
    }
    std::setlocale(LC_CTYPE, old_locale.c_str());
}

TEST_F(extract_test, no_whole_header_creates_nothing)
{
    struct tcase {
        const char* name;
        std::string tail;  // bytes after the first packet
    };
    for (const auto& c : {tcase{"end of file", ""}, tcase{"part of a header", std::string(10, '\x01')}}) {
        SCOPED_TRACE(c.name);
        term.shots.clear();
        fixture::packet first = fixture::email(1, 1, 1, 1, "first packet");
        // Written by hand instead of through run(), which can only produce whole packets. Either
        // nothing or ten bytes follow the first packet, too few for a header.
        fixture::write_file(dir / "p.net", fixture::bytes(first) + c.tail);
        ASSERT_TRUE(handle.open(dir / "p.net", O_RDONLY));
        term.keys({'x'});
        EXPECT_EQ(shown(extract(handle, std::int64_t(fixture::bytes(first).size()), dir / "never.txt")), 0);
        handle.close();
        // One box and no error number: a file that ends early is not a failed system call. The
        // header is checked before the window opens and before the target is created, so neither
        // may appear.
        ASSERT_EQ(term.shots.size(), 1u);
        EXPECT_TRUE(row_has(term.shots[0], "Nothing to extract."));
        EXPECT_NE(term.shots[0].ch(25, 11), 0xDA);
        EXPECT_FALSE(std::filesystem::exists(dir / "never.txt"));
        EXPECT_TRUE(screen_restored());
    }
}

TEST_F(extract_test, file_ending_inside_the_body_writes_what_was_read)
{
    // The file ends within the first piece (50), exactly on a piece boundary (8192), where the
    // next read finds nothing, and 808 bytes into the second piece (9000). Each counts as a
    // successful extraction, without a dialog.
    for (std::size_t there : {std::size_t(50), std::size_t(8192), std::size_t(9000)}) {
        SCOPED_TRACE(there);
        fixture::packet p = fixture::email(1, 2, 3, 4, mixed_body(there));
        // Lets the header claim 100000 bytes while the file holds only the shorter body; otherwise
        // the length would be that of the body.
        p.keep_lengths = true;
        p.h.length = 100000;
        std::string target = dir / ("short" + std::to_string(there));
        EXPECT_EQ(run(p, target), 1);
        handle.close();
        EXPECT_TRUE(fixture::read_whole(target) == zeros_to_lf(p.body));
    }
}

TEST_F(extract_test, write_error_is_reported)
{
    // The 20000 bytes go out as 8192, 8192 and 3616. The second write fails, so the first piece
    // stays in the target and the result is still 0.
    faults::fail_nth(faults::write, 2, ENOSPC);
    std::string target = dir / "full.txt";
    EXPECT_EQ(run(fixture::email(1, 2, 3, 4, mixed_body(20000)), target, {'x', 'x'}), 0);
    ASSERT_EQ(term.shots.size(), 2u);
    EXPECT_TRUE(row_has(term.shots[0], "Unable to write to " + target + "."));
    EXPECT_TRUE(row_has(term.shots[1], "Error " + errno_text(ENOSPC)));
    EXPECT_TRUE(screen_restored());
    EXPECT_EQ(fixture::read_whole(target).size(), 8192u);
}

TEST_F(extract_test, read_errors_are_reported)
{
    struct tcase {
        const char* name;
        int failing_read;  // the header is the first read, the first piece the second
        std::size_t written;
    };
    for (auto c : {tcase{"header", 1, 0}, tcase{"second piece", 3, 8192}}) {
        SCOPED_TRACE(c.name);
        term.shots.clear();
        // Clearing restarts the numbering of the calls, so failing_read counts from the first read
        // of this pass.
        faults::clear();
        faults::fail_nth(faults::read, c.failing_read, EIO);
        std::string target = dir / (std::string("half-") + std::to_string(c.failing_read));
        fixture::packet p = fixture::email(1, 2, 3, 4, mixed_body(20000));
        EXPECT_EQ(run(p, target, {'x', 'x'}), 0);
        handle.close();
        ASSERT_EQ(term.shots.size(), 2u);
        EXPECT_TRUE(row_has(term.shots[0], "Unable to read the packet file."));
        EXPECT_TRUE(row_has(term.shots[1], "Error " + errno_text(EIO)));
        EXPECT_TRUE(screen_restored());
        // A header that cannot be read stops the run before the target is created, so no file may
        // exist. A later failure leaves the pieces already written, here the first 8192 bytes.
        if (c.written == 0) EXPECT_FALSE(std::filesystem::exists(target));
        else EXPECT_TRUE(fixture::read_whole(target) == zeros_to_lf(p.body.substr(0, c.written)));
    }
}

TEST_F(extract_test, no_buffer_for_a_piece_ends_the_run_and_leaves_no_part_of_the_body)
{
    std::string target = dir / "oom.txt";
    fixture::packet p = fixture::email(1, 2, 3, 4, mixed_body(20000));
    // Set just before the call, so the count covers only the buffers this extraction asks for.
    fail_buffer_after(2);  // the second piece finds no memory
    // The exception passes straight through run(), so no error box is shown and no keys are
    // queued. Unlike a failed read or write, which keeps the pieces written so far, this way out
    // empties the target.
    EXPECT_THROW(run(p, target), out_of_memory_end);
    EXPECT_EQ(fixture::read_whole(target), "") << "the first piece was written, then taken back";
    EXPECT_TRUE(screen_restored()) << "the message window closed";
}

namespace {

// The body copy alone: a packet file of a first packet and then p, and an empty target.
struct copied {
    body_copy result;
    std::string target;  // the target's bytes afterwards
};

// Puts tail directly behind the second packet, so a copy that runs past the body picks it up. The
// target is truncated on each call, which lets one directory serve many cases.
copied copy_second(const fixture::tempdir& dir, const fixture::packet& p, const std::string& tail = "")
{
    const std::string first = fixture::bytes(fixture::email(1, 1, 1, 1, "first packet"));
    const std::string second = fixture::bytes(p);
    fixture::write_file(dir / "p.net", first + second + tail);
    file packet, target;
    EXPECT_TRUE(packet.open(dir / "p.net", O_RDONLY));
    EXPECT_TRUE(target.open(dir / "out.txt", O_RDWR | O_CREAT | O_TRUNC, 0644));
    packet.seek(0, SEEK_END);  // the copy reads at the packet's offset, wherever the file stands
    // Decoded from the bytes written to the file, so copy_body() gets the list and body lengths
    // that are really there and not whatever p.h held.
    const net_header_rec h = decode_header(reinterpret_cast<const std::uint8_t*>(second.data()));
    const body_copy r = copy_body(packet, std::int64_t(first.size()), h, target);
    // Closed before the target is read back, so the comparison sees the finished file.
    target.close();
    return {r, fixture::read_whole(dir / "out.txt")};
}

}  // namespace

// Past the destination list, each NUL a line feed, the next packet's bytes never taken;
// a file ending inside the body gives what was there.
TEST(copy_body_test, writes_the_body_and_only_the_body)
{
    struct tcase {
        const char* name;
        std::vector<std::uint16_t> list;
        std::string body;
        std::uint32_t claimed;  // the header's length; 0: the body's own
    };
    // 9014 bytes, so the copy takes two pieces, with NULs at the very start and the very end. The
    // conversion is thus checked on the first byte, on the last byte and in both pieces.
    const std::string body = std::string("\0Title\0", 7) + "line\r\n" + std::string(9000, 'x') + std::string("\0", 1);
    // The entry 0x0042 contains a zero byte, which would turn up as a line feed if the list were
    // copied along with the body. The last case claims 20000 bytes where only 9014 are present.
    const tcase cases[] = {
        {"no list", {}, body, 0},
        {"a list of three", {0x4141, 0x0042, 0x4343}, body, 0},
        {"empty body after a list", {7}, "", 0},
        {"cut short by the file's end", {1, 2}, body, 20000},
    };
    fixture::tempdir dir{"kapsul-copybody"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::packet p = fixture::email(2, 3, 4, 5, c.body);
        p.list = c.list;
        if (c.claimed != 0) {
            p.keep_lengths = true;
            // With keep_lengths set, the list length has to be filled in by hand too; left at 0,
            // the two list entries would be taken for the start of the body.
            p.h.list_len = std::uint16_t(c.list.size());
            p.h.length = c.claimed;
        }
        // Without the file's end cutting it, a next packet follows that must not be copied.
        const std::string next = c.claimed ? "" : fixture::bytes(fixture::email(9, 9, 9, 9, "NEXT"));
        const copied got = copy_second(dir, p, next);
        EXPECT_EQ(got.result.status, body_copy::done);
        EXPECT_TRUE(got.target == zeros_to_lf(c.body)) << "the copy differs from the body";
    }
}

TEST(copy_body_test, failed_calls_come_back_with_their_errno)
{
    struct tcase {
        const char* name;
        faults::op op;
        int nth;
        int err;
        body_copy::outcome status;
        std::size_t kept;  // bytes in the target
    };
    // copy_body() is given the header, so its first read is already the first piece, one lower
    // than in the numbering for extract(). What is kept is whole pieces: a failing third write
    // leaves two of them, 16384 bytes.
    const tcase cases[] = {
        {"first read", faults::read, 1, EIO, body_copy::read_failed, 0},
        {"second read", faults::read, 2, EIO, body_copy::read_failed, 8192},
        {"first write", faults::write, 1, ENOSPC, body_copy::write_failed, 0},
        {"third write", faults::write, 3, EFBIG, body_copy::write_failed, 16384},
    };
    fixture::tempdir dir{"kapsul-copybody"};
    const std::string body = mixed_body(30000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        faults::clear();
        faults::fail_nth(c.op, c.nth, c.err);
        const copied got = copy_second(dir, fixture::email(2, 3, 4, 5, body));
        // These are plain tests without a fixture to clean up, so the planned fault is cleared
        // here, before a later case or test could run into it.
        faults::clear();
        EXPECT_EQ(got.result.status, c.status);
        EXPECT_EQ(got.result.err, c.err);
        EXPECT_TRUE(got.target == zeros_to_lf(body.substr(0, c.kept))) << got.target.size();
    }
}
