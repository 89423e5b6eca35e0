// The table of the list's keys against what is written about them: the README's table
// and the man page's KEYS entries say the same names and help lines, in its order.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ops/keys.h"

namespace {

using rows = std::vector<std::pair<std::string, std::string>>;

// Gives the lines of a file below KAPSUL_SOURCE_DIR without their newlines. A file that cannot be
// opened gives no lines; the comparison then fails, since the table's own rows are asserted not to
// be empty.
std::vector<std::string> source_lines(const std::string& relative)
{
    std::ifstream in(std::string(KAPSUL_SOURCE_DIR) + "/" + relative);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

rows table_rows()
{
    rows out;
    for (const key_binding& k : list_keys()) out.emplace_back(k.name, k.help);
    return out;
}

// "| name | help |" lines of the table under "## Keys".
rows readme_rows()
{
    const std::vector<std::string> lines = source_lines("README.md");
    rows out;
    bool in_keys = false, in_table = false;
    for (const std::string& line : lines) {
        // A deeper heading such as "### Lists" does not begin with "## ", so it leaves the flag
        // alone; the next "## " heading clears it.
        if (line.rfind("## ", 0) == 0) in_keys = line == "## Keys";
        if (!in_keys) continue;
        if (line == "| Key | Action |") {
            in_table = true;
            continue;
        }
        if (!in_table || line == "|---|---|") continue;
        if (line.rfind("| ", 0) != 0) break;
        // The first inner bar and the last bar are the limits, so a bar inside the help line stays
        // part of it. For "| F5 | Reread |" mid is 4 and end is 13: the name is 2 characters from
        // 2, the help 6 from 7.
        const std::size_t mid = line.find(" | ");
        const std::size_t end = line.rfind(" |");
        // Without a closing bar the last " |" is the inner one, and end equals mid. The whole line
        // is kept with "?" so that the listing shows it.
        if (mid == std::string::npos || end <= mid) {
            out.emplace_back(line, "?");
            continue;
        }
        out.emplace_back(line.substr(2, mid - 2), line.substr(mid + 3, end - mid - 3));
    }
    return out;
}

// Turns each "\-" of the man page into "-", as in "Alt\-X". Each pass takes out one backslash, so
// the loop ends.
std::string unescaped(std::string s)
{
    for (std::size_t at; (at = s.find("\\-")) != std::string::npos;) s.replace(at, 2, "-");
    return s;
}

// Each entry of the list under KEYS: .TP, then .B "name", then the help line.
rows manpage_rows()
{
    const std::vector<std::string> lines = source_lines("docs/kapsul.1");
    rows out;
    bool in_keys = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".SH ", 0) == 0) in_keys = line == ".SH KEYS";
        if (!in_keys) continue;
        // This also holds before the first entry: a .PP ahead of the list would leave no rows.
        if (line == ".PP" || line.rfind(".SS", 0) == 0) break;
        // An entry needs two more lines after its .TP; one cut off by the end of the file is
        // skipped.
        if (line.rfind(".TP", 0) != 0 || i + 2 >= lines.size()) continue;
        std::string name = lines[i + 1];
        // For .B "F5", 7 characters long, this takes 2 from position 4. A name line of another
        // form stays whole and so differs from the table.
        if (name.rfind(".B \"", 0) == 0 && name.back() == '"') name = name.substr(4, name.size() - 5);
        out.emplace_back(unescaped(name), unescaped(lines[i + 2]));
    }
    return out;
}

std::string listing(const rows& r)
{
    std::ostringstream out;
    for (const auto& [name, help] : r) out << "  " << name << " | " << help << "\n";
    return out.str();
}

}  // namespace

TEST(keytable, readme_and_man_page_say_what_the_table_says)
{
    const rows want = table_rows();
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(readme_rows(), want) << "README.md, \"## Keys\":\n"
                                   << listing(readme_rows()) << "the table:\n"
                                   << listing(want);
    EXPECT_EQ(manpage_rows(), want) << "docs/kapsul.1, KEYS:\n"
                                    << listing(manpage_rows()) << "the table:\n"
                                    << listing(want);
}

TEST(keytable, every_key_has_one_row_a_name_a_help_line_and_an_action)
{
    // Shared by all rows, so a code given twice is found within one row as well as across two.
    std::set<int> seen;
    for (const key_binding& k : list_keys()) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(k.name.empty());
        EXPECT_FALSE(k.help.empty());
        EXPECT_NE(k.action, nullptr);
        EXPECT_FALSE(k.codes.empty());
        for (int c : k.codes) {
            EXPECT_TRUE(seen.insert(c).second) << "code " << c << " is in two rows";
            EXPECT_FALSE(c >= 'a' && c <= 'z') << "letters are looked up upper case";
        }
    }
}
