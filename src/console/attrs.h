// Attributes that carry a meaning beyond their colours. A terminal without colours shows
// each of them its own way (monochrome.h), so what means one of these is drawn in exactly
// it, and a new meaning gets a role here and a look there.
#pragma once

#include <cstdint>

namespace console::role {

inline constexpr std::uint8_t list_line = 0x3E;         // a line of a list: yellow on cyan
inline constexpr std::uint8_t list_highlighted = 0x4F;  // the highlighted line: white on red
inline constexpr std::uint8_t list_gone = 0x3C;         // a packet marked deleted, the End of File line
// A packet selected to act on many at once (yellow on blue), and that line highlighted
// (yellow on red).
inline constexpr std::uint8_t list_selected = 0x1E;
inline constexpr std::uint8_t list_selected_highlighted = 0x4E;
// Text the viewer found in a message (black on light grey; reverse video without colours,
// as every light grey background).
inline constexpr std::uint8_t found_text = 0x70;

}  // namespace console::role
