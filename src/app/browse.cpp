#include "app/browse.h"

#include <chrono>
#include <optional>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/keys.h"
#include "run/follow.h"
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
        for (int k : mouse_keys(rs, key)) all.then(dispatch(rs, k));
        return all;
    }
    // Keys without a meaning do nothing.
    const key_binding* b = find_binding(list_keys(), console::upper_key(key));
    if (!b) return {};
    if (std::optional<key_result> refused = unmet_needs(rs, b->needs)) return *refused;
    return b->action(rs);
}

}  // namespace

namespace {

void show_over_view(const key_result& said)
{
    for (const std::string& box : said.boxes) errorbox(box);
}

}  // namespace

void browse_key(runstate& rs, int key)
{
    const key_result result = dispatch(rs, key);
    // The action changed the state; the screen is drawn from it once, then what the
    // action has to say is shown over it.
    draw_view(rs);
    show_over_view(result);
}

namespace {

// How long the walk over the headers goes on before it looks at the keyboard again: a
// key typed meanwhile waits at most this long (or one read from the disk).
constexpr std::chrono::milliseconds walk_step{4};

// The next key or mouse event. Until start-up's walk over the headers is over, it takes
// a step whenever nothing waits, the page on the screen first; the view is drawn again
// when it ends, since the count of old marks goes on the page row. What the board changes
// in the file's directory is read once the directory has been quiet a while, and the
// view drawn again; a key never waits for that.
int next_event(runstate& rs, file_follow& follow)
{
    using clock = board_watch::clock;
    while (true) {
        if (follow.watch.due(clock::now())) {
            follow_changed(follow, rs, follow.watch.take());
            draw_view(rs);
        }
        const bool walking = !rs.file.walk.over();
        const int k = console::getevent_watching(walking ? 0 : follow.watch.wait_ms(clock::now()), follow.watch.fd());
        if (k == console::watched) {
            follow.watch.note(clock::now());
            continue;
        }
        if (k != console::key::none) return k;
        if (walking && walk_headers_on(rs.file, walk_step)) {
            follow_seen(follow, rs);
            draw_view(rs);
        }
    }
}

}  // namespace

void browse(runstate& rs, const key_result& first)
{
    show_over_view(first);
    file_follow follow = follow_file(rs);
    follow_seen(follow, rs);
    while (!rs.run.done) {
        const int key = next_event(rs, follow);
        rs.view.said.clear();
        browse_key(rs, key);
        // What the key showed of the file counts as seen; the page row follows.
        const std::int64_t before = rs.view.new_packets;
        follow_seen(follow, rs);
        if (rs.view.new_packets != before) draw_view(rs);
    }
}
