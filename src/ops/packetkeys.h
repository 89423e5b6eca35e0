// The browse loop's keys that change the packet file: Del, Alt-E and Ins. Each change
// is made under the board lock, after checking that the file is still where it was and
// the highlighted slot still holds what the page shows. Their rows in the key table say what
// they need (the file not read-only; for Del and Ins a packet on the highlighted line),
// checked before they run.
#pragma once

#include <optional>

#include "run/runstate.h"
#include "screens/keybinding.h"

// Del: asks, marks the highlighted packet deleted, re-reads the page, puts the highlight back.
key_result delete_key(runstate& rs);
// Alt-E: the header editor on the highlighted packet; a saved header is written in place.
key_result key_edit(runstate& rs);
// Ins: takes back a mark made during this run.
key_result undelete_key(runstate& rs);

// Nothing when slot k still holds in the file what the page shows: the packet's 24 header
// bytes, or for the End of File line the end of the file. Otherwise what to say about it,
// with the page read again when the file was changed by another program, so no header is
// written where it no longer belongs.
std::optional<key_result> slot_changed(runstate& rs, int k);
