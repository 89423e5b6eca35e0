// The fixed parts of the main screen: frame, title, network name, key help line.
#pragma once

#include <string>

// notice, when not empty, takes the key help line's place (why the file is read-only).
void drawscreen(const std::string& notice = "");
