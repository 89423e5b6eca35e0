// A key of the packet list as one row: the codes it comes as, the name and help line the
// operator reads (in the F1 box, --help, the README and the man page alike) and what it
// does. The list's table of them is list_keys() in browse.h.
#pragma once

#include <string>
#include <vector>

struct runstate;

struct key_binding {
    std::vector<int> codes;  // character codes (letters upper case) or console::ext_key(scan)
    std::string name;        // "Ctrl-Home, Ctrl-PgUp"
    std::string help;        // one line saying what it does
    void (*action)(runstate&);
};

// The row a key code belongs to, or null.
inline const key_binding* find_binding(const std::vector<key_binding>& keys, int code)
{
    for (const key_binding& b : keys)
        for (int c : b.codes)
            if (c == code) return &b;
    return nullptr;
}
