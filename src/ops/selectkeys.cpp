#include "ops/selectkeys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "config/pktname.h"
#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/edithdr.h"
#include "ops/find.h"
#include "ops/selectactions.h"
#include "run/nodelist.h"
#include "screens/pageview.h"
#include "store/sendpackets.h"

namespace {

bool has_packet(const runstate& rs, int k) { return k >= 0 && k < page_slots && holds_packet(rs.view.shown, k); }

// What the keys act on: the selection, or the highlighted packet alone (put in one)
// when none.
const selection& acted_on(const runstate& rs, selection& one)
{
    if (!rs.file.selected.empty()) return rs.file.selected;
    const int k = rs.view.highlighted;
    if (has_packet(rs, k)) one.add(packet_start(rs, k), header_at(rs, k));
    return one;
}

void reread_page(runstate& rs) { reread_keeping(rs, rs.view.highlighted); }

// Keeps what Ins needs to take each mark of a deletion back; a packet sent on keeps where
// it went instead, since taking its mark back would leave it in two files. o's lists
// are taken.
void note_deletions(runstate& rs, action_outcome& o)
{
    rs.file.confirmed_deletions =
        std::int16_t(std::clamp<long>(long(rs.file.confirmed_deletions) + long(o.marked), 0, INT16_MAX));
    if (o.kind == action_kind::mark) {
        o.done.resize(o.marked);
        o.types_before.resize(o.marked);
        rs.file.run_deletions.add_sorted(std::move(o.done), std::move(o.types_before));
    } else if (o.kind != action_kind::change) {
        const packet_sent::kind how = o.kind == action_kind::move   ? packet_sent::moved
                                      : o.kind == action_kind::copy ? packet_sent::copied
                                                                    : packet_sent::requeued;
        // A pending file lies beside the packet file.
        const std::string dir = directory_of(rs.file.hostname);
        const std::string to = how != packet_sent::requeued || dir == "." ? o.target : dir + "/" + o.target;
        rs.file.sent.add_sorted(std::move(o.done), packet_sent{how, to});
    }
}

// The error box's room for one line.
constexpr std::size_t box_line_max = 71;

// The closing line names the target as it is on disk, with its directory; a path too
// long for the box loses its front, so the counts after it stay.
std::string closing_line_in_box(const action_outcome& o)
{
    const std::string line = closing_line(o);
    if (line.size() <= box_line_max || o.target.size() < 8) return line;
    const std::size_t cut = std::min(o.target.size() - 4, line.size() - box_line_max + 3);
    return closing_line(o, "..." + o.target.substr(cut));
}

// Says how an action ended, once every lock has gone: the page is read again, and the
// boxes are shown over it once the loop has drawn it.
key_result report(runstate& rs, const action_outcome& o)
{
    reread_page(rs);
    // The operator's Esc at a target's waiting box has been answered by the box itself.
    if (o.error == ECANCELED) return {};
    key_result r;
    if (!o.error_text.empty()) r.boxes.push_back(o.error_text);
    // A refusal of its own (another user's link) has no errno to show.
    if (!o.error_text.empty() && o.error != 0) r.boxes.push_back("Error " + errno_text(o.error));
    r.boxes.push_back(closing_line_in_box(o));
    return r;
}

// Runs an action under the board lock of the packet file, with the waiting box and Esc.
key_result run_locked(runstate& rs, const std::function<action_outcome(int fd)>& act)
{
    action_outcome o;
    {
        board_lock lock(rs.file.handle.fd(), rs.file.filename, lock_wait::box);
        if (!lock.held()) {
            if (lock.error() == ECANCELED) return {};
            return failure_boxes("Error: unable to lock " + rs.file.filename, lock.error());
        }
        if (where_is(rs.file.handle, rs.file.hostname) == file_place::gone) {
            o.error_text = moved_text(rs.file.filename);
        } else {
            o = act(rs.file.handle.fd());
        }
    }
    // Changed packets stay selected as they are now, ready for the next step (Alt-R);
    // those acted on otherwise leave it, and those left out stay, so the operator sees them.
    if (o.kind == action_kind::change) {
        for (std::size_t i = 0; i < o.done.size(); ++i) rs.file.selected.add(o.done[i], o.changed_to[i]);
    } else {
        rs.file.selected.remove_sorted(o.done);
    }
    // Nothing is left to do to a packet Del found deleted already: only those left out
    // because they changed stay selected, for the operator to look at.
    if (o.kind == action_kind::mark) rs.file.selected.remove_sorted(o.already);
    key_result said = report(rs, o);
    // After the report, which counts them: the deletions and the sends take o's lists.
    note_deletions(rs, o);
    return said;
}

key_result send_to_file(runstate& rs, bool move)
{
    selection one;
    const selection& sel = acted_on(rs, one);
    if (sel.empty()) return {};
    std::string typed;
    questionbox((move ? "Move " : "Copy ") + packets_text(long(sel.size())) + " to what file?", typed);
    if (typed.empty()) return {};
    // The name goes the command line's way, on this run's board.
    const packet_path target = packet_name(
        typed, rs.run.netnum, [](const std::string&) {}, rs.run.bbsdir);
    const auto source = rs.file.handle.id();
    if (!source || file_id_of(target.host) == source) {
        return boxed("The packets are in " + target.name + " already.");
    }
    return run_locked(rs, [&](int fd) {
        action_outcome o = send_selected(fd, sel, rs.file.board, move ? send_kind::move : send_kind::copy, target,
                                         *source, lock_wait::box);
        o.target = target.host;  // as it is on disk
        return o;
    });
}

// Walks the file for Alt-S, Alt-A and Alt-V with the progress line and Esc: nothing when
// it went through, else what to say when it was stopped or failed (nothing is selected then).
std::optional<key_result> walk_into(const std::function<scan_outcome(const scan_tick&)>& walk)
{
    scan_outcome r;
    {
        search_progress progress("Selecting", "Esc stops it");
        r = walk([&](long work, std::int32_t page) { return progress.tick(page, work); });
    }
    if (r.stopped) return boxed("Stopped: nothing was selected.");
    if (r.error != 0) return failure_boxes("Error: unable to read the packet file", r.error);
    return std::nullopt;
}

}  // namespace

