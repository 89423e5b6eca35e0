/*
 * Collects directory changes into noted_ and times their release: note() fills it and the two time
 * stamps, wait_ms() works from them, and take() or forget() empties it, so the next change starts
 * a new burst.
 */
#include "run/boardwatch.h"

#include <algorithm>
#include <utility>

void board_watch::note(clock::time_point now)
{
    std::vector<dir_watch::change> cs = watch_.take();
    if (cs.empty()) return;
    if (noted_.empty()) first_ = now;
    last_ = now;
    for (dir_watch::change& c : cs) {
        dir_changes& d = noted_[c.dir];
        if (d.all) continue;
        // A name arriving once 256 are held sets all, even if it is a duplicate.
        if (c.name.empty() || d.names.size() >= names_max) {
            d.all = true;
            d.names.clear();
            continue;
        }
        d.names.insert(std::move(c.name));
    }
}

int board_watch::wait_ms(clock::time_point now) const
{
    if (noted_.empty()) return -1;
    // First change at 0 ms, last at 950: due at min(1100, 1000) = 1000.
    const clock::time_point at = std::min(last_ + quiet, first_ + longest);
    if (at <= now) return 0;
    // Rounded up: 0.4 ms left gives 1, since 0 would mean already due.
    return int(std::chrono::ceil<std::chrono::milliseconds>(at - now).count());
}

board_changes board_watch::take() { return std::exchange(noted_, {}); }

void board_watch::forget()
{
    // Bounded: a flood that never ends cannot hold the caller here.
    for (int round = 0; round < 16 && !watch_.take().empty(); ++round) {
    }
    noted_.clear();
}
