/*
 * Keeps the glance's flat list of lines in step with the files found. A read, a reported change
 * and a new order run the same course: key_of notes what the highlight is on, the data or order
 * changes, then lay_out sorts the rows, builds the lines anew and looks for the key among the
 * files. The key must be taken first, because the lines hold indexes into found that go stale once
 * it changes.
 */
#include "run/glancestate.h"

#include <algorithm>

namespace {

// What the highlight is on, to find it again after the lines change: the network and
// the file's name, or the problem's text.
struct line_key {
    std::size_t net = 0;
    std::string name;
};

line_key key_of(const glance_state& g)
{
    if (g.highlighted < 0 || std::size_t(g.highlighted) >= g.lines.size()) return {};
    const glance_line& l = g.lines[std::size_t(g.highlighted)];
    const glance_row* f = g.file_of(l);
    return {l.net, f ? f->name : l.problem};
}

void lay_out(glance_state& g, const line_key& keep)
{
    g.lines.clear();
    int found_at = -1;
    for (std::size_t n = 0; n < g.found.size(); ++n) {
        network_glance& f = g.found[n];
        sort_glance(f.rows, g.order);
        for (const std::string* p : {&f.dir_error, &f.nodes_error, &f.contacts_error})
            if (!p->empty()) g.lines.push_back({n, -1, p == &f.dir_error ? f.dir + " " + *p : *p});
        for (std::size_t r = 0; r < f.rows.size(); ++r) {
            if (n == keep.net && f.rows[r].name == keep.name) found_at = int(g.lines.size());
            g.lines.push_back({n, int(r), {}});
        }
    }
    if (found_at >= 0) g.highlighted = found_at;
    // Without a match the old index stays, held within the lines: 7 in a list now of 5 becomes 4.
    // The inner max keeps the upper bound from falling to -1 when there are no lines.
    g.highlighted = std::clamp(g.highlighted, 0, std::max(0, int(g.lines.size()) - 1));
}

}  // namespace

void glance_start(glance_state& g)
{
    for (const board_network& n : g.networks) g.watch.add(n.dir);
    glance_read(g);
}

void glance_read(glance_state& g)
{
    const line_key keep = key_of(g);
    g.watch.forget();  // what it reported is read below
    g.found.clear();
    for (const board_network& n : g.networks) g.found.push_back(glance_network(n.dir, n.board));
    lay_out(g, keep);
}

void glance_changed(glance_state& g, const board_changes& changes)
{
    const line_key keep = key_of(g);
    for (const auto& [net, c] : changes) {
        if (net >= g.found.size()) continue;
        const board_network& n = g.networks[net];
        bool whole = c.all;
        // Stops at the first name that cannot be taken in alone, since reading the network whole
        // covers the names left.
        for (auto name = c.names.begin(); !whole && name != c.names.end(); ++name)
            whole = !glance_file_changed(g.found[net], *name, n.board);
        if (whole) g.found[net] = glance_network(n.dir, n.board);
    }
    lay_out(g, keep);
}

void glance_sort(glance_state& g, glance_order o)
{
    const line_key keep = key_of(g);
    g.order = o;
    lay_out(g, keep);
}

void glance_highlight(glance_state& g, int i, int rows)
{
    const int n = int(g.lines.size());
    g.highlighted = std::clamp(i, 0, std::max(0, n - 1));
    if (g.highlighted < g.top) g.top = g.highlighted;
    if (g.highlighted >= g.top + rows) g.top = g.highlighted - rows + 1;
    g.top = std::clamp(g.top, 0, std::max(0, n - rows));
}
