#include "run/startwalk.h"

#include <limits>

bool walk_headers_on(file_part& f, std::chrono::milliseconds budget)
{
    if (f.walk.over()) return true;
    // A mark made in this run is not one the file came with: its header from before says so.
    auto ours = [&f](std::int64_t pos) {
        const deletion_table::entry* made = f.run_deletions.find(pos);
        net_header_rec before;
        if (made != nullptr) before.main_type = made->type_before;
        return made != nullptr && !is_deleted(before, f.board);
    };
    const auto until = std::chrono::steady_clock::now() + budget;
    if (!f.walk.step(f.handle, f.page_starts, f.board, ours, std::numeric_limits<std::int64_t>::max(), until))
        return false;
    if (f.walk.done()) {
        f.marked_before = f.walk.marked();
        f.counted = f.walk.packets();
        f.counted_length = f.walk.length();
    }
    return true;
}
