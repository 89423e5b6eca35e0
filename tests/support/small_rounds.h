// Round sizes that make a compaction of a few hundred kilobytes reach every kind of round
// (journalled while the gap is small, direct once it is large, capped), for the crash tests.
#pragma once

#include "store/compact_move.h"

namespace testsupport {

inline move_limits small_rounds()
{
    move_limits l;
    l.direct_min = 64 << 10;
    l.direct_max = 96 << 10;
    l.journal_round = 40 << 10;
    return l;
}

}  // namespace testsupport
