// Every file call of an operation failed in turn, through the file layer's fault seam.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

namespace testsupport {

// Runs run(arm) once to count the calls it makes after arm(), then again for every one
// of those calls and every errno of errs, with that call failing; check(what, err) after
// each. Returns the number of failure points run. only, when given, limits the calls
// failed to one kind.
int sweep(const std::function<void(const std::function<void()>& arm)>& run,
          const std::function<void(const std::string& what, int err)>& check, int only = -1,
          std::initializer_list<int> errs = {});

}  // namespace testsupport
