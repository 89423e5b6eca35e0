#include "screens/details.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "console/console.h"
#include "greybox/greybox.h"
#include "packet/listline.h"
#include "packet/msgfields.h"
#include "packet/pages.h"
#include "run/nodelist.h"
#include "screens/pageview.h"

namespace {

constexpr int box_left = 4, box_top = 3, box_right = 77, box_bottom = 23;
constexpr int label_width = 15;
// The text a line has room for: the window's inside less the margin and the label.
constexpr std::size_t value_width = std::size_t(box_right - box_left - 3 - label_width);
constexpr int per_row = 9;  // destination entries a row
constexpr std::uint16_t text_attr = 0x7000;
constexpr std::uint16_t head_attr = 0x7F00;

std::string format(const char* fmt, auto... args)
{
    char buf[160];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, std::size_t(std::clamp(n, 0, int(sizeof buf) - 1)));
}

std::string field(const char* label, const std::string& value)
{
    std::string s = label;
    s.resize(label_width, ' ');
    return s + value;
}

std::string node(std::uint16_t user, std::uint16_t sys) { return format("%u@%u", unsigned(user), unsigned(sys)); }

std::string local_time(std::uint32_t daten)
{
    std::time_t t = std::time_t(daten);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "?";
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// marked_now: Del marked the packet in this run, so the mark is KAPSUL's whatever it reads.
std::string flag_text(std::uint16_t main_type, board_kind board, bool marked_now)
{
    if (main_type == deleted_marker) return "0xDEAD: marked deleted";
    if (main_type == wwiv5_deleted_marker && is_deleted(net_header_rec{.main_type = main_type}, board))
        return marked_now ? "0xFFFF: marked deleted in this run (WWIV 5's mark)"
                          : "0xFFFF: deleted by the board's software (WWIV 5's mark)";
    if (is_flagged(main_type, board))
        return format("0x%02X (main type 0x%04X)", unsigned(main_type >> 8), unsigned(main_type));
    return "none";
}

// The minor types of a net info packet (main type 1): which of the network's files it
// carries.
const char* net_info_name(std::uint16_t minor)
{
    switch (minor) {
    case 0: return "general message";
    case 1: return "BBSLIST";
    case 2: return "CONNECT";
    case 3: return "SUBS.LST";
    case 4: return "WWIV news";
    case 5: return "feedback header";
    case 6: return "more WWIV news";
    case 7: return "CATEG.NET";
    case 8: return "network list";
    case 9: return "file";
    case 16: return "BINKP";
    default: return nullptr;
    }
}

std::string minor_line(const net_header_rec& h, board_kind board)
{
    std::string s = format("%u", unsigned(h.minor_type));
    if (base_type(h.main_type, board) != 1) return s;
    const char* name = net_info_name(h.minor_type);
    return s + "   net info: " + (name ? name : "unknown");
}

std::string type_line(std::uint16_t main_type, board_kind board)
{
    std::uint16_t base = base_type(main_type, board);
    std::string s = format("%u", unsigned(base));
    // On a WWIV 5 board the type text names its types; elsewhere the name WWIV 5 would
    // give is a hint. 0xFFFF has a WWIV 5 name of its own, over the flagged low byte's.
    if (board == board_kind::wwiv5) return s;
    const char* w = wwiv5_type_name(main_type);
    if (w == nullptr) w = wwiv5_type_name(base);
    if (w != nullptr) s += format("   WWIV 5: %s", w);
    return s;
}

// The packets of the file: on its last page, or as counted when the last page was
// read, while the file has kept that length. A page read before the file was cut short
// counts nothing.
std::string packet_count(runstate& rs)
{
    const std::int64_t length = rs.file.handle.length();
    if (length > rs.view.shown.end + 1 || length < rs.view.shown.file_length) {
        if (rs.file.counted >= 0 && rs.file.counted_length == length) return format("%lld", (long long)rs.file.counted);
        return "not counted yet (Ctrl-End counts them)";
    }
    return format("%lld", (long long)rs.view.page_number * page_slots + packets_on_page(rs));
}

// The destination list as the file holds it: list_len entries, fewer when the file
// ends first.
std::vector<std::uint16_t> read_list(runstate& rs, int k)
{
    const net_header_rec& h = header_at(rs, k);
    std::vector<std::uint8_t> raw(list_bytes(h));
    std::int64_t got = 0;
    if (!raw.empty() && rs.file.handle.seek(packet_start(rs, k) + std::int64_t(header_size)) >= 0)
        got = rs.file.handle.read(raw.data(), raw.size());
    std::vector<std::uint16_t> out;
    for (std::int64_t i = 0; i + 1 < got; i += 2)
        out.push_back(std::uint16_t(raw[std::size_t(i)] | raw[std::size_t(i) + 1] << 8));
    return out;
}

// With a node list each destination has a row of its own that says where it stands;
// without one they go per_row to a row.
std::vector<std::string> list_rows(const std::vector<std::uint16_t>& list, const node_list* nodes)
{
    std::vector<std::string> rows;
    if (nodes != nullptr) {
        for (std::uint16_t n : list)
            rows.push_back(format("%-6u", unsigned(n)) + field_for_window(node_text(*nodes, n), value_width - 6));
        return rows;
    }
    for (std::size_t i = 0; i < list.size(); i += per_row) {
        std::string row;
        for (std::size_t j = i; j < std::min(list.size(), i + per_row); ++j) row += format("%-6u", unsigned(list[j]));
        rows.push_back(row);
    }
    return rows;
}

// The first bytes of slot k's body, at most fields_prefix_max; whole says they are all
// of it (the body is that short, or the file ends first).
std::string body_start(runstate& rs, int k, bool& whole)
{
    const net_header_rec& h = header_at(rs, k);
    const std::size_t want = std::size_t(std::min<std::uint64_t>(h.length, fields_prefix_max));
    std::string bytes(want, '\0');
    std::int64_t got = 0;
    if (want > 0 && rs.file.handle.seek(packet_start(rs, k) + std::int64_t(header_size + list_bytes(h))) >= 0)
        got = rs.file.handle.read(bytes.data(), bytes.size());
    bytes.resize(std::size_t(std::max<std::int64_t>(got, 0)));
    whole = bytes.size() < want || h.length <= fields_prefix_max;
    return bytes;
}

// A text field's line: its text made printable and cut to the window, and what is
// wrong with it.
std::string field_value(const text_field& f)
{
    auto with = [&](const char* note) {
        const std::size_t room = value_width - std::strlen(note);
        return field_for_window(f.text, room) + note;
    };
    switch (f.state) {
    case text_field::whole: return field_for_window(f.text, value_width);
    case text_field::cut: return with(" (cut short)");
    case text_field::huge: return with("... (over 1024 bytes)");
    case text_field::unread: return "not read (after a field over 1024 bytes)";
    case text_field::missing: break;
    }
    return "missing";
}

void add_fields(runstate& rs, int k, std::vector<std::string>& l)
{
    const net_header_rec& h = header_at(rs, k);
    const std::uint16_t type = base_type(h.main_type, rs.file.board);
    if (!carries_fields(type)) return;
    bool whole = false;
    const std::string start = body_start(rs, k, whole);
    const message_fields m =
        parse_fields(type, reinterpret_cast<const std::uint8_t*>(start.data()), start.size(), whole);
    if (m.first) l.push_back(field(m.first, field_value(m.lead)));
    l.push_back(field("Title", field_value(m.title)));
    l.push_back(field("Sender", field_value(m.sender)));
    l.push_back(field("Date line", field_value(m.date)));
}

// The addressee's node in the node list, or once why there is no list to look in.
void add_node(runstate& rs, const net_header_rec& h, std::vector<std::string>& l)
{
    if (!node_list_usable(rs)) {
        l.push_back(field("Node list", field_for_window(no_node_list_text(rs), value_width)));
        return;
    }
    std::string where = h.tosys == 0 && h.list_len > 0 ? "the destinations, below"
                                                       : node_text(run_node_list(rs).list, h.tosys);
    l.push_back(field("To node", field_for_window(format("%-6u", unsigned(h.tosys)) + where, value_width)));
}

}  // namespace

