#include "ops/reopen.h"

#include <cerrno>

#include "greybox/dialogs.h"
#include "io/ownlinks.h"
#include "ops/compactreport.h"
#include "ops/selectactions.h"
#include "packet/pagewalk.h"
#include "run/viewpage.h"
#include "store/compact.h"
#include "store/sharing.h"

namespace {

// This run's marks stay with the old file: the compaction at the end is the new one's.
std::string marks_left_text(file_place old_place, int marks)
{
    if (marks == 0) return "";
    const std::string n = packets_text(marks);
    if (old_place == file_place::gone) return "The " + n + " marked in this run went with the old file.";
    return "The " + n + " marked in this run " + (marks == 1 ? "stays" : "stay") + " marked in the old file.";
}

// What finishing a compaction a crash left in the new file came to: whether the file may
// be shown, and what to say over it (or, when not, instead of it).
struct pending_end {
    bool shown = true;
    key_result said;
};

// A compaction a crash left in the new file is finished first, as start-up does; a
// journal that was refused leaves the new file read-only, with read_only saying why.
// After the operator's Esc at the lock there is nothing to say.
pending_end finish_pending(file& f, const std::string& name, board_kind board, std::string& read_only)
{
    read_only.clear();
    if (!compaction_pending(f.fd())) return {};
    board_lock lock(f.fd(), name, lock_wait::box);
    if (!lock.held()) {
        if (lock.error() == ECANCELED) return {false, {}};
        return {false, failure_boxes("Error: unable to lock " + name, lock.error())};
    }
    const recovery_result r = recover_compaction(name, f.fd(), board);
    if (r.said.out_of_memory) throw out_of_memory_end{};
    read_only = r.read_only;
    return {r.what != recovery::failed, report_boxes(r.said)};
}

}  // namespace

key_result reopen_key(runstate& rs)
{
    const file_place place = where_is(rs.file.handle, rs.file.hostname);
    if (place == file_place::same) {
        // The page table starts again from the first page, and so does the walk that fills it.
        rs.file.walk = header_walk{};
        read_first_page(rs);
        return {};
    }
    // The new file's part starts empty: no selection, no deletions, nothing counted.
    file_part next;
    next.filename = rs.file.filename;
    next.hostname = rs.file.hostname;
    next.board = rs.file.board;
    std::string link, mounted_read_only;
    if (!open_packet_file_to_show(next.handle, next.hostname, link, mounted_read_only)) {
        if (!link.empty()) return boxed(refused_link_text(link));
        return failure_boxes("Error: Unable to open " + next.filename, errno);
    }
    pending_end pending = finish_pending(next.handle, next.filename, next.board, next.read_only);
    if (!pending.shown) return std::move(pending.said);
    if (next.read_only.empty()) next.read_only = mounted_read_only;
    const std::string left = marks_left_text(place, rs.file.confirmed_deletions);
    // The old descriptor closes here, and with it the old file's run lock.
    rs.file = std::move(next);
    read_first_page(rs);
    // Said over the new file's first page, once the loop has drawn it.
    if (!left.empty()) pending.said.then(boxed(left));
    return std::move(pending.said);
}
