// Start-up's walk over the headers: made in steps of any size it counts what one walk
// counts and fills the page table a page walk fills; a failed read ends it without a
// count; keys come before it in the browse loop, and the jumps use the table it fills.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

#include "app/browse.h"
#include "browse_run.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fixture/locks.h"
#include "fixture/synth.h"
#include "io/file.h"
#include "ops/jump.h"
#include "packet/pagewalk.h"
#include "run/startwalk.h"
#include "screens/mainscreen.h"
#include "screens/pagenote.h"

namespace {

namespace key = console::key;
constexpr auto forever = std::chrono::steady_clock::time_point::max();
constexpr std::int64_t no_cap = std::numeric_limits<std::int64_t>::max();

fixture::synth_result synth(const std::string& path, std::uint64_t count, std::uint32_t body_max, bool sparse,
                            std::uint64_t seed)
{
    fixture::synth_options o;
    o.count = count;
    o.body_max = body_max;
    o.deleted_share = 0.1;
    o.list_share = 0.05;
    o.sparse = sparse;
    o.seed = seed;
    fixture::synth_result r = fixture::synth_file(path, o);
    EXPECT_TRUE(r.ok) << r.error;
    return r;
}

// The page table of one page walk from the first page to the last.
std::vector<std::int64_t> walked_table(file& f)
{
    std::vector<std::int64_t> table{0};
    page_walker w(f, table, 0, 0);
    while (w.next_page()) {
    }
    return table;
}

}  // namespace

// Small bodies (read a buffer at a time) and large sparse ones (each header read alone),
// walked a header a step, a few, a page, and all at once.
TEST(start_walk, steps_of_any_size_count_the_marks_and_packets_and_fill_the_page_table)
{
    fixture::tempdir dir;
    struct layout {
        const char* what;
        std::uint64_t count;
        std::uint32_t body_max;
        bool sparse;
    };
    for (const layout& l :
         {layout{"small bodies", 1234, 100, false}, layout{"large sparse bodies", 777, 40000, true}}) {
        const std::string path = dir / "F.NET";
        const fixture::synth_result r = synth(path, l.count, l.body_max, l.sparse, 5);
        file f;
        ASSERT_TRUE(f.open(path, O_RDONLY));
        const std::vector<std::int64_t> expected = walked_table(f);
        for (std::int64_t step : {std::int64_t(1), std::int64_t(3), std::int64_t(20), std::int64_t(333), no_cap}) {
            header_walk w;
            std::vector<std::int64_t> table{0};
            int steps = 0;
            while (!w.step(f, table, board_kind::none, nullptr, step, forever)) ++steps;
            EXPECT_TRUE(w.done()) << l.what << ", " << step;
            EXPECT_EQ(w.marked(), std::int64_t(r.deleted)) << l.what << ", " << step;
            EXPECT_EQ(w.packets(), std::int64_t(r.packets)) << l.what << ", " << step;
            EXPECT_EQ(w.length(), std::int64_t(r.bytes)) << l.what << ", " << step;
            EXPECT_EQ(table, expected) << l.what << ", " << step;
            // Each step takes its share of the slots, the End of File line's included.
            const std::int64_t slots = std::int64_t(l.count + (l.count % 20 != 0 ? 1 : 0));
            EXPECT_EQ(steps, step == no_cap ? 0 : int((slots + step - 1) / step - 1)) << l.what << ", " << step;
            EXPECT_TRUE(w.step(f, table, board_kind::none, nullptr, step, forever)) << "over stays over";
        }
    }
}

// The walk goes on to wherever the file ends when the step begins, and the marks this
// run made are not counted as the file's own.
TEST(start_walk, walks_on_into_what_the_board_appends_and_leaves_this_runs_marks_out)
{
    fixture::tempdir dir;
    const std::string path = dir / "F.NET";
    std::vector<fixture::packet> ps = fixture::numbered(50);
    for (int i : {3, 30, 44}) ps[std::size_t(i)].h.main_type = deleted_marker;
    fixture::write_packets(path, ps);
    file_part part;
    ASSERT_TRUE(part.handle.open(path, O_RDWR));
    part.page_starts = {0};
    // Packet 30 was marked by a Del of this run; packet 44 by an earlier one.
    const std::int64_t at30 = std::int64_t(fixture::bytes({ps.begin(), ps.begin() + 30}).size());
    const std::int64_t at44 = std::int64_t(fixture::bytes({ps.begin(), ps.begin() + 44}).size());
    bool fresh = false;
    part.run_deletions.add(at30, {fixture::numbered(31)[30].h.main_type, 1}, fresh);
    part.run_deletions.add(at44, {ps[44].h.main_type, 1}, fresh);

    header_walk first_steps;
    std::vector<std::int64_t> table{0};
    ASSERT_FALSE(first_steps.step(part.handle, table, board_kind::none, nullptr, 10, forever));
    part.walk = first_steps;
    std::vector<fixture::packet> more = fixture::numbered(5);
    more[1].h.main_type = deleted_marker;
    ASSERT_GE(fixture::board_append(path, fixture::bytes(more)), 0);

    EXPECT_TRUE(walk_headers_on(part, std::chrono::milliseconds(1000)));
    EXPECT_EQ(part.marked_before, std::optional<std::int64_t>(3)) << "3, 44 and the appended one; not 30";
    EXPECT_EQ(part.counted, 55);
    EXPECT_EQ(part.counted_length, std::int64_t(fixture::read_whole(path).size()));

    // Cut to its first 20 packets by another program after a step: counted again.
    header_walk cut_under_it;
    ASSERT_FALSE(cut_under_it.step(part.handle, table, board_kind::none, nullptr, 30, forever));
    ASSERT_EQ(::truncate(path.c_str(), off_t(fixture::bytes({ps.begin(), ps.begin() + 20}).size())), 0);
    while (!cut_under_it.step(part.handle, table, board_kind::none, nullptr, 7, forever)) {
    }
    EXPECT_TRUE(cut_under_it.done());
    EXPECT_EQ(cut_under_it.packets(), 20);
    EXPECT_EQ(cut_under_it.marked(), 1) << "packet 3 alone is left";
}

