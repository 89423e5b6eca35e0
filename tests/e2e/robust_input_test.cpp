// What a new user might hand KAPSUL, with the real binary in tmux: odd packet files,
// broken board files, odd names, terminals and locales. Each gets a clear message and
// exit code 1, or works (the list comes up and q ends the run with the file untouched).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/exec_kapsul.h"
#include "support/screen_expect.h"
#include "support/tmux.h"

namespace {

// One row of the table. lay builds the directory, args follow the program's name, and refused
// picks the branch: with a text in it the run must end with code 1 and show both texts, without
// one the list must come up and q must end the run with code 0.
struct input_case {
    const char* what;
    std::function<void(fixture::tempdir&)> lay;  // writes PKT.NET (or what stands for it)
    std::vector<std::string> args = {"pkt"};
    std::string refused;  // the error line expected, or empty when the run works
    std::string shown;    // a text the screen or the output shows
    // Root passes over permission bits, so a case about them proves something only when the
    // program runs under another user id.
    bool as_nobody = false;
};

// A packet with an empty body whose header claims the given lengths; the caller appends whatever
// bytes are to follow. For a list of 65535 entries of 2 bytes and a length of 5, that is 131070
// bytes and then "hello", so the next packet starts right behind them.
std::string header(std::uint16_t list_len, std::uint32_t length)
{
    fixture::packet p = fixture::email(1, 10, 1, 20, "");
    p.h.list_len = list_len;
    p.h.length = length;
    p.keep_lengths = true;
    return fixture::bytes(p);
}

void put(fixture::tempdir& d, const std::string& name, const std::string& bytes)
{
    fixture::write_file(d / name, bytes);
}

// Five well-formed packets. Many cases wait for the row of sender 5, which shows that reading got
// past whatever stood before it, and later tests compare the file with these bytes after the run.
const std::string five = fixture::bytes(fixture::numbered(5));

// The cases that cannot be opened come first, then odd packet data, then broken board files beside
// a good packet file. On Linux, error 22 is EINVAL and 36 is ENAMETOOLONG: 5000 letters are far
// beyond the 255 bytes a file name may have.
std::vector<input_case> cases()
{
    return {
        {"a directory",
         [](auto& d) { ::mkdir((d / "PKT.NET").c_str(), 0755); },
         {"pkt"},
         "Error EISDIR (Is a directory)",
         "Error: Unable to open PKT.NET"},
        {"a FIFO",
         [](auto& d) { ::mkfifo((d / "PKT.NET").c_str(), 0644); },
         {"pkt"},
         "Error 22",
         "Error: Unable to open PKT.NET"},
        {"/dev/zero",
         [](auto& d) { ::symlink("/dev/zero", (d / "PKT.NET").c_str()); },
         {"pkt"},
         "Error 22",
         "Error: Unable to open PKT.NET"},
        {"no permissions",
         [](auto& d) {
             // Written before the chmod, since a file of mode 0 could not be opened for writing
             // afterwards by an ordinary owner.
             put(d, "PKT.NET", five);
             ::chmod((d / "PKT.NET").c_str(), 0);
         },
         {"pkt"},
         "Error EACCES (Permission Denied)",
         "Error: Unable to open PKT.NET",
         true},
        {"read-only",
         [](auto& d) {
             // Mode 0444 still lets everyone read, so the EACCES expected here means that the
             // program asks for write access when it opens the file.
             put(d, "PKT.NET", five);
             ::chmod((d / "PKT.NET").c_str(), 0444);
         },
         {"pkt"},
         "Error EACCES (Permission Denied)",
         "Error: Unable to open PKT.NET",
         true},
        {"a missing file",
         [](auto&) {},
         {"pkt"},
         "Error ENOENT (No such file or dir)",
         "Error: Unable to open PKT.NET"},
        {"a very long name", [](auto&) {}, {std::string(5000, 'n')}, "Error 36", "NNNN.NET"},
        {"an empty file", [](auto& d) { put(d, "PKT.NET", ""); }, {"pkt"}, "", "* * * * * * End of File"},
        {"a 1-byte file", [](auto& d) { put(d, "PKT.NET", "\x07"); }, {"pkt"}, "", "    0@    0 to    0@    7"},
        {"a header claiming 4 GB",
         [](auto& d) { put(d, "PKT.NET", header(0, 0xFFFFFFFFu) + "short body"); },
         {"pkt"},
         "",
         "4294967295"},
        {"a list of 65535 entries",
         [](auto& d) { put(d, "PKT.NET", header(65535, 5) + std::string(131070, '\x01') + "hello" + five); },
         {"pkt"},
         "",
         "    5@   10 to    1@   20"},
        {"a non-ASCII name",
         [](auto& d) { put(d, "m\xc3\xa4il.net", five); },
         {"m\xc3\xa4il"},
         "",
         "    5@   10 to    1@   20"},
        {"CONFIG.DAT empty",
         [](auto& d) {
             put(d, "PKT.NET", five);
             put(d, "CONFIG.DAT", "");
         },
         {"pkt"},
         "",
         "    5@   10 to    1@   20"},
        {"CONFIG.DAT short, NETWORKS.DAT short",
         [](auto& d) {
             put(d, "PKT.NET", five);
             put(d, "CONFIG.DAT", std::string(100, 'x'));
             ::mkdir((d / "DATA").c_str(), 0755);
             // DATA is the directory assumed when CONFIG.DAT gives none that can be used, so the
             // short NETWORKS.DAT has to lie there to be met at all.
             put(d, "DATA/NETWORKS.DAT", std::string(99, 'y'));
         },
         {"pkt"},
         "",
         "    5@   10 to    1@   20"},
        {"CONFIG.DAT and NETWORKS.DAT of 0xFF",
         [](auto& d) {
             put(d, "PKT.NET", five);
             // With every byte 0xFF there is no NUL to end a string, and an unsigned 16-bit number
             // reads as 65535, so neither text nor numbers from the record can be used unchecked.
             put(d, "CONFIG.DAT", std::string(5660, '\xff'));
             ::mkdir((d / "DATA").c_str(), 0755);
             put(d, "DATA/NETWORKS.DAT", std::string(300, '\xff'));
         },
         {"pkt"},
         "",
         "    5@   10 to    1@   20"},
        {"NETWORKS.DAT empty, network 3",
         [](auto& d) {
             put(d, "PKT.NET", five);
             // This CONFIG.DAT is well formed and names the data directory, so the lookup gets as
             // far as NETWORKS.DAT and finds no record there for network 3. The list must still
             // come up from the current directory.
             fixture::write_file(d / "CONFIG.DAT", fixture::config_dat("DATA\\"));
             ::mkdir((d / "DATA").c_str(), 0755);
             put(d, "DATA/NETWORKS.DAT", "");
         },
         {"pkt", ".3"},
         "",
         "    5@   10 to    1@   20"},
    };
}

}  // namespace

