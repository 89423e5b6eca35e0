// What the board changes in the directories a screen watches, held until they have been
// quiet a short while: a burst of appends (a board writing 300 packets) is one read of
// the file, not one a packet. A board that never stops writing is still followed, at
// most a second behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>

#include "io/dirwatch.h"

// What changed in one directory: the files by name, or all of them.
struct dir_changes {
    bool all = false;
    std::set<std::string> names;
};
using board_changes = std::map<std::size_t, dir_changes>;  // by the directory's index in the watch

class board_watch {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quiet{150};
    static constexpr std::chrono::milliseconds longest{1000};
    // Names noted in one directory beyond which it is read again whole.
    static constexpr std::size_t names_max = 256;

    // Watches the directory as the next index; false when it cannot be (silently: F5 is left).
    bool add(const std::string& dir) { return watch_.add(dir); }
    // The descriptor to wait on beside the keyboard; -1 when nothing is watched.
    int fd() const { return watch_.fd(); }
    // Notes what has arrived on the descriptor, at now.
    void note(clock::time_point now);
    // How long a wait may last before the changes noted are due: -1 (for ever) when none
    // are noted, 0 when they are due.
    int wait_ms(clock::time_point now) const;
    bool due(clock::time_point now) const { return wait_ms(now) == 0; }
    // The changes noted, none noted afterwards.
    board_changes take();
    // Drops what is noted and what waits on the descriptor: the caller reads everything anew.
    void forget();

private:
    dir_watch watch_;
    board_changes noted_;
    clock::time_point first_{}, last_{};
};
