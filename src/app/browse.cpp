#include "app/browse.h"

#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"
#include "ops/keys.h"
#include "screens/browsemouse.h"
#include "screens/pageview.h"

namespace {

int upper(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

}  // namespace

namespace {

// Runs the key's row once its needs are met; a mouse report stands for the keys it means.
void dispatch(runstate& rs, int key)
{
    if (console::is_mouse(key)) {
        for (int k : mouse_keys(rs, key)) dispatch(rs, k);
        return;
    }
    // Keys without a meaning do nothing.
    const key_binding* b = find_binding(list_keys(), upper(key));
    if (b && needs_met(rs, b->needs)) b->action(rs);
}

}  // namespace

void browse_key(runstate& rs, int key)
{
    dispatch(rs, key);
    // The action changed the state; the screen is drawn from it once, then what the
    // action left to say is shown over it.
    draw_view(rs);
    for (const std::string& box : rs.view.boxes) errorbox(box);
    rs.view.boxes.clear();
}

void browse(runstate& rs)
{
    while (!rs.run.done) {
        const int key = console::getevent();
        rs.view.said.clear();
        browse_key(rs, key);
    }
}
