// The view drawn from the run state: the main screen's frame, the page number and note,
// and the page shown in the list box with its highlight. Drawing changes no state but
// the list box's copies of the lines; the page is read in run/viewpage.h.
#pragma once

#include "run/runstate.h"
#include "run/viewpage.h"

// The page shown in the list box: its lines' texts, which are selected and which gone,
// the highlighted line.
void draw_page(runstate& rs);
// The whole main screen from state: frame, title, network, the key help line (or why the
// file is read-only), the page number, the page row's note and the page.
void draw_view(runstate& rs);
// Reads the first page and draws the view, as start-up does.
void show_first_page(runstate& rs);