TEST(robust_input, each_odd_input_gets_a_clear_message_or_works)
{
    for (const input_case& c : cases()) {
        SCOPED_TRACE(c.what);
        // Each case gets a directory of its own, so nothing laid for one is seen by the next. It
        // is then opened to mode 0755 because user 65534 must be able to enter it.
        fixture::tempdir d("kapsul-input");
        ::chmod(d.path().c_str(), 0755);
        c.lay(d);
        struct stat first {};
        // lstat looks at the name itself and does not follow a link. Without the check for a
        // regular file, read_whole would go on without end on the link to /dev/zero and could wait
        // for a writer on the FIFO.
        const bool regular = ::lstat((d / "PKT.NET").c_str(), &first) == 0 && S_ISREG(first.st_mode);
        const std::string before = regular ? fixture::read_whole(d / "PKT.NET") : "";
        e2e::options o;
        // Without a program file that the other user can run, the case counts as failed, not
        // skipped, and the remaining cases still run.
        if (c.as_nobody && testsupport::kapsul_for_anyone().path.empty()) {
            ADD_FAILURE() << testsupport::kapsul_for_anyone().why;
            continue;
        }
        // setpriv changes the user and group ids, drops the supplementary groups and then executes
        // the program in its own place, so the exit code seen below is the program's.
        if (c.as_nobody)
            o.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      testsupport::kapsul_for_anyone().path};
        else o.argv = {KAPSUL_BIN};
        // Appended after either form of the command, so the arguments always follow the program's
        // path.
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        o.cwd = d.path();
        e2e::session s(o);
        if (!c.refused.empty()) {
            // The exit is awaited first, so the text read from the pane is complete.
            EXPECT_TRUE(e2e::exits_with(s, 1));
            const std::string text = s.pane_text();
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
            EXPECT_NE(text.find(c.refused), std::string::npos) << text;
        } else {
            // Each key is sent only once the screen it is meant for has appeared; sent earlier, it
            // could be taken by the screen before. The first q leaves the packet's text for the
            // list, and the second ends the program.
            ASSERT_TRUE(e2e::shows(s, c.shown));
            s.send("End Enter");
            ASSERT_TRUE(e2e::shows(s, "uit, PgUp back, any other key"));
            s.send("q");
            ASSERT_TRUE(e2e::shows(s, "Network Packet Editor"));
            s.send("PageDown q");
            EXPECT_TRUE(e2e::exits_with(s, 0));
        }
        struct stat st {};
        // Only a regular file its owner may read is compared: mode 0444 has the 0400 bit and is
        // checked, mode 0 has not and is passed over.
        if (::lstat((d / "PKT.NET").c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0400)) {
            EXPECT_TRUE(fixture::read_whole(d / "PKT.NET") == before);
        }
        ::chmod((d / "PKT.NET").c_str(), 0644);
    }
}

