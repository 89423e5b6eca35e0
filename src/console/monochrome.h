// How an attribute shows on a terminal without colours: the roles of attrs.h each their
// own way, any other attribute by its background and brightness.
#pragma once

#include <cstdint>

namespace console {

struct mono_look {
    bool reverse = false;
    bool bold = false;
    bool underline = false;
    bool faint = false;  // dim where the terminal has it, else underlined
    bool operator==(const mono_look&) const = default;
};

mono_look mono_look_of(std::uint8_t attr);

}  // namespace console
