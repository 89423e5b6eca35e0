// The fixed parts of the main screen: frame, title, network name, key help line.
#pragma once

#include <string>

// network_name is shown at the right of the page row ("" for none); notice, when not
// empty, takes the key help line's place (why the file is read-only).
void drawscreen(const std::string& network_name = "", const std::string& notice = "");
// The note on the page row, between the page number and the network's name (columns 15
// to 63); "" blanks it.
inline constexpr int page_note_width = 49;
void draw_page_note(const std::string& text);
// The key help line on the bottom edge, in place of the list's: the glance's keys.
void draw_help_line(const std::string& text);
