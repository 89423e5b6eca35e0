// The note on the page row, beside the page number: what the operator should know about
// the file shown that the list itself cannot say.
#pragma once

#include <string>

#include "run/runstate.h"

// The note for the run as it stands, or "" for none.
std::string page_note(const runstate& rs);
