// What the rows of the key table need, checked by the key loop before their actions run:
// on a file shown read-only every row that writes gives the same refusal and no row
// changes the file or its journal, whatever the highlighted line or the selection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/browse.h"
#include "console/headless.h"
#include "console/keys.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "ops/keys.h"
#include "screens/pageview.h"
#include "store/compact.h"
#include "store/journal_file.h"

namespace {

namespace key = console::key;

// Where the highlight stands and what is selected when the key comes.
struct situation {
    const char* what;
    std::vector<int> keys;     // pressed first, from the first line, before the file is read-only
    std::vector<int> answers;  // what they ask
};

const situation situations[] = {
    {"a single packet", {key::down}, {}},
    {"a selection", {key::space, key::down, key::down, key::space, key::up}, {}},
    {"the End of File line", {key::end}, {}},
    {"a packet marked deleted in this run", {key::down, key::del}, {'y'}},
};

// Answers that take every question and box of an action on towards writing: Y to a
// question, a name to a prompt, a number typed into the header editor and Esc to save it.
std::vector<int> yes_to_everything()
{
    std::vector<int> ks;
    for (int i = 0; i < 4; ++i)
        for (int k : {int('y'), int('1'), key::enter, key::esc, int('y'), key::enter}) ks.push_back(k);
    for (int i = 0; i < 8; ++i) ks.push_back(key::esc);
    return ks;
}

// A packet file of three packets with a journal beside it that anybody may write to:
// recovery refuses it, and once the situation is set up the file is shown read-only as
// start-up shows it (or, for the check of the answers, not).
class read_only_file {
public:
    read_only_file(const situation& sit, bool read_only)
    {
        fixture::write_packets(path, fixture::numbered(3));
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        journal = dir / journal_name(std::uint64_t(st.st_ino));
        fixture::write_file(journal, std::string(9000, 'j'));
        ::chmod(journal.c_str(), 0666);

        rs.run.local_node = 10;
        rs.run.network_name = "TESTNET";  // a network found, so Alt-R has a tosser
        EXPECT_TRUE(rs.file.handle.open(path, O_RDWR));
        rs.file.filename = "TEST.NET";
        rs.file.hostname = path;
        const std::string refused = recover_compaction(rs.file.filename, rs.file.handle.fd()).read_only;
        EXPECT_FALSE(refused.empty()) << "the forged journal was not refused";
        show_first_page(rs);
        scope.term.keys(sit.answers);
        for (int k : sit.keys) browse_key(rs, k);
        EXPECT_TRUE(scope.term.script.empty());
        if (read_only) rs.file.read_only = refused;
        file_bytes = fixture::read_whole(path);
        journal_bytes = fixture::read_whole(journal);
        scope.term.shots.clear();
        scope.term.keys_read = 0;
    }

    // Presses the key with every question answered yes.
    void press(int code)
    {
        scope.term.keys(yes_to_everything());
        try {
            browse_key(rs, code);
        } catch (const console::script_exhausted&) {
            // Still asking once every answer was taken: whatever it wrote is on disk.
        }
    }

    testsupport::snapping_scope scope;
    fixture::tempdir dir;
    fixture::cwd_scope here{dir.path()};  // where a name typed without a directory lands
    std::string path = dir / "TEST.NET";
    std::string journal;
    std::string file_bytes, journal_bytes;
    runstate rs;
};

}  // namespace

TEST(key_needs, on_a_read_only_file_every_writing_row_gives_the_same_refusal_and_nothing_is_written)
{
    for (const situation& sit : situations) {
        SCOPED_TRACE(sit.what);
        std::vector<testsupport::snapshot> refusals;
        for (const key_binding& row : list_keys()) {
            SCOPED_TRACE(row.name);
            read_only_file f(sit, true);
            f.press(row.codes.front());
            EXPECT_TRUE(fixture::read_whole(f.path) == f.file_bytes) << "the packet file changed";
            EXPECT_TRUE(fixture::read_whole(f.journal) == f.journal_bytes) << "the journal changed";
            if (!(row.needs & need::writes)) continue;
            // One box, which takes one key, and the action never starts.
            ASSERT_EQ(f.scope.term.keys_read, 1);
            const testsupport::snapshot& box = f.scope.term.shots.front();
            bool says_why = false;
            for (int y = 1; y <= 23; ++y) says_why |= box.row(y, 1, 80).find(f.rs.file.read_only) != std::string::npos;
            EXPECT_TRUE(says_why) << "the box does not say why";
            if (refusals.empty()) refusals.push_back(box);
            else EXPECT_TRUE(box.cells == refusals.front().cells) << "not the same box as the first row's";
        }
        EXPECT_FALSE(refusals.empty());
    }
}

// The answers above do take each writing row as far as writing when the file may be
// written, so a row that writes without saying so is caught by the test above.
TEST(key_needs, the_answers_take_every_writing_row_to_a_write)
{
    for (const key_binding& row : list_keys()) {
        if (!(row.needs & need::writes)) continue;
        SCOPED_TRACE(row.name);
        bool wrote = false;
        for (const situation& sit : situations) {
            read_only_file f(sit, false);
            f.press(row.codes.front());
            wrote |= fixture::read_whole(f.path) != f.file_bytes;
        }
        EXPECT_TRUE(wrote);
    }
}
