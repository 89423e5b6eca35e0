/*
 * Turns the glance state into text and paints it, reading nothing but that state. draw_glance lays
 * down the frame first, then puts the glance's own key line, position, note and column header over
 * it, and last fills a list box with the visible slice of lines. A line without a row shows its
 * problem text instead of columns, and the note follows the highlighted line.
 */
#include "screens/glancescreen.h"

#include <cstdio>

#include "console/attrs.h"
#include "console/screen.h"
#include "listbox/listbox.h"
#include "screens/mainscreen.h"

namespace {

constexpr int list_left = 3, list_right = 78, header_row = 4, first_row = 5;

// Cuts only, never pads: the %-13s and %-20s formats pad short text but let long text push the
// later columns right.
std::string fit(std::string s, std::size_t width)
{
    if (s.size() > width) s.resize(width);
    return s;
}

std::string what_text(const glance_row& r)
{
    if (r.what.kind != netfile_kind::outbound) return netfile_kind_name(r.what.kind);
    return "to " + std::to_string(r.what.node) + (r.node ? " " + r.node->name : "");
}

std::string calls_text(const contact_entry& c)
{
    // A last_contact of 0 means no call yet; failures are still given, as in "never called, 3
    // failed".
    return std::string(c.last_contact == 0 ? "never called" : "last call " + glance_date(c.last_contact)) + ", " +
           std::to_string(c.failures) + " failed";
}

}  // namespace

std::string glance_list_line(const glance_row& r)
{
    char buf[128];
    // A walk that failed has its error flagged in the date column, while its counts are still
    // printed.
    const std::string oldest = !r.walk.error.empty() ? "unreadable" : glance_waiting_date(r.walk, r.walk.oldest);
    std::snprintf(buf, sizeof buf, "%-13s %-20s %7lld %9lld %5lld %-16s", fit(r.name, 13).c_str(),
                  fit(what_text(r), 20).c_str(), (long long)r.walk.packets, (long long)r.walk.bytes,
                  (long long)r.walk.marked, oldest.c_str());
    return buf;
}

std::string glance_header_line()
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-13s %-20s %7s %9s %5s %-16s", "File", "What", "Packets", "Bytes", "Marks",
                  "Oldest waiting");
    return buf;
}

std::string glance_note(const glance_state& g)
{
    // Must come first, since highlighted indexes nothing when there are no lines.
    if (g.lines.empty()) return "No packet files in the network's directory";
    const glance_line& l = g.lines[std::size_t(g.highlighted)];
    const glance_row* r = g.file_of(l);
    if (!r) return l.problem;
    if (!r->walk.error.empty()) return r->walk.error;
    if (r->what.kind == netfile_kind::outbound) {
        const std::vector<std::string> f = glance_fields(*r);
        // Relies on glance_fields putting the route at index 4.
        std::string route = f[4];
        if (r->contact) route += (route.empty() ? "" : "; ") + calls_text(*r->contact);
        return route;
    }
    const std::string newest = glance_waiting_date(r->walk, r->walk.newest);
    return newest.empty() ? "" : "newest " + newest;
}

void draw_glance(const glance_state& g)
{
    const std::string net = g.lines.empty() ? "" : g.networks[g.lines[std::size_t(g.highlighted)].net].name;
    // Clears the whole screen, so everything else is drawn after it.
    drawscreen(net);
    draw_help_line(std::string("Enter open, alt-O order: ") + glance_order_name(g.order) + ", F5 read again, Q quit ");
    char count[16];
    std::snprintf(count, sizeof count, "%d/%d", g.lines.empty() ? 0 : g.highlighted + 1, int(g.lines.size()));
    console::putcells(3, 3, fit(count, 11), 0x70);
    draw_page_note(glance_note(g));
    console::putcells(list_left, header_row, glance_header_line(), 0x70);
    listbox box(list_left, first_row, list_right, first_row + glance_rows - 1);
    // With 25 lines and top at 10, i stops at 15 and the remaining rows get no text.
    for (int i = 0; i < glance_rows && g.top + i < int(g.lines.size()); ++i) {
        const glance_line& l = g.lines[std::size_t(g.top + i)];
        const glance_row* r = g.file_of(l);
        box.str[std::size_t(i)] = r ? glance_list_line(*r) : fit(l.problem, 76);
        box.gone[std::size_t(i)] = !r || !r->walk.error.empty();
    }
    // The box wants a row within the window: highlighted 12 with top 10 is row 2, counted from 0.
    box.draw(g.highlighted - g.top);
}