// Terminals and locales: too small (a notice until it is big enough), large, 8 colours,
// the Linux console, no UTF-8.
TEST(robust_input, terminals_of_other_sizes_kinds_and_locales)
{
    // One file serves all the terminals, since no run may change it; the comparison after the loop
    // covers them all.
    fixture::tempdir d("kapsul-term");
    fixture::write_file(d / "PKT.NET", five);
    struct term_case {
        const char* what;
        int cols, rows;
        std::string term;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const std::vector<term_case> terms = {
        {"79x24", 79, 24, "tmux-256color", {}},   {"80x23", 80, 23, "tmux-256color", {}},
        {"200x60", 200, 60, "tmux-256color", {}}, {"TERM=xterm", 80, 25, "xterm", {}},
        {"TERM=linux", 80, 25, "linux", {}},      {"LANG=C", 80, 25, "tmux-256color", {{"LC_ALL", "C"}, {"LANG", "C"}}},
    };
    for (const term_case& t : terms) {
        SCOPED_TRACE(t.what);
        e2e::options o;
        o.argv = {KAPSUL_BIN, "pkt"};
        o.cwd = d.path();
        o.cols = t.cols;
        o.rows = t.rows;
        o.term = t.term;
        o.env = t.env;
        e2e::session s(o);
        // 79x24 is one column short and 80x23 one row short, so both edges of the limit are tried.
        // The resize goes to exactly 80x24, the smallest size accepted, and the same run must then
        // draw the list without being restarted.
        if (t.cols < 80 || t.rows < 24) {
            ASSERT_TRUE(e2e::shows(s, "Please make the window at least 80x24"));
            s.resize(80, 24);
        }
        ASSERT_TRUE(e2e::shows(s, "    5@   10 to    1@   20"));
        EXPECT_TRUE(e2e::on_screen(s, "Network Packet Editor"));
        s.send("q");
        EXPECT_TRUE(e2e::exits_with(s, 0));
    }
    EXPECT_TRUE(fixture::read_whole(d / "PKT.NET") == five);
}

// Batch mode on the same odd files: refused at once, never waiting on a FIFO or reading
// /dev/zero without end.
TEST(robust_input, batch_mode_refuses_what_is_not_a_regular_file)
{
    fixture::tempdir d("kapsul-batch-odd");
    ::mkfifo((d / "FIFO.NET").c_str(), 0644);
    ::symlink("/dev/zero", (d / "ZERO.NET").c_str());
    ::mkdir((d / "DIR.NET").c_str(), 0755);
    // The names are given in lower case and without an extension, and still have to lead to
    // FIFO.NET, ZERO.NET and DIR.NET.
    for (const char* name : {"fifo", "zero", "dir"}) {
        for (const char* mode : {"--list", "--compact"}) {
            SCOPED_TRACE(std::string(mode) + " " + name);
            e2e::options o;
            o.argv = {KAPSUL_BIN, mode, name};
            o.cwd = d.path();
            e2e::session s(o);
            // The short limit is part of the test: a run that waits on the FIFO or keeps reading
            // zeros fails here.
            EXPECT_TRUE(e2e::exits_with(s, 1, 5));
            EXPECT_TRUE(e2e::pane_has(s, "Error: Unable to open "));
        }
    }
    // A compaction that put a new file in place of the name would leave a regular file here, which
    // lstat would show.
    struct stat st {};
    EXPECT_TRUE(::lstat((d / "ZERO.NET").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(::lstat((d / "FIFO.NET").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// A packet file reached through a symbolic link: compaction rewrites the file the link
// points at, and the link stays a link.
TEST(robust_input, compaction_through_a_symbolic_link_keeps_the_link)
{
    fixture::tempdir d("kapsul-link");
    std::vector<fixture::packet> ps = fixture::numbered(4);
    // The second of four packets is marked, so the compaction has to move the two behind it and
    // the result is packets 1, 3 and 4.
    ps[1].h.main_type = deleted_marker;
    fixture::write_packets(d / "real.net", ps);
    ::symlink("real.net", (d / "LINK.NET").c_str());
    e2e::options o;
    o.argv = {KAPSUL_BIN, "--compact", "link"};
    o.cwd = d.path();
    e2e::session s(o);
    EXPECT_TRUE(e2e::exits_with(s, 0));
    struct stat st {};
    // Renaming a finished copy over LINK.NET would replace the link and leave real.net as it was;
    // this check and the one on the contents rule that out together.
    EXPECT_TRUE(::lstat((d / "LINK.NET").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    ps.erase(ps.begin() + 1);
    EXPECT_TRUE(fixture::read_whole(d / "real.net") == fixture::bytes(ps));
}

// A terminal that cannot address its cursor: the program says so instead of drawing
// garbage, and ends with exit code 1 and the file untouched.
TEST(robust_input, a_dumb_terminal_is_refused_with_a_message)
{
    fixture::tempdir d("kapsul-dumb");
    fixture::write_file(d / "PKT.NET", five);
    e2e::options o;
    o.argv = {KAPSUL_BIN, "pkt"};
    o.cwd = d.path();
    // The terminfo entry for "dumb" has no cursor addressing, which is what the full-screen
    // display depends on.
    o.term = "dumb";
    e2e::session s(o);
    EXPECT_TRUE(e2e::exits_with(s, 1));
    EXPECT_TRUE(e2e::pane_has(s, "the terminal type \"dumb\" cannot move the cursor"));
    EXPECT_TRUE(fixture::read_whole(d / "PKT.NET") == five);
}

// Alt-X into a FIFO that nobody reads: refused at once instead of waiting for ever, and
// the run goes on.
TEST(robust_input, extraction_into_a_fifo_is_refused)
{
    fixture::tempdir d("kapsul-fifo-target");
    // The body is larger than the 65536 bytes a Linux pipe holds by default, so writing it to a
    // FIFO without a reader could not finish.
    fixture::write_packets(d / "PKT.NET", {fixture::email(1, 10, 1, 20, std::string(100000, 'x'))});
    ::mkfifo((d / "target").c_str(), 0644);
    e2e::options o;
    o.argv = {KAPSUL_BIN, "pkt"};
    o.cwd = d.path();
    e2e::session s(o);
    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20"));
    s.send("M-x");
    ASSERT_TRUE(e2e::shows(s, "Extract to what file?"));
    s.type("target");
    s.send("Enter");
    // The refusal comes as two messages, each waiting for a key: first the file's name, then the
    // error number. Both must be dismissed before q reaches the list.
    ASSERT_TRUE(e2e::shows(s, "Unable to open target for writing."));
    s.send("Space");
    ASSERT_TRUE(e2e::shows(s, "Error 22"));
    s.send("Space");
    s.send("q");
    EXPECT_TRUE(e2e::exits_with(s, 0));
}

// A FIFO, a directory or a device as CONFIG.DAT or NETWORKS.DAT: start-up, --list and
// --compact never wait on it; a line says it cannot be read and the lookup goes on as
// without it.
TEST(robust_input, odd_board_record_files_never_block_and_are_said)
{
    struct odd {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* why;
    };
    // The reasons are the system's texts for EINVAL and EISDIR. A directory has an error of its
    // own, while the FIFO and the device share one.
    const odd kinds[] = {
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "Invalid argument"},
        {"a directory", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, "Is a directory"},
        {"a device", [](const std::string& p) { ::symlink("/dev/zero", p.c_str()); }, "Invalid argument"},
    };
    struct board_file {
        const char* name;
        const char* line;  // the line's text after the name and its reason
    };
    const board_file files[] = {
        {"CONFIG.DAT", ".  Assuming syscfg.datadir is DATA\\ "},
        {"DATA/NETWORKS.DAT", ".  Assuming current directory for pkt."},
    };
    for (const auto& f : files) {
        for (const auto& k : kinds) {
            // An empty mode stands for the interactive program. Two files, three kinds and three
            // modes make 18 runs, each in a fresh directory.
            for (const char* mode : {"", "--list", "--compact"}) {
                SCOPED_TRACE(std::string(f.name) + " as " + k.what + " " + mode);
                fixture::tempdir d("kapsul-odd-board");
                ::mkdir((d / "DATA").c_str(), 0755);
                fixture::write_file(d / "PKT.NET", five);
                k.make(d / f.name);
                e2e::options o;
                // The shell takes KAPSUL_BIN as $0. The mode stands unquoted in the script, so an
                // empty one vanishes and is not passed as an empty argument. The sleep keeps the
                // pane open, so the output and the exit code can still be read.
                o.argv = {"/bin/sh", "-c", std::string("\"$0\" ") + mode + " pkt; echo \"exit=$?\"; sleep 60",
                          KAPSUL_BIN};
                o.cwd = d.path();
                e2e::session s(o);
                std::string board_name = f.name;
                // The program's messages write the path with a backslash, as DATA\NETWORKS.DAT,
                // while the file was made with a slash.
                std::replace(board_name.begin(), board_name.end(), '/', '\\');
                const std::string line = board_name + " cannot be read (" + k.why + ")" + f.line;
                if (*mode == '\0') {
                    // Start-up goes on to the list; q ends the run.
                    ASSERT_TRUE(e2e::shows(s, "    1@   10 to    1@   20", 5));
                    s.send("q");
                    ASSERT_TRUE(e2e::shows(s, "exit=0", 5));
                } else {
                    ASSERT_TRUE(e2e::shows(s, "exit=0", 5));
                    // The line is wider than the pane: compared with the rows joined.
                    std::string joined = s.pane_text();
                    std::erase(joined, '\n');
                    // Spaces at the end of the expected line are cut off before the search, since
                    // they may not survive in the pane's text: the CONFIG.DAT line is compared
                    // only up to the backslash after DATA.
                    EXPECT_NE(joined.find(line.substr(0, line.find_last_not_of(' ') + 1)), std::string::npos)
                        << s.pane_text();
                }
                EXPECT_TRUE(fixture::read_whole(d / "PKT.NET") == five);
            }
        }
    }
}
