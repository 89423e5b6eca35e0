// Starting a child program and waiting for it, shared by both terminals.
#pragma once

#include <string>
#include <vector>

namespace console {

// Runs argv[0] (searched along PATH) with argv, in the caller's environment, and waits.
// Returns the wait status, or -1 with errno set when the program could not be started.
int spawn_and_wait(const std::vector<std::string>& argv);

}  // namespace console
