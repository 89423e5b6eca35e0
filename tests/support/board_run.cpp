/*
 * Lays out a small board on disk and reads a captured screen back into a list position. The
 * highlight attribute finds the selected row, fixed cells give the page and item, and a session is
 * polled until that position matches the expected one. Selection is judged from what is painted,
 * not from program state.
 */
#include "support/board_run.h"

namespace e2e {

board::board(const std::vector<fixture::packet>& ps) : packets(ps)
{
    fixture::lay_board(dir.path(), "DATA\\", {{"Testnet", "NET1\\", this_node, 0}});
    fixture::write_packets(file(), ps);
}

options board::run(std::vector<std::pair<std::string, std::string>> env) const
{
    options o;
    o.argv = {KAPSUL_BIN, "page", ".0"};
    o.cwd = dir.path();
    o.env = {{"WWIV_NET", "0"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return o;
}

std::string cells(const screen& s, int y, int l, int r)
{
    std::string out;
    for (int x = l; x <= r; ++x) out += s.ch(x, y);
    return out;
}

bool main_screen_up(const screen& s) { return s.contains("Network Packet Editor"); }

bool first_line_selected(const screen& s) { return main_screen_up(s) && s.attr(3, 4) == 0x4F; }

int selected_row(const screen& s)
{
    // Rows 4 to 23 are scanned at column 3, and the first highlighted one wins.
    for (int y = 4; y <= 23; ++y)
        if (s.attr(3, y) == 0x4F) return y;
    return 0;
}

where where_now(const screen& s)
{
    const int y = selected_row(s);
    std::string item = y ? cells(s, y, 3, 5) : "?";
    // The end line's cells are replaced by an empty item, which a caller can match.
    if (y && cells(s, y, 3, 78).find("End of File") != std::string::npos) item = "";
    return {cells(s, 3, 3, 5), item, y};
}

bool shows(const screen& s, const where& w)
{
    const where now = where_now(s);
    return now.page == w.page && now.item == w.item && (w.row == 0 || now.row == w.row);
}

::testing::AssertionResult reaches(session& s, const where& w)
{
    if (s.wait_for([&](const screen& scr) { return shows(scr, w); })) return ::testing::AssertionSuccess();
    // This is a fresh capture, so it can be later than the last screen that failed to match.
    const where now = where_now(s.capture());
    return ::testing::AssertionFailure() << "expected page '" << w.page << "' item '" << w.item << "' row " << w.row
                                         << ", have page '" << now.page << "' item '" << now.item << "' row " << now.row
                                         << "\n"
                                         << s.pane_text();
}

}  // namespace e2e
