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

}  // namespace e2e
