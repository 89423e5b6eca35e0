#include "run/follow.h"

#include <cerrno>

#include "packet/headerread.h"
#include "packet/pages.h"
#include "run/viewpage.h"

namespace {

std::string base_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string dir_name(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the End of File line of the page shown stands; -1 when the page does not reach it.
std::int64_t end_on_page(const runstate& rs)
{
    for (const page_line& l : rs.view.shown.lines)
        if (l.kind == line_kind::end_of_file) return rs.view.shown.offset + l.offset_in_page;
    return -1;
}

// The whole packets from f.counted_to on, added to the page row's count. A packet the
// board is still writing is counted once it is whole; a file cut short starts again.
void count_new(file_follow& f, runstate& rs)
{
    if (f.seen_end < 0) return;
    const std::int64_t length = rs.file.handle.length();
    if (length < f.counted_to) {
        f.seen_end = f.counted_to = -1;
        rs.view.new_packets = 0;
        return;
    }
    header_reader reader(rs.file.handle, header_reader::default_read_size, true);
    std::int64_t pos = f.counted_to;
    while (true) {
        const walked_header h = read_header_at(reader, pos);
        if (h.got < int(header_size)) break;
        const std::int64_t next = pos + std::int64_t(packet_size(h.h));
        if (next > length) break;
        ++rs.view.new_packets;
        pos = next;
    }
    f.counted_to = pos;
}

bool names_file(const file_follow& f, const board_changes& changes)
{
    for (const auto& [dir, c] : changes)
        if (c.all || c.names.contains(f.name)) return true;
    return false;
}

}  // namespace

file_follow follow_file(const runstate& rs)
{
    file_follow f;
    if (rs.run.netdir.empty() && rs.run.network_name.empty()) return f;
    f.name = base_name(rs.file.hostname);
    f.watch.add(dir_name(rs.file.hostname));
    return f;
}

void follow_seen(file_follow& f, runstate& rs)
{
    const std::optional<file_id> now = rs.file.handle.id();
    if (now != f.of) {
        // Another file under the name (F5): nothing of the old one's count holds.
        f.of = now;
        f.seen_end = f.counted_to = -1;
        rs.view.new_packets = 0;
    }
    const page& shown = rs.view.shown;
    std::int64_t seen = end_on_page(rs);
    // A page that holds the end seen before shows what follows it up to its own end.
    if (seen < 0 && f.seen_end >= shown.offset && f.seen_end <= shown.end) seen = shown.end + 1;
    // Until then, start-up's walk through the file tells what the operator has.
    if (seen < 0 && f.seen_end < 0 && rs.file.walk.done()) seen = rs.file.walk.end();
    if (seen >= 0 && seen != f.seen_end) {
        f.seen_end = f.counted_to = seen;
        rs.view.new_packets = 0;
    }
    if (f.counted_to >= 0 && rs.file.handle.length() > f.counted_to) count_new(f, rs);
}

void follow_changed(file_follow& f, runstate& rs, const board_changes& changes)
{
    if (!names_file(f, changes)) return;
    const int k = rs.view.highlighted;
    const bool on_end = is_end_line(rs, k);
    reread_unlocked_keeping(rs, k);
    // The End of File line moves down with the highlight on it while it stays on the page.
    for (int line = 0; on_end && line < page_slots; ++line)
        if (is_end_line(rs, line)) highlight_line(rs, line);
    follow_seen(f, rs);
}
