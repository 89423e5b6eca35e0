#include "ops/compactreport.h"

#include <unistd.h>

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

compact_progress progress_on(console::status_line& line, board_kind board, std::uint16_t local_node)
{
    if (!line.shown_on_terminal()) return {};
    return [&line, board, local_node](long num, const net_header_rec& h) {
        if (line.due()) line.show("    " + listline(num, h, local_node, board));
    };
}

bool compact_and_report(const std::string& filename, int fd, board_kind board, std::uint16_t local_node)
{
    console::status_line line(STDOUT_FILENO);
    const compact_result res = compact_file(filename, fd, progress_on(line, board, local_node), board);
    line.blank();
    if (!say_compaction_report(res.said) || !res.ok) return false;
    console::message("%ld packet%s removed, %ld kept.\n", res.removed, res.removed == 1 ? "" : "s",
                     res.packets - res.removed);
    return true;
}
