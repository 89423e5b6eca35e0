// A key of the packet list as one row: the codes it comes as, the name and help line the
// operator reads (in the F1 box, --help, the README and the man page alike), what it
// does and what that needs. The list's table of them is list_keys() in ops/keys.h.
#pragma once

#include <string>
#include <vector>

#include "screens/keyresult.h"

struct runstate;

// What an action needs before it runs. The key loop checks a row's needs once, before
// calling its action; the action itself never asks again.
namespace need {
// It writes the packet file: refused, with the one box that says why, while the file is
// shown read-only.
inline constexpr unsigned writes = 1;
// The highlighted line holds a packet (not the End of File line, not an empty line).
inline constexpr unsigned packet_line = 2;
// The selection, or when there is none the highlighted line's packet.
inline constexpr unsigned packets = 4;
// The lookup found the file's network (its directory): without one there is no tosser
// to send to. Refused with one box that says so.
inline constexpr unsigned network = 8;
}  // namespace need

struct key_binding {
    std::vector<int> codes;  // character codes (letters upper case) or console::ext_key(scan)
    std::string name;        // "Ctrl-Home, Ctrl-PgUp"
    std::string help;        // one line saying what it does
    key_result (*action)(runstate&);
    unsigned needs = 0;  // need:: bits
};

// The row a key code belongs to, or null.
inline const key_binding* find_binding(const std::vector<key_binding>& keys, int code)
{
    for (const key_binding& b : keys)
        for (int c : b.codes)
            if (c == code) return &b;
    return nullptr;
}
