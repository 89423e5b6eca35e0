#include "ops/jump.h"

#include <cctype>
#include <string>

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

void jump_first(runstate& rs) { show_page(rs, 0, 0, 0); }

void jump_last(runstate& rs)
{
    // The pages before the one shown are known; the walk starts there. A file cut short
    // by another program to end before that page has none of them left: walk it whole.
    std::int32_t page = rs.view.page_number;
    std::int64_t start = rs.view.shown.offset;
    if (page > 0 && start >= rs.file.handle.length()) {
        page = 0;
        start = 0;
    }
    page_walker w(rs.file.handle, rs.file.page_starts, page, start);
    while (w.next_page()) {
    }
    show_page(rs, w.page, w.page_start, page_slots - 1);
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
    page_walker w(rs.file.handle, rs.file.page_starts, rs.view.page_number, rs.view.shown.offset);
    bool reached = true;
    while (w.page < target && (reached = w.next_page())) {
    }
    show_page(rs, w.page, w.page_start, reached ? k : page_slots - 1);
}

void jump_ask(runstate& rs)
{
    std::string s;
    questionbox("Go to packet number?", s);
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return;
    std::int64_t n = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        n = n * 10 + (s[i] - '0');
        if (n > (std::int64_t(1) << 40)) break;  // far past any file: the last page
    }
    jump_to_packet(rs, n);
}