const char* wwiv5_type_name(std::uint16_t main_type)
{
    switch (main_type) {
    case 13: return "group_binkp";
    case 16: return "sub add request";
    case 17: return "sub drop request";
    case 18: return "sub add response";
    case 19: return "sub drop response";
    case 20: return "sub list info";
    case 27: return "new external";
    case 28: return "game pack";
    case 65535: return "deleted";
    default: return nullptr;
    }
}

std::vector<std::string> detail_lines(runstate& rs, int k)
{
    std::vector<std::string> l;
    const long item = long(rs.view.page_number) * page_slots + k + 1;
    if (is_end_line(rs, k)) {
        l.push_back(format("End of File (after packet %ld)", item - 1));
        l.push_back("");
    } else {
        const net_header_rec& h = header_at(rs, k);
        l.push_back(format("Packet %ld", item));
        l.push_back(field("From", node(h.fromuser, h.fromsys)));
        l.push_back(field("To", node(h.touser, h.tosys)));
        l.push_back(field("Main type", type_line(h.main_type, rs.file.board)));
        l.push_back(field("Minor type", minor_line(h, rs.file.board)));
        l.push_back(field("Type text", type_text(h.main_type, h.minor_type, rs.file.board)));
        l.push_back(
            field("Flag", flag_text(h.main_type, rs.file.board, rs.file.run_deletions.contains(packet_start(rs, k)))));
        l.push_back(field("Date", local_time(h.daten) + format("   (daten %lu)", (unsigned long)h.daten)));
        l.push_back(field("Length", format("%lu", (unsigned long)h.length)));
        l.push_back(field("Method", format("%u", unsigned(h.method))));
        l.push_back(field("Offset", format("%lld", (long long)packet_start(rs, k))));
    }
    l.push_back(field("File", rs.file.hostname));
    l.push_back(field("File size", format("%lld bytes", (long long)rs.file.handle.length())));
    l.push_back(field("Packets", packet_count(rs)));
    if (!is_end_line(rs, k)) {
        const net_header_rec& h = header_at(rs, k);
        l.push_back(field("list_len", format("%u", unsigned(h.list_len))));
        add_node(rs, h, l);
        add_fields(rs, k, l);
    }
    return l;
}

