// Every file call of each operation the operator can start, failed in turn with each
// kind of error: the failure is reported (the operation's message or the error-number
// text), the packet file holds what it held or exactly the completed change (a
// compaction's journal lets the next run finish it), nothing is left beside it, and the
// run goes on (or ends, for start-up) as it should.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browse.h"
#include "app/startup.h"
#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "greybox/dialogs.h"
#include "io/file.h"
#include "ops/compactreport.h"
#include "packet/pages.h"
#include "screens/pageview.h"
#include "store/compact.h"
#include "support/fault_sweep.h"
#include "support/screen_text.h"

namespace {

namespace key = console::key;
using testsupport::sweep;
// Keeps what every window showed while it waited for a key, so a report can be found
// after the run. Once the script is used up it answers with blanks, a few times.
struct recording_terminal : console::headless_terminal {
    std::string seen;
    // Blanks close message boxes that a failed call brings up and the script did not foresee. At
    // most 20 are handed out, so a window that keeps asking is not fed without end.
    int spare = 20;
    int read_key() override
    {
        // The screen is taken before the key is read, so the window still waiting for that key is
        // in the record even when the key closes it.
        seen += testsupport::screen_text(1, 1, 80, console::shown_rows) + "\n";
        // The count goes down only when the script is empty; scripted keys cost nothing.
        if (script.empty() && spare-- > 0) script.push_back(' ');
        return headless_terminal::read_key();
    }
};

// Packet i is sent by user i and its body grows by 37 bytes a packet, so no two packets are alike
// and a shifted or misplaced one shows up in a byte comparison. The zero byte at index 3 ("Mes",
// NUL, "age 2...") gives extraction something to convert.
std::vector<fixture::packet> packets(int n)
{
    std::vector<fixture::packet> ps;
    for (int i = 1; i <= n; ++i) {
        std::string body = "Message " + std::to_string(i) + std::string(std::size_t(i * 37), 'x');
        body[3] = '\0';
        ps.push_back(fixture::email(std::uint16_t(i), 10, 1, 20, body));
    }
    return ps;
}

// A sweep runs its first function again and again, each time with another failure, and calls the
// second to check the result. So start() builds the whole state anew per run, while SetUp only
// prepares the bytes that the file begins with.
class faults_ops_test : public ::testing::Test {
protected:
    void SetUp() override { before = fixture::bytes(ps); }
    void TearDown() override
    {
        // Faults go first, so that the rest of the teardown and the removal of the directory run
        // with working file calls. The console then lets go of the terminal before the member that
        // owns it is destroyed.
        faults::clear();
        console::set_terminal(nullptr);
        console::reset_screen();
    }

    // As start-up leaves things, on a fresh copy of the file and a fresh terminal, with
    // packet `slot` of the first page selected.
    void start(int slot = 0)
    {
        // A new terminal also empties `seen`, so reported() can't find a message left by an
        // earlier run.
        term = std::make_unique<recording_terminal>();
        console::set_terminal(term.get());
        console::video_init();
        console::present();
        // The run before may have changed the file, so its contents are put back before it is
        // opened.
        fixture::write_file(path, before);
        rs = std::make_unique<runstate>();
        rs->run.local_node = 10;
        ASSERT_TRUE(rs->file.handle.open(path, O_RDWR));
        rs->file.filename = "TEST.NET";
        rs->file.hostname = path;
        show_first_page(*rs);
        // These moves happen before the caller arms the fault, so reaching the slot is not part of
        // what is failed.
        for (int i = 0; i < slot; ++i) browse_key(*rs, key::down);
    }

    // The browse loop's promise after any key: a filled slot is selected and the
    // filled slots run from slot 0 without a gap.
    void expect_sane_page(const std::string& what)
    {
        const int last = rs->view.list.last();
        EXPECT_GE(last, 0) << what;
        EXPECT_TRUE(rs->view.highlighted >= 0 && rs->view.highlighted <= last) << what;
        for (int k = 0; k < page_slots; ++k)
            EXPECT_EQ(!rs->view.list.str[std::size_t(k)].empty(), k <= last) << what << " slot " << k;
    }

    // Searches all the screens recorded in this run, not just the last, since the message box is
    // closed by the time the check runs.
    bool reported(int err) const { return term->seen.find("Error " + errno_text(err)) != std::string::npos; }

