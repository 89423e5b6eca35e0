#include "ops/compactreport.h"

#include <unistd.h>

#include <algorithm>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "packet/listline.h"

bool say_compaction_report(const compaction_report& r)
{
    console::blank_status_line();
    if (r.out_of_memory) {
        console::message_text(out_of_memory_text);
        return false;
    }
    if (!r.line.empty()) console::message_text(r.line);
    if (r.step_failed) showerrno(r.ern);
    if (!r.next_step.empty()) console::message_text(r.next_step);
    return true;
}

namespace {

// Text as whole lines: ending in a newline.
std::string whole_lines(std::string text)
{
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

key_result report_boxes(const compaction_report& r)
{
    std::string text = whole_lines(r.line);
    if (r.step_failed) text += whole_lines("Error " + errno_text(r.ern));
    text += whole_lines(r.next_step);
    if (text.empty()) return {};
    return boxed(text);
}

compact_progress progress_on(console::status_line& line, board_kind board, std::uint16_t local_node)
{
    if (!line.shown_on_terminal()) return {};
    return [&line, board, local_node](long num, const net_header_rec& h) {
        if (line.due()) line.show("    " + listline(num, h, local_node, board));
    };
}

std::string removed_line(long removed, long kept, long marked_in_run)
{
    const long here = std::clamp(marked_in_run, 0L, removed);
    const long before = removed - here;
    std::string line = std::to_string(removed) + (removed == 1 ? " packet" : " packets") + " removed";
    if (removed > 0) {
        line += " (" + std::to_string(here) + " marked in this run";
        if (before > 0) line += ", " + std::to_string(before) + " before it";
        line += ")";
    }
    return line + ", " + std::to_string(kept) + " kept.";
}

bool compact_and_report(const std::string& filename, int fd, board_kind board, std::uint16_t local_node,
                        long marked_in_run)
{
    // While the full screen stays up (back to the glance) the terminal is the screen's:
    // a progress line written past it would leave cells the screen does not know of.
    console::status_line line(console::full_screen_up() ? -1 : STDOUT_FILENO);
    const compact_result res = compact_file(filename, fd, progress_on(line, board, local_node), board);
    line.blank();
    if (!say_compaction_report(res.said) || !res.ok) return false;
    console::message("%s\n", removed_line(res.removed, res.packets - res.removed, marked_in_run).c_str());
    return true;
}