// Whichever read fails, the walk ends there with no count: the page row says nothing
// rather than a number the file does not hold.
TEST(start_walk, a_failed_read_ends_the_walk_without_a_count)
{
    fixture::tempdir dir;
    const std::string path = dir / "F.NET";
    synth(path, 300, 30000, true, 9);
    int failures = 0;
    for (int n = 1;; ++n) {
        file_part part;
        ASSERT_TRUE(part.handle.open(path, O_RDONLY));
        part.page_starts = {0};
        faults::clear();
        faults::fail_nth(faults::read, n, EIO);
        while (!walk_headers_on(part, std::chrono::milliseconds(1000))) {
        }
        const bool failed = faults::injected() > 0;
        faults::clear();
        if (!failed) {
            EXPECT_TRUE(part.marked_before.has_value()) << "no read failed: the count is there";
            break;
        }
        ++failures;
        EXPECT_FALSE(part.walk.done()) << n;
        EXPECT_FALSE(part.marked_before.has_value()) << n;
        EXPECT_EQ(part.counted, -1) << n;
    }
    EXPECT_GT(failures, 250) << "each header read alone, every one of them failed once";
}

class start_walk_browse : public browse_run {};

// Keys waiting are answered before the walk takes a step; once no key waits it runs to
// the end, and the page row tells the count.
TEST_F(start_walk_browse, keys_come_first_and_the_page_row_tells_the_old_marks_once_counted)
{
    std::vector<fixture::packet> ps = fixture::numbered(45);
    for (int i : {0, 25, 44}) ps[std::size_t(i)].h.main_type = deleted_marker;
    start(ps);
    scope.term.keys({key::pgdn, key::pgdn, 'q'});
    browse(rs);
    EXPECT_EQ(rs.view.page_number, 2);
    EXPECT_FALSE(rs.file.walk.over()) << "no step while keys waited";
    EXPECT_EQ(page_note(rs), "");

    rs.run.done = false;
    scope.term.keys({key::none, 'q'});
    browse(rs);
    EXPECT_TRUE(rs.file.walk.done());
    const std::string note = "3 old marks: --compact or a Del removes them";
    EXPECT_EQ(scope.term.shots.back().row(3, 15, 14 + int(note.size())), note);
}

// Once the walk has filled the page table, Ctrl-End and Alt-G read the last page and
// little else; the table is not trusted past a file cut short since.
TEST_F(start_walk_browse, jumps_go_straight_to_a_page_the_walk_has_found)
{
    synth(path, 2000, 60000, true, 3);
    ASSERT_TRUE(rs.file.handle.open(path, O_RDWR));
    show_first_page(rs);
    while (!walk_headers_on(rs.file, std::chrono::milliseconds(1000))) {
    }
    const std::vector<std::int64_t> table = rs.file.page_starts;
    ASSERT_EQ(table.size(), 101u);

    faults::clear();
    (void)jump_last(rs);
    EXPECT_EQ(rs.view.page_number, 99);
    EXPECT_EQ(rs.view.shown.offset, table[100]);
    EXPECT_LE(faults::calls(faults::read), 25) << "the last page and one buffer, not the file";
    (void)jump_first(rs);
    faults::clear();
    jump_to_packet(rs, 1990);
    EXPECT_EQ(rs.view.page_number, 99);
    EXPECT_EQ(rs.view.highlighted, 9);
    EXPECT_LE(faults::calls(faults::read), 25);

    // Cut to about half by another program: the last page is found from the pages that
    // still lie inside the file.
    (void)jump_first(rs);
    ASSERT_EQ(::truncate(path.c_str(), off_t(table[51] + 10)), 0);
    (void)jump_last(rs);
    EXPECT_EQ(rs.view.page_number, 50);
    EXPECT_EQ(rs.view.shown.offset, table[51]);
    EXPECT_EQ(packets_on(rs.view.shown), 1) << "the header cut short is the last line";
    faults::clear();
}
