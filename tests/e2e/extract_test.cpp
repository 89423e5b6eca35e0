// Extraction in the real binary: Alt-X, a file name, and the body on disk byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

using e2e::board;
using e2e::main_screen_up;

namespace {

// Alt-X after keys (e.g. "Down") and name typed at the question.
void extract_to(e2e::session& s, const std::string& keys, const std::string& name)
{
    // The keys go out in one send, separated by a space as in "Down M-x"; with empty keys only M-x
    // is sent and the selection stays where it is.
    s.send(keys.empty() ? "M-x" : keys + " M-x");
    // The name is typed only once the question is up, otherwise its letters would reach the list
    // as commands. A failed ASSERT here returns from this helper only, and the calling test runs
    // on.
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    s.type(name);
    s.send("Enter");
}

// The screen is back as it was, and Q ends the run with exit code 0.
void back_and_quit(e2e::session& s, const std::string& before)
{
    // Compares characters, not colours, so a selection bar moved by Down after the text was taken
    // makes no difference.
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return c.text() == before; }));
    s.type("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

}  // namespace

TEST(extract_e2e, alt_x_writes_the_highlighted_body)
{
    // The length 6 keeps the NUL after Title. The literal is split after \x03 because the 1 and c
    // that follow are hex digits and would be read into the escape.
    std::string body = std::string("Title\0", 6) + "\x03"
                                                   "1coloured\r\n";
    while (body.size() < 20000) body += "some text of the message\r\n";
    // The body starts with 18 bytes and grows by 26 a line, so the loop stops after 769 lines at
    // 20012 bytes.
    fixture::packet listed = fixture::email(2, 3, 4, 9, body);
    // These entries are the bytes of the digits 00 and 11. If the list were extracted along with
    // the body, the comparison at the end would fail.
    listed.list = {0x3030, 0x3131};
    board b({fixture::email(1, 1, 1, 7, "first"), listed});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();

    extract_to(s, "Down", "msg.txt");
    back_and_quit(s, before);

    std::string want = body;
    // Index 5 is the NUL after the five letters of Title, expected as a line feed on disk. The
    // \x03 and the CR LF pairs are expected unchanged.
    want[5] = '\n';
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 20012-byte strings.
    EXPECT_TRUE(fixture::read_whole(b.dir / "msg.txt") == want) << "the file differs from the body";
}

TEST(extract_e2e, end_of_file_line_has_nothing_to_extract)
{
    // With a single packet, one Down lands on the End of File line.
    board b({fixture::email(1, 1, 1, 7, "only")});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();
    extract_to(s, "Down", "none.txt");
    // The refusal comes only after a name was entered, as extract_to has already answered the
    // question.
    ASSERT_TRUE(e2e::shows(s, "Nothing to extract."));
    s.send("Space");
    back_and_quit(s, before);
    EXPECT_FALSE(std::filesystem::exists(b.dir / "none.txt"));
}

TEST(extract_e2e, target_in_a_missing_directory_shows_both_dialogs)
{
    board b({fixture::email(1, 1, 1, 7, "body")});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();
    extract_to(s, "", "nodir/x.txt");
    ASSERT_TRUE(e2e::shows(s, "Unable to open nodir/x.txt for writing."));
    EXPECT_FALSE(s.capture().contains("Extracting to")) << "the message window closes first";
    s.send("Space");
    ASSERT_TRUE(e2e::shows(s, "Error ENOENT"));
    s.send("Space");
    back_and_quit(s, before);
    // The missing directory must not be created on the way to the error.
    EXPECT_FALSE(std::filesystem::exists(b.dir / "nodir"));
}

// An existing file is replaced only after Y; N and Esc leave it byte for byte, and a
// directory is refused as before, without the question.
TEST(extract_e2e, an_existing_file_is_replaced_only_when_the_operator_says_so)
{
    board b({fixture::email(1, 1, 1, 7, "the new body")});
    // Nine characters of text and three bytes after them; without the length 12 the string would
    // end at the NUL.
    const std::string old_bytes = std::string("s12 bytes\0\x01\xFF", 12);
    fixture::write_file(b.dir / "s12.net", old_bytes);
    std::filesystem::create_directories(b.dir / "adir");
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();
    // Enter alone also means no, the capital N of the prompt.
    for (const char* no : {"n", "Escape", "Enter"}) {
        extract_to(s, "", "s12.net");
        ASSERT_TRUE(e2e::shows(s, "s12.net exists. Replace it? [yN]")) << no;
        // In the question box's place: the frame at columns 8 and 72.
        const e2e::screen q = s.capture();
        EXPECT_EQ(q.ch(8, 10), "┌") << s.pane_text();
        EXPECT_EQ(q.ch(72, 14), "┘") << s.pane_text();
        EXPECT_FALSE(q.contains("Extracting to")) << s.pane_text();
        s.send(no);
        // Waiting for the list to return makes sure the answer was handled before the file is
        // read.
        ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return c.text() == before; })) << no;
        EXPECT_TRUE(fixture::read_whole(b.dir / "s12.net") == old_bytes) << no;
    }
    extract_to(s, "", "adir");
    ASSERT_TRUE(e2e::shows(s, "Unable to open adir for writing."));
    // Checked while the error box is still up.
    EXPECT_TRUE(e2e::not_on_screen(s, "Replace it?"));
    s.send("Space");
    ASSERT_TRUE(e2e::shows(s, "Error EISDIR (Is a directory)"));
    s.send("Space");
    ASSERT_TRUE(e2e::reaches(s, [&](const e2e::screen& c) { return c.text() == before; }));

    extract_to(s, "", "s12.net");
    ASSERT_TRUE(e2e::shows(s, "Replace it? [yN]"));
    s.type("y");
    back_and_quit(s, before);
    EXPECT_EQ(fixture::read_whole(b.dir / "s12.net"), "the new body");
}

TEST(extract_e2e, the_packet_file_is_refused_and_kept)
{
    board b({fixture::email(1, 1, 1, 7, "body")});
    const std::string packet = fixture::read_whole(b.file());
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();
    // The /./ step names the same file with a different text than NET1/PAGE.NET, so comparing the
    // typed name alone would not find the match.
    extract_to(s, "", "NET1/./PAGE.NET");
    ASSERT_TRUE(e2e::shows(s, "Not extracted, it is the packet file: NET1/./PAGE.NET"));
    s.send("Space");
    back_and_quit(s, before);
    EXPECT_TRUE(fixture::read_whole(b.file()) == packet) << "the packet file changed";
}

TEST(extract_e2e, a_typed_name_is_created_in_utf8)
{
    board b({fixture::email(1, 1, 1, 7, "body")});
    e2e::session s(b.run());
    ASSERT_TRUE(e2e::reaches(s, main_screen_up));
    const std::string before = s.capture().text();
    // C3 A9 and E2 96 91 are the UTF-8 forms of the first two characters. The 1 stands in its own
    // literal because it is a hex digit and would extend \x91.
    extract_to(s, "",
               "\xC3\xA9\xE2\x96\x91"
               "1");  // é, a light shade, 1
    back_and_quit(s, before);
    // Not the code page 437 bytes 0x82 0xB0 '1'.
    EXPECT_FALSE(std::filesystem::exists(b.dir / "\x82\xB0"
                                                 "1"));
    EXPECT_EQ(fixture::read_whole(b.dir / "\xC3\xA9\xE2\x96\x91"
                                          "1"),
              "body");
}
