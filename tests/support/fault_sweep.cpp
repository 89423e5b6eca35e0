/*
 * Counts the file calls an operation makes, then repeats the operation once for each pairing of a
 * call and an errno, with that call set to fail. run must call arm after its own setup and make
 * the same calls each time, or the counts no longer match.
 */
#include "support/fault_sweep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "greybox/dialogs.h"
#include "io/file.h"

namespace testsupport {

int sweep(const std::function<void(const std::function<void()>& arm)>& run,
          const std::function<void(const std::string& what, int err)>& check, int only, std::initializer_list<int> errs)
{
    const std::vector<int> kinds = errs.size() != 0 ? std::vector<int>(errs)
                                                    : std::vector<int>{EIO, ENOSPC, EACCES, EMFILE};
    int counts[faults::op_count] = {};
    run([] { faults::clear(); });
    for (int o = 0; o < faults::op_count; ++o) counts[o] = faults::calls(faults::op(o));
    faults::clear();
    int points = 0;
    for (int o = 0; o < faults::op_count; ++o) {
        if (only >= 0 && o != only) continue;
        // Calls are numbered from 1. Three calls of one kind with the four default errnos give 12
        // points.
        for (int n = 1; n <= counts[o]; ++n) {
            for (int err : kinds) {
                run([&] {
                    faults::clear();
                    faults::fail_nth(faults::op(o), n, err);
                });
                // Disarmed first, so that check's own file calls cannot hit the fault.
                faults::clear();
                check(std::string(faults::op_name(faults::op(o))) + " #" + std::to_string(n) + " " + errno_text(err),
                      err);
                ++points;
            }
        }
    }
    std::printf("[ points   ] %s: %d failure points\n", ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                points);
    return points;
}

}  // namespace testsupport
