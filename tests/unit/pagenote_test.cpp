// The page row's note: the counts first (the board's new packets, the selection), then
// what the file needs said, cut to what comes before its explanation when both do not fit.
#include <gtest/gtest.h>

#include <string>

#include "screens/mainscreen.h"
#include "screens/pagenote.h"

namespace {

// One state of the run and the exact note it must give. With name_leads::open_file the name adds
// nothing to the note, which leaves room for the old marks.
struct note_case {
    const char* what;
    int selected;
    std::int64_t new_packets;
    std::int64_t marked_before;
    name_leads name;
    const char* note;
};

TEST(page_note, selection_count_and_the_file_note_share_the_row)
{
    // What is cut is the part from the colon on. "11 selected; " takes 13 characters and the full
    // old marks note 44, together 57, which is too long; without the explanation 24 remain. The
    // note on a replaced file, 47 characters, still fits whole when it stands alone.
    const note_case cases[] = {
        {"nothing to say", 0, 0, 0, name_leads::open_file, ""},
        {"old marks alone", 0, 0, 7, name_leads::open_file, "7 old marks: --compact or a Del removes them"},
        {"one old mark", 0, 0, 1, name_leads::open_file, "1 old mark: --compact or a Del removes it"},
        {"the selection alone", 3, 0, 0, name_leads::open_file, "3 selected"},
        {"both, cut to fit", 11, 0, 7, name_leads::open_file, "11 selected; 7 old marks"},
        {"a moved file, cut to fit", 2, 0, 0, name_leads::nowhere, "2 selected; Moved or removed"},
        {"a replaced file comes before old marks", 0, 0, 4, name_leads::other_file,
         "The name leads to another file now: F5 reads it"},
        {"a replaced file, cut to fit", 5, 0, 4, name_leads::other_file,
         "5 selected; The name leads to another file now"},
        {"new packets alone", 0, 12, 0, name_leads::open_file, "12 new packets"},
        {"one new packet", 0, 1, 0, name_leads::open_file, "1 new packet"},
        {"new packets and the selection", 2, 3, 0, name_leads::open_file, "3 new packets, 2 selected"},
        {"all three, cut to fit", 2, 300, 7, name_leads::open_file, "300 new packets, 2 selected; 7 old marks"},
    };
    for (const note_case& c : cases) {
        // A new state for each case, so no selection or count carries over to the next.
        runstate rs;
        // Offsets 0, 100, 200 and so on keep the entries apart; the headers stay blank because the
        // note gives only their number.
        for (int i = 0; i < c.selected; ++i) rs.file.selected.add(100 * i, net_header_rec{});
        rs.view.new_packets = c.new_packets;
        rs.file.marked_before = c.marked_before;
        rs.file.name_now = c.name;
        const std::string note = page_note(rs);
        EXPECT_EQ(note, c.note) << c.what;
        // Checked apart from the text, so an expected note that is itself too wide for the row
        // fails too.
        EXPECT_LE(note.size(), std::size_t(page_note_width)) << c.what;
    }
}

}  // namespace
