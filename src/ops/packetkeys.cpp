#include "ops/packetkeys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "greybox/dialogs.h"
#include "ops/edithdr.h"
#include "screens/pageview.h"
#include "store/sharing.h"

namespace {

constexpr const char* cut_text = "The packet's header is cut short by the end of the file.";
constexpr const char* claim_text = "The last packet claims more bytes than the file holds.";

enum class slot_state { there, cut, claim_past_end, changed, unreadable };

// The End of File line is the end only where the file's length is now: a header written
// anywhere else would leave a gap of zeros that the board reads as empty packets. A line
// past the end of a file that has not changed since the page was read, on a page that
// starts inside the file, comes after a packet claiming more than the file holds.
slot_state end_line_state(const runstate& rs, std::int64_t start, std::int64_t len)
{
    if (len == start) return slot_state::there;
    if (len < start && len == rs.view.shown.file_length && rs.view.shown.offset < len)
        return slot_state::claim_past_end;
    return slot_state::changed;
}

// Compares slot k with the file now; errno is left as a failed read set it.
slot_state check_slot(runstate& rs, int k)
{
    const std::int64_t start = packet_start(rs, k);
    if (is_end_line(rs, k)) {
        std::int64_t len = rs.file.handle.length();
        if (len < 0) return slot_state::unreadable;
        return end_line_state(rs, start, len);
    }
    header_bytes disk{};
    std::int64_t got = rs.file.handle.seek(start, SEEK_SET);
    if (got >= 0) got = rs.file.handle.read(disk.data(), disk.size());
    if (got < 0) return slot_state::unreadable;
    const header_bytes shown = encode_header(header_at(rs, k));
    if (got == std::int64_t(disk.size())) return disk == shown ? slot_state::there : slot_state::changed;
    // The same header, cut short by the end of the file: 24 bytes written there would
    // make up a packet the file never held.
    if (got > 0 && std::equal(disk.begin(), disk.begin() + got, shown.begin())) return slot_state::cut;
    return slot_state::changed;
}

// Why slot k cannot be changed, or nothing when it can; a changed file's page is read
// again. The boxes are shown once the board lock has gone: each waits for a key, and the
// board's writers must not wait with it. err is the errno of a failed read.
std::optional<key_result> slot_refusal(runstate& rs, int k, slot_state state, int err)
{
    switch (state) {
    case slot_state::there: return std::nullopt;
    case slot_state::unreadable: return failure_boxes("Error: unable to read the packet file", err);
    case slot_state::cut: return boxed(cut_text);
    case slot_state::claim_past_end: return boxed(claim_text);
    case slot_state::changed: break;
    }
    reread_keeping(rs, k);
    return boxed("The packet file has changed.");
}

// How a change of one slot ended: whether the header was written, and what to say.
struct slot_change {
    bool written = false;
    key_result said;
};

// Writes h over slot k's header under the board lock, after the checks. The file KAPSUL
// has open is checked against its name: a file moved elsewhere is still changed through
// the descriptor, one that is gone is not. fail names the change in the error box when
// the write fails.
slot_change change_slot(runstate& rs, int k, const net_header_rec& h, const char* fail)
{
    file_place place = file_place::same;
    slot_state state = slot_state::unreadable;
    bool written = false;
    int err = 0;
    {
        board_lock lock(rs.file.handle.fd(), rs.file.filename, lock_wait::box);
        if (!lock.held()) {
            // The operator's Esc has been answered by the lock itself.
            if (lock.error() == ECANCELED) return {};
            return {false, failure_boxes("Error: unable to lock " + rs.file.filename, lock.error())};
        }
        place = where_is(rs.file.handle, rs.file.hostname);
        if (place != file_place::gone) {
            state = check_slot(rs, k);
            err = errno;
        }
        if (place != file_place::gone && state == slot_state::there) {
            header_bytes raw = encode_header(h);
            written = rs.file.handle.seek(packet_start(rs, k), SEEK_SET) >= 0 &&
                      rs.file.handle.write(raw.data(), raw.size()) == std::int64_t(raw.size());
            err = errno;
        }
    }
    slot_change r{written, {}};
    if (place != file_place::same) r.said = boxed(moved_text(rs.file.filename));
    if (place == file_place::gone) return r;
    if (std::optional<key_result> refused = slot_refusal(rs, k, state, err)) {
        r.said.then(std::move(*refused));
        return r;
    }
    if (!written) r.said.then(failure_boxes(fail, err));
    return r;
}

void add_deleted(runstate& rs, int n)
{
    // The count only starts compaction; held within its range so it never wraps to 0.
    rs.file.confirmed_deletions = std::int16_t(std::clamp(int(rs.file.confirmed_deletions) + n, 0, int(INT16_MAX)));
}

// Where a packet sent on in this run went, named by its last part so the box holds it.
std::string sent_text(const packet_sent& s)
{
    const auto slash = s.to.find_last_of('/');
    const std::string name = slash == std::string::npos ? s.to : s.to.substr(slash + 1);
    switch (s.how) {
    case packet_sent::moved: return "This packet was moved to " + name + ".";
    case packet_sent::copied: return "This packet was copied to " + name + ".";
    case packet_sent::requeued: break;
    }
    return "This packet was sent to the tosser as " + name + ".";
}

}  // namespace