    std::vector<fixture::packet> ps = packets(25);
    std::string before;
    // Declared before `path`, which is built from it, and before `rs`, so the run state is
    // destroyed while the directory still exists.
    fixture::tempdir dir{"kapsul-faults"};
    std::string path = dir / "TEST.NET";
    std::unique_ptr<recording_terminal> term;
    std::unique_ptr<runstate> rs;
};

TEST_F(faults_ops_test, page_turns_never_leave_an_empty_or_gapped_page)
{
    int points = sweep(
        [&](const std::function<void()>& arm) {
            // Twenty-five packets make two pages: twenty, then five and the End of File line. The
            // keys cross the boundary in both directions, starting from slot 3.
            start(3);
            arm();
            browse_key(*rs, key::pgdn);
            browse_key(*rs, key::down);
            browse_key(*rs, key::pgup);
            browse_key(*rs, key::end);
            browse_key(*rs, key::down);
        },
        [&](const std::string& what, int) {
            expect_sane_page(what);
            EXPECT_TRUE(fixture::read_whole(path) == before) << what;
        });
    // A floor on the number of points, here and in the other tests, keeps a sweep that failed next
    // to nothing from passing.
    EXPECT_GT(points, 20);
}

TEST_F(faults_ops_test, del_marks_the_packet_or_says_why_not)
{
    std::vector<fixture::packet> marked = ps;
    marked[2].h.main_type = deleted_marker;
    const std::string after = fixture::bytes(marked);
    int points = sweep(
        [&](const std::function<void()>& arm) {
            start(2);
            // Only the answer to the delete question is scripted; any error box is closed by the
            // terminal's spare blanks.
            term->keys({'y'});
            arm();
            browse_key(*rs, key::del);
        },
        [&](const std::string& what, int err) {
            const std::string now = fixture::read_whole(path);
            EXPECT_TRUE(now == before || now == after) << what;
            EXPECT_EQ(rs->file.confirmed_deletions, now == after ? 1 : 0) << what;
            // A message is required only when the mark did not reach the file. A failure after the
            // write leaves `after`, and then the counter must be 1.
            if (now == before) {
                EXPECT_TRUE(reported(err)) << what;
            }
            expect_sane_page(what);
        });
    EXPECT_GT(points, 8);
}

TEST_F(faults_ops_test, ins_puts_the_old_header_back_or_says_why_not)
{
    std::vector<fixture::packet> marked = ps;
    marked[2].h.main_type = deleted_marker;
    const std::string after_del = fixture::bytes(marked);
    int points = sweep(
        [&](const std::function<void()>& arm) {
            start(2);
            term->keys({'y'});
            // The deletion is done before arm(), so only the calls made by Ins can fail.
            browse_key(*rs, key::del);
            arm();
            browse_key(*rs, key::ins);
        },
        [&](const std::string& what, int err) {
            const std::string now = fixture::read_whole(path);
            EXPECT_TRUE(now == before || now == after_del) << what;
            EXPECT_EQ(rs->file.confirmed_deletions, now == after_del ? 1 : 0) << what;
            if (now == after_del) {
                EXPECT_TRUE(reported(err)) << what;
            }
            expect_sane_page(what);
        });
    EXPECT_GT(points, 4);
}

TEST_F(faults_ops_test, a_header_edit_is_written_whole_or_reported)
{
    std::vector<fixture::packet> edited = ps;
    edited[4].h.touser = 12;
    const std::string after = fixture::bytes(edited);
    int points = sweep(
        [&](const std::function<void()>& arm) {
            start(4);
            // Enter takes the typed 12 and Esc follows it; the expected file differs only in
            // packet 5's `touser`.
            term->type("12\r\x1b");
            arm();
            browse_key(*rs, key::alt_e);
        },
        [&](const std::string& what, int err) {
            const std::string now = fixture::read_whole(path);
            EXPECT_TRUE(now == before || now == after) << what;
            if (now == before) {
                EXPECT_TRUE(reported(err)) << what;
            }
            expect_sane_page(what);
        });
    EXPECT_GT(points, 4);
}

TEST_F(faults_ops_test, extraction_writes_the_whole_body_or_says_why_not)
{
    const std::string target = dir / "out.txt";
    std::string want = ps[1].body;
    // The extracted text has a line feed for each zero byte, so packet 2 begins "Mes", newline,
    // "age 2".
    std::replace(want.begin(), want.end(), '\0', '\n');
    int points = sweep(
        [&](const std::function<void()>& arm) {
            start(1);
            ::unlink(target.c_str());
            term->type(target + "\r");
            arm();
            browse_key(*rs, key::alt_x);
        },
        [&](const std::string& what, int err) {
            EXPECT_TRUE(fixture::read_whole(path) == before) << what;
            // access() comes first because a failed run may leave no target to read.
            const bool complete = ::access(target.c_str(), F_OK) == 0 && fixture::read_whole(target) == want;
            if (!complete) {
                EXPECT_TRUE(reported(err)) << what << "\n" << term->seen;
            }
            for (const std::string& e : fixture::dir_entries(dir.path()))
                EXPECT_TRUE(e == "TEST.NET" || e == "out.txt") << what << " " << e;
            expect_sane_page(what);
        });
    EXPECT_GT(points, 8);
}

TEST_F(faults_ops_test, compaction_keeps_the_file_as_it_was_or_the_next_run_finishes_it)
{
    std::vector<fixture::packet> marked = ps, kept;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        // Indexes 1, 4, ... 22 are marked: 8 packets go and 17 stay, with gaps all through the
        // file.
        if (i % 3 == 1) marked[i].h.main_type = deleted_marker;
        else kept.push_back(marked[i]);
    }
    const std::string old_bytes = fixture::bytes(marked), new_bytes = fixture::bytes(kept);
    compact_result res;
    std::string out;
    int points = sweep(
        [&](const std::function<void()>& arm) {
            fixture::write_file(path, old_bytes);
            // The capture opens a temporary file of its own, so it starts before the fault is
            // armed.
            testing::internal::CaptureStdout();
            arm();
            int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            res = compact_file("TEST.NET", fd, {});
            say_compaction_report(res.said);
            // A second directory entry means the journal is still there; without one the old bytes
            // must be intact.
            if (!res.ok && fixture::dir_entries(dir.path()).size() > 1) {
                // Interrupted after the first change: the next run finishes the work.
                faults::clear();
                say_compaction_report(recover_compaction("TEST.NET", fd).said);
            }
            ::close(fd);
            out = testing::internal::GetCapturedStdout();
        },
        [&](const std::string& what, int err) {
            const std::string now = fixture::read_whole(path);
            // Recovery's report goes to the same captured output, so this phrase tells which
            // contents to expect.
            const bool finished = out.find("finished an interrupted compaction") != std::string::npos;
            EXPECT_TRUE(now == (res.ok || finished ? new_bytes : old_bytes)) << what;
            EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << what;
            // Only the flush of the journal's removal may fail unreported: it is a hint.
            if (!res.ok) {
                EXPECT_NE(out.find("Error " + errno_text(err)), std::string::npos) << what << ": " << out;
            }
        });
    EXPECT_GT(points, 20);
}

