#include "ops/reopen.h"

#include <cerrno>

#include "greybox/dialogs.h"
#include "io/ownlinks.h"
#include "packet/pagewalk.h"
#include "screens/mainscreen.h"
#include "screens/pageview.h"
#include "store/compact.h"
#include "store/sharing.h"

namespace {

// This run's marks stay with the old file: the compaction at the end is the new one's.
std::string marks_left_text(file_place old_place, int marks)
{
    if (marks == 0) return "";
    const std::string n = std::to_string(marks) + (marks == 1 ? " packet" : " packets");
    if (old_place == file_place::gone) return "The " + n + " marked in this run went with the old file.";
    return "The " + n + " marked in this run " + (marks == 1 ? "stays" : "stay") + " marked in the old file.";
}

// A compaction a crash left in the new file is finished first, as start-up does; a
// journal that was refused leaves the new file read-only, with read_only saying why.
bool finish_pending(file& f, const std::string& name, board_kind board, std::string& read_only)
{
    read_only.clear();
    if (!compaction_pending(f.fd())) return true;
    board_lock lock(f.fd(), name, lock_wait::box);
    if (!lock.held()) {
        if (lock.error() != ECANCELED) report_failure("Error: unable to lock " + name, lock.error());
        return false;
    }
    const recovery_result r = recover_compaction(name, f.fd(), board);
    say_compaction_report(r.said);
    read_only = r.read_only;
    return r.what != recovery::failed;
}

void first_page_of_new_file(runstate& rs)
{
    rs.marks.clear();
    rs.sent.clear();
    rs.confirmed_deletions = 0;
    rs.counted = -1;
    rs.counted_length = -1;
    rs.marked_before = count_marked(rs.handle, rs.board);
    rs.page_number = 0;
    drawscreen(rs.network_name, rs.read_only);
    show_first_page(rs);
    highlight_line(rs, 0);
    redraw_list(rs);
}

}  // namespace

void reopen_key(runstate& rs)
{
    const file_place place = where_is(rs.handle, rs.hostname);
    if (place == file_place::same) {
        rs.page_number = 0;
        show_first_page(rs);
        highlight_line(rs, 0);
        redraw_list(rs);
        return;
    }
    file next;
    std::string link;
    if (!open_packet_file(next, rs.hostname, link)) {
        if (!link.empty()) errorbox(refused_link_text(link));
        else report_failure("Error: Unable to open " + rs.filename, errno);
        return;
    }
    std::string read_only;
    if (!finish_pending(next, rs.filename, rs.board, read_only)) {
        drawscreen(rs.network_name, rs.read_only);
        redraw_list(rs);
        return;
    }
    const std::string said = marks_left_text(place, rs.confirmed_deletions);
    // The old descriptor closes here, and with it the old file's run lock.
    rs.handle = std::move(next);
    rs.read_only = read_only;
    first_page_of_new_file(rs);
    if (!said.empty()) errorbox(said);
}
