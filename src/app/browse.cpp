#include "app/browse.h"

#include <chrono>
#include <optional>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/keys.h"
#include "run/startwalk.h"
#include "screens/browsemouse.h"
#include "screens/pageview.h"

namespace {

// Runs the key's row once its needs are met, and gives what it or the refusal has to
// say; a mouse report stands for the keys it means, their results one after the other.
key_result dispatch(runstate& rs, int key)
{
    if (console::is_mouse(key)) {
        key_result all;
        for (int k : mouse_keys(rs, key)) {
            key_result r = dispatch(rs, k);
            all.boxes.insert(all.boxes.end(), r.boxes.begin(), r.boxes.end());
        }
        return all;
    }
    // Keys without a meaning do nothing.
    const key_binding* b = find_binding(list_keys(), console::upper_key(key));
    if (!b) return {};
    if (std::optional<key_result> refused = unmet_needs(rs, b->needs)) return *refused;
    return b->action(rs);
}

}  // namespace

void browse_key(runstate& rs, int key)
{
    const key_result result = dispatch(rs, key);
    // The action changed the state; the screen is drawn from it once, then what the
    // action has to say is shown over it.
    draw_view(rs);
    for (const std::string& box : result.boxes) errorbox(box);
}

namespace {

// How long the walk over the headers goes on before it looks at the keyboard again: a
// key typed meanwhile waits at most this long (or one read from the disk).
constexpr std::chrono::milliseconds walk_step{4};

// The next key or mouse event. Until start-up's walk over the headers is over, it takes
// a step whenever nothing waits, the page on the screen first; the view is drawn again
// when it ends, since the count of old marks goes on the page row.
int next_event(runstate& rs)
{
    while (!rs.file.walk.over()) {
        const int k = console::getevent_within(0);
        if (k != console::key::none) return k;
        if (walk_headers_on(rs.file, walk_step)) draw_view(rs);
    }
    return console::getevent();
}

}  // namespace

void browse(runstate& rs)
{
    while (!rs.run.done) {
        const int key = next_event(rs);
        rs.view.said.clear();
        browse_key(rs, key);
    }
}
