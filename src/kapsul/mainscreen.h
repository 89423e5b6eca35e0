// The fixed parts of the main screen: frame, title, network name, key help line.
#pragma once

void drawscreen();
