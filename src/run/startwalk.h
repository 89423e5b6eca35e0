// Start-up's walk over the headers of the file shown, a step at a time while no key
// waits, so the first page comes before it and no key ever waits for it.
#pragma once

#include <chrono>

#include "run/runstate.h"

// Walks on for about budget; true when the walk is over (now or before). Once it has
// been through the file, the file's part knows the marks the file came with and, while
// the file keeps that length, how many packets it holds.
bool walk_headers_on(file_part& f, std::chrono::milliseconds budget);
