// The fixed parts of the main screen: frame, title, network name, key help line.
#pragma once

#include <string>

void drawscreen();
// The note on the page row, between the page number and the network's name; "" blanks it.
void draw_page_note(const std::string& text);
