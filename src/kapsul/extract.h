// Writing a packet's body to a text file the operator names.
#pragma once

#include <string>

#include "console/file.h"

// handle stands at the packet's header; filename is the name as typed (code page 437).
// Refuses a target that is the packet file or another file the program has open.
// Returns 1 when the body was written, else 0.
int extract(file& handle, const std::string& filename);
