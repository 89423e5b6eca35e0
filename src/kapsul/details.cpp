/*
 * Builds the text describing one entry of the current list page and shows it in a box, with the
 * packet's destinations scrolling underneath. detail_lines only makes strings, from the headers in
 * rs.chunk and the file's length; show_details draws them and adds the rows that read_list takes
 * from the file itself. Both rely on the page in rs.chunk being the one bookmark names, since
 * packet numbers and offsets are worked out from the two together. Reading the destinations moves
 * the position of rs.handle.
 */
#include "kapsul/details.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "console/console.h"
#include "greybox/greybox.h"
#include "kapsul/globals.h"
#include "kapsul/listline.h"
#include "kapsul/pages.h"
#include "kapsul/pageview.h"

namespace {

constexpr int box_left = 4, box_top = 3, box_right = 77, box_bottom = 23;
// The values start in this column; field cuts a longer label to this width.
constexpr int label_width = 15;
// Nine entries of six columns plus the 15 of the label make 69, within the 70 that show_details
// has for text; a tenth would not fit.
constexpr int per_row = 9;  // destination entries a row
constexpr std::uint16_t text_attr = 0x7000;
constexpr std::uint16_t head_attr = 0x7F00;

// snprintf returns the length it wanted, not what it stored, so the result is clamped: text over
// 159 characters is cut, and an error (negative) gives an empty string.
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

// The unsigned 32-bit value is widened, not read as signed. A time that cannot be converted shows
// as "?".
std::string local_time(std::uint32_t daten)
{
    std::time_t t = std::time_t(daten);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return "?";
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string flag_text(std::uint16_t main_type, board_kind board)
{
    // The whole-value marks are tested before the flag, because both also have a nonzero high
    // byte. This one counts on every board; 0xFFFF counts only where is_deleted says so, and
    // otherwise goes on to the flag test.
    if (main_type == deleted_marker) return "0xDEAD: marked deleted";
    if (main_type == wwiv5_deleted_marker && is_deleted(net_header_rec{.main_type = main_type}, board))
        return "0xFFFF: deleted by the board's software (WWIV 5's mark)";
    if (is_flagged(main_type, board))
        return format("0x%02X (main type 0x%04X)", unsigned(main_type >> 8), unsigned(main_type));
    return "none";
}

// The minor types of a net info packet (main type 1): which of the network's files it
// carries.
const char* net_info_name(std::uint16_t minor)
{
    // Null means no name for the number, as for 10 to 15; minor_line then prints "unknown".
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
    // The base type is compared, so a flagged net info packet still gets its name.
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
    const std::int64_t length = rs.handle.length();
    // chunk.end is the offset of the page's last byte: with end 999, a length of 1000 makes this
    // the last page and 1001 means more follows.
    if (length > rs.chunk.end + 1 || length < rs.chunk.file_length) {
        // A negative count means none was made.
        if (rs.counted >= 0 && rs.counted_length == length) return format("%lld", (long long)rs.counted);
        return "not counted yet (Ctrl-End counts them)";
    }
    // bookmark counts pages from 0, and the pages before this one are full.
    return format("%lld", (long long)bookmark * page_slots + packets_on_page(rs));
}

// The destination list as the file holds it: list_len entries, fewer when the file
// ends first.
std::vector<std::uint16_t> read_list(runstate& rs, int k)
{
    const net_header_rec& h = rs.chunk.hdrs[std::size_t(k)];
    std::vector<std::uint8_t> raw(list_bytes(h));
    std::int64_t got = 0;
    // The list follows the header directly. If the seek or the read fails, got is not positive and
    // the list comes out empty.
    if (!raw.empty() && rs.handle.seek(packet_start(rs, k) + std::int64_t(header_size)) >= 0)
        got = rs.handle.read(raw.data(), raw.size());
    std::vector<std::uint16_t> out;
    // Entries are two bytes, low byte first: 0x34 0x12 gives 0x1234. An odd last byte is dropped,
    // so 5 bytes read give two entries.
    for (std::int64_t i = 0; i + 1 < got; i += 2)
        out.push_back(std::uint16_t(raw[std::size_t(i)] | raw[std::size_t(i) + 1] << 8));
    return out;
}

std::vector<std::string> list_rows(const std::vector<std::uint16_t>& list)
{
    std::vector<std::string> rows;
    // Twenty entries make rows of 9, 9 and 2; an empty list makes no rows.
    for (std::size_t i = 0; i < list.size(); i += per_row) {
        std::string row;
        for (std::size_t j = i; j < std::min(list.size(), i + per_row); ++j) row += format("%-6u", unsigned(list[j]));
        rows.push_back(row);
    }
    return rows;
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
    // Packets are numbered from 1 through the whole file. On the end line k is one past the last
    // packet, hence item - 1 there.
    const long item = long(bookmark) * page_slots + k + 1;
    if (is_end_line(rs, k)) {
        l.push_back(format("End of File (after packet %ld)", item - 1));
        l.push_back("");
    } else {
        const net_header_rec& h = rs.chunk.hdrs[std::size_t(k)];
        l.push_back(format("Packet %ld", item));
        l.push_back(field("From", node(h.fromuser, h.fromsys)));
        l.push_back(field("To", node(h.touser, h.tosys)));
        l.push_back(field("Main type", type_line(h.main_type, rs.board)));
        l.push_back(field("Minor type", minor_line(h, rs.board)));
        l.push_back(field("Type text", describetype(h.main_type, h.minor_type, rs.board)));
        l.push_back(field("Flag", flag_text(h.main_type, rs.board)));
        l.push_back(field("Date", local_time(h.daten) + format("   (daten %lu)", (unsigned long)h.daten)));
        l.push_back(field("Length", format("%lu", (unsigned long)h.length)));
        l.push_back(field("Method", format("%u", unsigned(h.method))));
        l.push_back(field("Offset", format("%lld", (long long)packet_start(rs, k))));
    }
    l.push_back(field("File", rs.hostname));
    l.push_back(field("File size", format("%lld bytes", (long long)rs.handle.length())));
    l.push_back(field("Packets", packet_count(rs)));
    // Kept last so that it stands right above the destinations. It is the header's own figure, and
    // can exceed the entries shown when the file ends early.
    if (!is_end_line(rs, k))
        l.push_back(field("list_len", format("%u", unsigned(rs.chunk.hdrs[std::size_t(k)].list_len))));
    return l;
}

void show_details(runstate& rs)
{
    namespace key = console::key;
    const int k = lbox->position;
    const std::vector<std::string> lines = detail_lines(rs, k);
    // The end line has no packet behind it, so no header may be used to find a list.
    const std::vector<std::string> rows =
        is_end_line(rs, k) ? std::vector<std::string>{} : list_rows(read_list(rs, k));

    auto box = std::make_unique<greybox>(box_left, box_top, box_right, box_bottom, 1);
    box->draw();
    // 19 rows inside the frame, and 70 columns for text.
    const int inner = box_bottom - box_top - 1;
    const int width = box_right - box_left - 3;
    int y = 1;
    for (const std::string& s : lines) {
        std::string t = s.substr(0, std::size_t(width));
        box->write(2, std::int8_t(y), y == 1 ? head_attr : text_attr, t);
        ++y;
    }
    const int list_top = y;
    // A packet has 15 lines above the list, which leaves 4 rows, or 36 destinations, in view at
    // once.
    const int shown = inner - (list_top - 1);
    // The last first row that still fills the area: 7 rows with 4 in view give 3.
    const int max_top = std::max(0, int(rows.size()) - shown);
    int top = 0;
    for (;;) {
        // Wiped before each pass, since a short last row would leave the end of a longer one
        // standing. These are screen coordinates, while box->write counts from the box's corner.
        console::scrollup(box_left + 1, box_top + list_top, box_right - 1, box_top + list_top + shown - 1, 0x70);
        for (int i = 0; i < shown && top + i < int(rows.size()); ++i) {
            // The label belongs to the first row and scrolls away with it.
            const char* label = top + i == 0 ? "Destinations" : "";
            box->write(2, std::int8_t(list_top + i), text_attr, field(label, rows[std::size_t(top + i)]));
        }
        // Written on the bottom frame line, and only when there is something to scroll.
        if (max_top > 0)
            box->write(std::int8_t(width - 14), std::int8_t(inner + 1), 0x7800,
                       format(" %d-%d of %d ", top + 1, std::min(top + shown, int(rows.size())), int(rows.size())));
        if (max_top == 0) {
            console::getkey();
            return;
        }
        // Every move is clamped to 0..max_top; a key that does not scroll closes the box.
        int ch = console::getkey();
        if (ch == key::up) top = std::max(0, top - 1);
        else if (ch == key::down) top = std::min(max_top, top + 1);
        else if (ch == key::pgup) top = std::max(0, top - shown);
        else if (ch == key::pgdn) top = std::min(max_top, top + shown);
        else return;
    }
}
