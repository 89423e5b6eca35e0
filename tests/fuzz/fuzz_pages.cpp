// The page reader, list lines and page turns over arbitrary packet-file bytes: every
// page walked forward and back through the browse loop's keys on a headless terminal,
// each page checked against packet starts computed here from the bytes.
#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/browse.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fixture/scopes.h"
#include "fuzz_support.h"
#include "packet/pages.h"
#include "screens/pageview.h"

namespace {

struct reference_packet {
    std::int64_t start;
    net_header_rec h;
};

// Where each packet starts, read independently of the page reader: a header is 24
// bytes or what is left, a short one zero-filled; the next packet follows its list and
// body even when they reach past the end.
std::vector<reference_packet> packets_of(const std::string& bytes)
{
    std::vector<reference_packet> out;
    const std::int64_t size = std::int64_t(bytes.size());
    std::int64_t pos = 0;
    while (pos < size) {
        std::uint8_t raw[24] = {};
        std::int64_t got = std::min<std::int64_t>(24, size - pos);
        for (std::int64_t i = 0; i < got; ++i) raw[i] = std::uint8_t(bytes[std::size_t(pos + i)]);
        net_header_rec h = decode_header(raw);
        out.push_back({pos, h});
        pos += got + 2 * std::int64_t(h.list_len) + std::int64_t(h.length);
    }
    return out;
}

void check_page(const runstate& rs, const std::vector<reference_packet>& ref)
{
    const std::size_t first = std::size_t(rs.view.page_number) * page_slots;
    fuzz::check(rs.view.page_number >= 0, "page number below 0");
    fuzz::check(first == 0 || first < ref.size(), "a page beyond the last packet");
    fuzz::check(rs.view.shown.offset == (first < ref.size() ? ref[first].start : 0), "page offset");
    int filled = 0;
    for (int k = 0; k < page_slots; ++k) {
        const std::size_t i = first + std::size_t(k);
        const bool slot = !rs.view.shown.lines[std::size_t(k)].text.empty();
        fuzz::check(slot == (!rs.view.list.str[std::size_t(k)].empty()), "list box slot and page slot disagree");
        if (!slot) break;
        ++filled;
        if (i < ref.size()) {
            fuzz::check(rs.view.shown.lines[std::size_t(k)].header == ref[i].h, "header of a slot");
            fuzz::check(rs.view.shown.offset + rs.view.shown.lines[std::size_t(k)].offset_in_page == ref[i].start,
                        "packet start of a slot");
        } else {
            fuzz::check(rs.view.shown.lines[std::size_t(k)].kind == line_kind::end_of_file &&
                            rs.view.shown.lines[std::size_t(k)].text == end_of_file_line,
                        "slot after the last packet");
        }
    }
    for (int k = filled; k < page_slots; ++k)
        fuzz::check(rs.view.shown.lines[std::size_t(k)].kind == line_kind::empty &&
                        rs.view.list.str[std::size_t(k)].empty(),
                    "gap in the slots");
    const std::size_t on_page = std::min<std::size_t>(page_slots, ref.size() - std::min(ref.size(), first));
    fuzz::check(std::size_t(filled) == std::min<std::size_t>(page_slots, on_page + 1), "number of filled slots");
    fuzz::check(rs.view.highlighted >= 0 && rs.view.highlighted < filled, "selection off the filled slots");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace key = console::key;
    // The first 8 bytes pick free key presses to mix in; the rest is the file.
    fuzz::cursor in{data, size};
    const std::string keys = in.take(8);
    const std::string bytes = in.rest();
    const std::string path = fuzz::scratch_file("PAGES.NET");
    fixture::write_file(path, bytes);
    const auto ref = packets_of(bytes);
    const std::int64_t pages = std::max<std::int64_t>(1, (std::int64_t(ref.size()) + page_slots - 1) / page_slots);

    console::headless_scope hs;
    runstate rs;
    rs.run.local_node = 1;
    if (!rs.file.handle.open(path, O_RDWR)) fuzz::fail("cannot open the scratch file");
    show_first_page(rs);
    check_page(rs, ref);

    static constexpr int moves[] = {key::up, key::down, key::home, key::end, key::pgup, key::pgdn};
    for (char c : keys) {
        browse_key(rs, moves[std::uint8_t(c) % 6]);
        check_page(rs, ref);
    }
    // Forward to the last page, by End and Down on even pages and PgDn on odd ones.
    while (rs.view.page_number + 1 < pages) {
        const auto before = rs.view.page_number;
        if (rs.view.page_number & 1) {
            browse_key(rs, key::pgdn);
        } else {
            browse_key(rs, key::end);
            browse_key(rs, key::down);
        }
        check_page(rs, ref);
        fuzz::check(rs.view.page_number == before + 1, "forward page turn");
    }
    browse_key(rs, key::pgdn);
    browse_key(rs, key::end);
    browse_key(rs, key::down);
    check_page(rs, ref);
    fuzz::check(rs.view.page_number + 1 == pages, "a page after the last one");
    // And back to the first, by Home and Up on odd pages and PgUp on even ones.
    while (rs.view.page_number > 0) {
        const auto before = rs.view.page_number;
        if (rs.view.page_number & 1) {
            browse_key(rs, key::home);
            browse_key(rs, key::up);
        } else {
            browse_key(rs, key::pgup);
        }
        check_page(rs, ref);
        fuzz::check(rs.view.page_number == before - 1, "backward page turn");
    }
    return 0;
}
