#include "screens/keyhelp.h"

#include <algorithm>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/keys.h"
#include "greybox/greybox.h"

namespace {

// The box covers columns 3-78 and rows 2-23, and in a taller window the rows it has
// beyond them: a title, the keys, a line saying how to page, inside its frame.
constexpr int box_left = 3, box_top = 2, box_right = 78, box_bottom = 23;
constexpr int text_col = 2;       // from the box's left edge
constexpr int first_key_row = 3;  // from the box's top edge
constexpr int lines_per_page = 16;

// Where the box stands in the window as it is fitted now, and the lines a page holds.
struct help_box {
    int top = box_top - console::rows_above();
    int bottom = box_bottom + console::rows_below();
    int lines = lines_per_page + console::rows_above() + console::rows_below();
    int prompt_row = bottom - top - 1;
};
constexpr std::size_t text_width = std::size_t(box_right - box_left - 2 * text_col);
constexpr std::size_t name_width = 22;
// A find term's page: the term as typed, an example, then what it finds.
constexpr std::size_t term_width = 15;
constexpr std::size_t example_width = 16;

// The help line cut at blanks into pieces of at most width characters (a word longer
// than that is cut where it must).
std::vector<std::string> fold(const std::string& text, std::size_t width)
{
    std::vector<std::string> out;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end + 1;
        while (word.size() > width) {
            if (!line.empty()) out.push_back(std::move(line)), line.clear();
            out.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) out.push_back(std::move(line)), line.clear();
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty() || out.empty()) out.push_back(line);
    return out;
}

// A name in its column of width, then its help folded beside it.
std::vector<std::string> row_lines(const std::string& label, const std::string& help, std::size_t width = name_width)
{
    std::vector<std::string> lines;
    std::string name = label;
    name.resize(std::max(width, name.size() + 1), ' ');
    for (const std::string& piece : fold(help, text_width - name.size())) {
        lines.push_back((lines.empty() ? name : std::string(name.size(), ' ')) + piece);
    }
    return lines;
}

std::string padded(std::string s, std::size_t width)
{
    s.resize(std::max(width, s.size() + 1), ' ');
    return s;
}

std::string prompt(std::size_t page, std::size_t pages)
{
    std::string p = "Page " + std::to_string(page + 1) + " of " + std::to_string(pages) + "   ";
    if (page + 1 < pages) p += "PgDn: next page   ";
    if (page > 0) p += "PgUp: back   ";
    p += page + 1 < pages ? "Esc: close" : "any other key closes";
    return p;
}

struct help_page {
    const char* title;
    std::vector<std::string> lines;
};

// Adds the rows as pages of their own under title: a row's name, then its help line folded
// at blanks to the box's width, the lines of one row never split over two pages.
void add_pages(std::vector<help_page>& pages, const char* title, const std::vector<std::vector<std::string>>& rows)
{
    pages.push_back({title, {}});
    for (const std::vector<std::string>& lines : rows) {
        const bool full = pages.back().lines.size() + lines.size() > std::size_t(help_box{}.lines);
        if (full && !pages.back().lines.empty()) pages.push_back({title, {}});
        for (const std::string& l : lines) pages.back().lines.push_back(l);
    }
}

void add_term_pages(std::vector<help_page>& pages, const std::vector<term_help>& terms)
{
    std::vector<std::vector<std::string>> rows;
    for (const term_help& t : terms)
        rows.push_back(row_lines(padded(t.typed, term_width) + t.example, t.finds, term_width + example_width));
    add_pages(pages, "Find terms (Alt-F, Alt-S, batch mode), with an example each", rows);
}

void show_pages(const std::vector<help_page>& pages)
{
    const help_box at;
    auto box = std::make_unique<greybox>(box_left, at.top, box_right, at.bottom, 1);
    std::size_t page = 0;
    for (;;) {
        box->draw();
        box->write(text_col, 1, 0x7F, pages[page].title);
        for (std::size_t i = 0; i < pages[page].lines.size(); ++i)
            box->write(text_col, std::int8_t(first_key_row + int(i)), 0x70, pages[page].lines[i]);
        box->write(text_col, std::int8_t(at.prompt_row), 0x78, prompt(page, pages.size()));
        const int k = console::getkey();
        namespace key = console::key;
        if (k == key::esc || console::upper_key(k) == 'Q') return;
        if (k == key::pgup || k == key::up) {
            if (page > 0) --page;
            continue;
        }
        if (page + 1 == pages.size()) return;
        ++page;
    }
}

}  // namespace

void show_key_help(const std::vector<key_binding>& keys, const std::vector<term_help>& terms)
{
    std::vector<help_page> pages;
    std::vector<std::vector<std::string>> rows;
    for (const key_binding& k : keys) rows.push_back(row_lines(k.name, k.help));
    add_pages(pages, "Keys in the packet list", rows);
    add_term_pages(pages, terms);
    show_pages(pages);
}

void show_term_help(const std::vector<term_help>& terms)
{
    std::vector<help_page> pages;
    add_term_pages(pages, terms);
    show_pages(pages);
}
