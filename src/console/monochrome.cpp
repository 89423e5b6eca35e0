#include "console/monochrome.h"

#include "console/attrs.h"

namespace console {

mono_look mono_look_of(std::uint8_t attr)
{
    switch (attr) {
    case role::list_line: return {};
    case role::list_highlighted: return {.reverse = true, .bold = true};
    case role::list_gone: return {.faint = true};
    case role::list_selected: return {.bold = true, .underline = true};
    case role::list_selected_highlighted: return {.reverse = true, .bold = true, .underline = true};
    default: break;
    }
    // A light grey background (frames, title, boxes) is reverse video, so a box stands out
    // from the list and a field of another colour inside it stands out from the box. A
    // bright foreground is bold; dark grey (8) is no brighter than light grey.
    const int fg = attr & 15;
    const int bg = (attr >> 4) & 7;  // the blink bit has no look of its own
    return {.reverse = bg == 7, .bold = fg > 8};
}

}  // namespace console