void show_details(runstate& rs)
{
    namespace key = console::key;
    const int k = rs.view.highlighted;
    std::vector<std::string> rows = detail_lines(rs, k);
    const std::string heading = rows.front();
    rows.erase(rows.begin());
    if (!is_end_line(rs, k)) {
        const node_list* nodes = node_list_usable(rs) ? &run_node_list(rs).list : nullptr;
        const std::vector<std::string> list = list_rows(read_list(rs, k), nodes);
        for (std::size_t i = 0; i < list.size(); ++i) rows.push_back(field(i == 0 ? "Destinations" : "", list[i]));
    }

    // Rows 3-23, and in a taller window the rows it has beyond them.
    const int box_top_now = box_top - console::rows_above();
    const int box_bottom_now = box_bottom + console::rows_below();
    auto box = std::make_unique<greybox>(box_left, box_top_now, box_right, box_bottom_now, 1);
    box->draw();
    const int inner = box_bottom_now - box_top_now - 1;
    const int width = box_right - box_left - 3;
    box->write(2, 1, head_attr, heading.substr(0, std::size_t(width)));
    // Below the heading everything scrolls together when it is longer than the window.
    const int list_top = 2;
    const int shown = inner - 1;
    const int max_top = std::max(0, int(rows.size()) - shown);
    int top = 0;
    for (;;) {
        console::scrollup(box_left + 1, box_top_now + list_top, box_right - 1, box_top_now + list_top + shown - 1,
                          0x70);
        for (int i = 0; i < shown && top + i < int(rows.size()); ++i)
            box->write(2, std::int8_t(list_top + i), text_attr,
                       rows[std::size_t(top + i)].substr(0, std::size_t(width)));
        if (max_top > 0) {
            // Right-aligned on the frame, over what a longer one left there.
            const std::string at =
                format(" %d-%d of %d ", top + 1, std::min(top + shown, int(rows.size())), int(rows.size()));
            const int end = width - 4;
            box->write(std::int8_t(end - 24), std::int8_t(inner + 1), 0x7800, std::string(24, char(0xC4)));
            box->write(std::int8_t(end - int(at.size())), std::int8_t(inner + 1), 0x7800, at);
        }
        if (max_top == 0) {
            console::getkey();
            return;
        }
        int ch = console::getkey();
        if (ch == key::up) top = std::max(0, top - 1);
        else if (ch == key::down) top = std::min(max_top, top + 1);
        else if (ch == key::pgup) top = std::max(0, top - shown);
        else if (ch == key::pgdn) top = std::min(max_top, top + shown);
        else return;
    }
}