TEST_F(faults_ops_test, start_up_ends_with_exit_code_1_only_when_the_packet_file_cannot_be_opened)
{
    const std::string name = dir / "START.NET";
    int code = 0;
    std::string out;
    int points = sweep(
        [&](const std::function<void()>& arm) {
            fixture::write_file(name, before);
            recording_terminal t;
            t.keys({'q'});
            console::set_terminal(&t);
            std::string arg0 = "kapsul", arg1 = name;
            char* argv[] = {arg0.data(), arg1.data(), nullptr};
            testing::internal::CaptureStdout();
            arm();
            code = kapsul_main(2, argv);
            out = testing::internal::GetCapturedStdout();
            // The terminal is local to this run, so the console must drop it before it goes out of
            // scope.
            console::set_terminal(nullptr);
        },
        [&](const std::string& what, int err) {
            EXPECT_TRUE(fixture::read_whole(name) == before) << what;
            const bool open_error = out.find("Error: Unable to open ") != std::string::npos;
            // Another file failing to open must not stop the program: it still runs to the
            // scripted 'q' and returns 0.
            EXPECT_EQ(code, open_error ? 1 : 0) << what << ": " << out;
            if (open_error) {
                EXPECT_NE(out.find("Error " + errno_text(err) + "\n"), std::string::npos) << what;
            }
        },
        faults::open);  // reads and seeks of the first page: the page-turn sweep
    EXPECT_GE(points, 4);
}

}  // namespace
