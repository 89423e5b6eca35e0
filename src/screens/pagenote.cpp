#include "screens/pagenote.h"

#include "screens/mainscreen.h"

namespace {

// What the file shown needs said: where its name leads, or the marks it came with.
std::string file_note(const runstate& rs)
{
    if (rs.file.name_now == name_leads::other_file) return "The name leads to another file now: F5 reads it";
    if (rs.file.name_now == name_leads::nowhere) return "Moved or removed; F5 reads the name again";
    // A Del in this run means a compaction at its end, which removes the old marks too.
    const std::int64_t old_marks = rs.file.marked_before.value_or(0);
    if (old_marks > 0 && rs.file.confirmed_deletions == 0) {
        const bool one = old_marks == 1;
        return std::to_string(old_marks) + (one ? " old mark" : " old marks") + ": --compact or a Del removes " +
               (one ? "it" : "them");
    }
    return "";
}

// The counts the row gives: packets the board appended past the page shown (which stays
// as it is), what the last key said, the selection.
std::string counts_note(const runstate& rs)
{
    std::string out;
    auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    if (const std::int64_t n = rs.view.new_packets; n > 0)
        add(std::to_string(n) + (n == 1 ? " new packet" : " new packets"));
    const std::string& said = rs.view.said;
    if (!said.empty()) add(said);
    if (!rs.file.selected.empty() || !said.empty()) add(std::to_string(rs.file.selected.size()) + " selected");
    return out;
}

}  // namespace

std::string page_note(const runstate& rs)
{
    const std::string about_file = file_note(rs);
    const std::string count = counts_note(rs);
    if (count.empty()) return about_file;
    if (about_file.empty()) return count;
    std::string both = count + "; " + about_file;
    // Too long for the row: the note keeps what comes before its explanation.
    if (both.size() > std::size_t(page_note_width))
        both = count + "; " + about_file.substr(0, about_file.find_first_of(":;"));
    return both;
}
