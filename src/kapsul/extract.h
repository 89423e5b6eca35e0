// Writing a packet's body to a text file the operator names.
#pragma once

#include <string>

#include "console/file.h"

// handle stands at the packet's header. Returns 1 when the body was written, else 0.
int extract(file& handle, const std::string& filename);
