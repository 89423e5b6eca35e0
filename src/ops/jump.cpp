#include "ops/jump.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "greybox/dialogs.h"
#include "packet/pagewalk.h"
#include "run/viewpage.h"

void show_page(runstate& rs, std::int32_t page, std::int64_t start, int k)
{
    rs.view.page_number = page;
    note_page_start(rs.file.page_starts, page, start);
    page_reread(rs, start);
    highlight_line(rs, k);
}

key_result jump_first(runstate& rs)
{
    show_page(rs, 0, 0, 0);
    return {};
}

namespace {

struct known_page {
    std::int32_t page;
    std::int64_t start;
};

// Where a walk towards page target starts: the furthest page up to it whose start is
// known (the page shown, or the page table, which start-up's walk fills) and still lies
// inside the file. A file cut short by another program before all of them is walked
// from its first page.
known_page nearest_known(runstate& rs, std::int64_t target)
{
    const std::int64_t length = rs.file.handle.length();
    known_page best{0, 0};
    if (rs.view.page_number <= target && rs.view.shown.offset < length)
        best = {rs.view.page_number, rs.view.shown.offset};
    const std::vector<std::int64_t>& table = rs.file.page_starts;
    const std::int64_t last = std::min<std::int64_t>(target, std::int64_t(table.size()) - 2);
    for (std::int64_t p = last; p > best.page; --p) {
        const std::int64_t start = table[std::size_t(p) + 1];
        if (start > 0 && start < length) return {std::int32_t(p), start};
    }
    return best;
}

}  // namespace

key_result jump_last(runstate& rs)
{
    const known_page from = nearest_known(rs, std::numeric_limits<std::int32_t>::max());
    page_walker w(rs.file.handle, rs.file.page_starts, from.page, from.start);
    while (w.next_page()) {
    }
    show_page(rs, w.page, w.page_start, page_slots - 1);
    return {};
}

void jump_to_packet(runstate& rs, std::int64_t n)
{
    if (n < 1) n = 1;
    const std::int64_t target = (n - 1) / page_slots;
    const int k = int((n - 1) % page_slots);
    if (target <= rs.view.page_number) {
        std::int64_t start = target == rs.view.page_number ? rs.view.shown.offset
                                                           : rs.file.page_starts[std::size_t(target) + 1];
        show_page(rs, std::int32_t(target), start, k);
        return;
    }
    const known_page from = nearest_known(rs, target);
    page_walker w(rs.file.handle, rs.file.page_starts, from.page, from.start);
    bool reached = true;
    while (w.page < target && (reached = w.next_page())) {
    }
    show_page(rs, w.page, w.page_start, reached ? k : page_slots - 1);
}

key_result jump_ask(runstate& rs)
{
    std::string s;
    questionbox("Go to packet number?", s);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return {};
    std::int64_t n = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > (std::int64_t(1) << 40)) break;  // far past any file: the last page
    }
    jump_to_packet(rs, n);
    return {};
}
