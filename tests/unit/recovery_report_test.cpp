// What finishing an interrupted compaction says when the full screen is up: F5 onto the
// file, and a file opened from the glance. The report stands in a box over the file's
// first page, as read once the compaction is finished, until a key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "browse_run.h"
#include "console/keys.h"
#include "dialogs_snapshots.h"
#include "fixture/fixture.h"
#include "interrupted.h"

namespace {

namespace key = console::key;

// The shot whose rows hold text, or null.
const testsupport::snapshot* shot_showing(const std::vector<testsupport::snapshot>& shots, const std::string& text)
{
    for (const testsupport::snapshot& s : shots)
        for (int y = 1; y <= 25; ++y)
            if (s.row(y, 1, 80).find(text) != std::string::npos) return &s;
    return nullptr;
}

bool row_shows(const testsupport::snapshot& s, const std::string& text)
{
    for (int y = 1; y <= 25; ++y)
        if (s.row(y, 1, 80).find(text) != std::string::npos) return true;
    return false;
}

class recovery_report : public browse_run {};

}  // namespace

TEST_F(recovery_report, f5_onto_an_interrupted_compaction_says_so_over_the_new_first_page)
{
    start(fixture::numbered(3));
    const std::string next = dir / "NEXT.TMP";
    ASSERT_FALSE(interrupted_compaction(next).empty()) << "no failed write left a journal";
    std::filesystem::rename(next, path);
    scope.term.shots.clear();
    scope.term.keys({' '});
    press({key::f5});
    const testsupport::snapshot* box = shot_showing(scope.term.shots, "interrupted compaction (");
    ASSERT_NE(box, nullptr) << "the report was never on the screen";
    EXPECT_TRUE(row_shows(*box, "[Press a key]"));
    EXPECT_TRUE(row_shows(*box, "  1     2@   10")) << "the new file's first page under it: its packet 1 was marked";
    EXPECT_EQ(fixture::dir_entries(dir.path()), std::vector<std::string>{"TEST.NET"}) << "the journal is gone";
    EXPECT_TRUE(scope.term.script.empty()) << "the box took its key";
}

// From the glance: Enter on the network's only file, its report over its first page, then
// Q back to the glance and Q again.
TEST(recovery_report_glance, enter_on_an_interrupted_compaction_says_so_over_the_first_page)
{
    fixture::tempdir d("recovery_glance");
    fixture::lay_wwiv5_board(d.path(), "data", {{"Testnet", "nets/testnet", 1, 0}});
    const std::string file = d / "nets/testnet/s2.net";
    ASSERT_FALSE(interrupted_compaction(file).empty()) << "no failed write left a journal";
    testsupport::snapping_scope scope;
    scope.term.keys({key::enter, ' ', 'q', 'q'});
    std::string prog = "kapsul", opt = "--bbsdir", board = d.path();
    char* argv[] = {prog.data(), opt.data(), board.data(), nullptr};
    int code = -1;
    {
        fixture::stdout_capture quiet;
        code = kapsul_main(3, argv);
    }
    EXPECT_EQ(code, 0);
    const testsupport::snapshot* box = shot_showing(scope.term.shots, "interrupted compaction (");
    ASSERT_NE(box, nullptr) << "the report was never on the screen";
    EXPECT_TRUE(row_shows(*box, "  1     2@   10")) << "over the file's first page";
    EXPECT_EQ(fixture::dir_entries(d / "nets/testnet"), std::vector<std::string>{"s2.net"});
    EXPECT_TRUE(scope.term.script.empty());
}