std::optional<key_result> slot_changed(runstate& rs, int k)
{
    slot_state state = check_slot(rs, k);
    return slot_refusal(rs, k, state, errno);
}

key_result delete_key(runstate& rs)
{
    const int k = rs.view.highlighted;
    // A cut header is refused before the question: the answer could change nothing.
    if (check_slot(rs, k) == slot_state::cut) return boxed(cut_text);
    // Asking again would mark nothing and count the packet twice.
    if (is_deleted(header_at(rs, k), rs.file.board)) return boxed("This packet is marked deleted already.");
    if (!ynbox("Delete this item?")) return {};

    const net_header_rec before = header_at(rs, k);
    const net_header_rec marked = with_deleted_mark(before, rs.file.board);
    slot_change change = change_slot(rs, k, marked, "Error: unable to mark the packet deleted");
    if (change.written) {
        add_deleted(rs, 1);
        // A second Del on the same packet keeps the header from before the first.
        const std::int64_t at = packet_start(rs, k);
        bool fresh = false;
        if (!is_deleted(before, rs.file.board) || rs.file.run_deletions.contains(at))  // else marked before this run
            ++rs.file.run_deletions.add(at, {before.main_type, 0}, fresh).count;
    }
    // The page read again shows what the file holds, marked or not.
    reread_keeping(rs, k);
    return std::move(change.said);
}

key_result key_edit(runstate& rs)
{
    const int k = rs.view.highlighted;
    if (std::optional<key_result> refused = slot_changed(rs, k)) return std::move(*refused);
    net_header_rec h = header_at(rs, k);
    bool tried = false;
    net_header_rec saved{};
    key_result said;
    int written = edithdr(h, [&](const net_header_rec& edited) {
        tried = true;
        saved = edited;
        slot_change change = change_slot(rs, k, edited, "Error: unable to write the packet header");
        said = std::move(change.said);
        return change.written;
    });
    if (written == 1) {
        // The header the operator wrote replaces whatever Ins would have put back; on a
        // packet marked in this run that keeps the marker, Ins still gives the old type
        // back, with the rest as written (Ins takes the rest from the file).
        if (!is_deleted(saved, rs.file.board)) rs.file.run_deletions.erase(packet_start(rs, k));
    }
    // Also after a refused write: the editor's windows put back the list from before.
    if (tried) reread_keeping(rs, k);
    return said;
}

key_result undelete_key(runstate& rs)
{
    const int k = rs.view.highlighted;
    // A packet sent on in this run is where it went: its mark here is what keeps it from
    // being in two files. Only a mark of Del is taken back.
    const std::int64_t at = packet_start(rs, k);
    if (const packet_sent* sent = rs.file.sent.find(at); sent != nullptr && !rs.file.run_deletions.contains(at)) {
        return boxed(sent_text(*sent));
    }
    if (!is_deleted(header_at(rs, k), rs.file.board)) return {};
    const deletion_table::entry* made = rs.file.run_deletions.find(at);
    if (made == nullptr) return boxed("Marked before this run: its old type is unknown. Use Alt-E.");
    net_header_rec before = header_at(rs, k);
    before.main_type = made->type_before;
    slot_change change = change_slot(rs, k, before, "Error: unable to take back the mark");
    if (change.written) {
        add_deleted(rs, -made->count);
        rs.file.run_deletions.erase(at);
    }
    reread_keeping(rs, k);
    return std::move(change.said);
}