key_result key_select_one(runstate& rs)
{
    const int k = rs.view.highlighted;
    rs.file.selected.toggle(packet_start(rs, k), header_at(rs, k));
    return {};
}

key_result key_select_matching(runstate& rs)
{
    std::string typed;
    questionbox("Select what?", typed, [] { show_term_help(find_terms()); });
    const find_term t = parse_term(typed);
    if (t.kind == find_term::none) return {};
    // Without a node list no node is known to be missing from it.
    if (needs_node_list(t) && !node_list_usable(rs)) return boxed("Not selected: " + no_node_list_text(rs) + ".");
    const match_context ctx{rs.file.board, needs_node_list(t) ? &run_node_list(rs).list : nullptr};
    selection::batch found;
    if (std::optional<key_result> unfinished =
            walk_into([&](const scan_tick& tick) { return scan_matching(rs.file.handle, t, ctx, found, tick); }))
        return std::move(*unfinished);
    const long matched = long(found.size());
    rs.file.selected.merge(std::move(found));
    reread_page(rs);
    // Said on the page row, which counts the selection anyway: the next key acts at once.
    rs.view.said = std::to_string(matched) + " matched";
    return {};
}

key_result key_select_all(runstate& rs)
{
    selection::batch all;
    if (std::optional<key_result> unfinished =
            walk_into([&](const scan_tick& tick) { return scan_all(rs.file.handle, all, tick); }))
        return std::move(*unfinished);
    rs.file.selected.merge(std::move(all));
    reread_page(rs);
    return {};
}

key_result key_invert_selection(runstate& rs)
{
    selection::batch all;
    if (std::optional<key_result> unfinished =
            walk_into([&](const scan_tick& tick) { return scan_all(rs.file.handle, all, tick); }))
        return std::move(*unfinished);
    rs.file.selected.invert(std::move(all));
    reread_page(rs);
    return {};
}

key_result key_unselect_all(runstate& rs)
{
    if (rs.file.selected.empty()) return {};
    rs.file.selected.clear();
    reread_page(rs);
    return {};
}

key_result key_delete_selected(runstate& rs)
{
    const selection& sel = rs.file.selected;
    if (!ynbox("Delete " + std::to_string(sel.size()) + " selected packets?")) return {};
    return run_locked(rs, [&](int fd) { return mark_selected(fd, sel, rs.file.board); });
}

key_result key_edit_selected(runstate& rs)
{
    const selection& sel = rs.file.selected;
    header_fields f;
    const bool go = edit_fields(long(sel.size()), f);
    reread_page(rs);  // the editor's windows put back the list from before
    if (!go) return {};
    return run_locked(rs, [&](int fd) { return change_selected(fd, sel, change_of(f)); });
}

key_result key_move(runstate& rs) { return send_to_file(rs, true); }
key_result key_copy(runstate& rs) { return send_to_file(rs, false); }

key_result key_requeue(runstate& rs)
{
    selection one;
    const selection& sel = acted_on(rs, one);
    if (sel.empty()) return {};
    const std::string dir = directory_of(rs.file.hostname);
    const std::string& name = rs.run.network_name;
    const std::string network = name.find_first_not_of(' ') == std::string::npos ? dir : name;
    if (!ynbox("Send " + packets_text(long(sel.size())) + " to " + network + "'s tosser?")) return {};
    return run_locked(rs, [&](int fd) { return requeue_selected(fd, sel, rs.file.board, dir); });
}
