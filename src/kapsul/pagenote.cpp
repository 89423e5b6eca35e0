#include "kapsul/pagenote.h"

#include "kapsul/globals.h"

namespace {

// What the file shown needs said: where its name leads, or the marks it came with.
std::string file_note(const runstate& rs)
{
    if (rs.name == name_leads::other_file) return "The name leads to another file now: F5 reads it";
    if (rs.name == name_leads::nowhere) return "Moved or removed; F5 reads the name again";
    // A Del in this run means a compaction at its end, which removes the old marks too.
    if (rs.marked_before > 0 && deleted == 0) {
        const bool one = rs.marked_before == 1;
        return std::to_string(rs.marked_before) + (one ? " old mark" : " old marks") + ": --compact or a Del removes " +
               (one ? "it" : "them");
    }
    return "";
}

}  // namespace

std::string page_note(const runstate& rs)
{
    const std::string about_file = file_note(rs);
    if (rs.selected.empty()) return about_file;
    const std::string count = std::to_string(rs.selected.size()) + " selected";
    return about_file.empty() ? count : count + "; " + about_file;
}
