// The browse loop's keys for the selection and for what acts on many packets at once:
// Space, Alt-S, Alt-A, Alt-V, Alt-U, and Del, Alt-E, Alt-M, Alt-C and Alt-R on a selection.
#pragma once

#include "run/runstate.h"
#include "screens/keybinding.h"

// Space: selects or unselects the highlighted packet.
key_result key_select_one(runstate& rs);
// Alt-S: asks "Select what?" and selects every packet of the file that matches.
key_result key_select_matching(runstate& rs);
// Alt-A: selects every packet of the file.
key_result key_select_all(runstate& rs);
// Alt-V: selects the packets not selected, and unselects the others.
key_result key_invert_selection(runstate& rs);
// Alt-U: unselects all.
key_result key_unselect_all(runstate& rs);
// Del with a selection: marks every selected packet deleted.
key_result key_delete_selected(runstate& rs);
// Alt-E with a selection: the numbers typed are set on every selected packet.
key_result key_edit_selected(runstate& rs);
// Alt-M and Alt-C: appends the selection (or the highlighted packet) to another packet
// file; Alt-M then marks them deleted here.
key_result key_move(runstate& rs);
key_result key_copy(runstate& rs);
// Alt-R: sends the selection (or the highlighted packet) to the network's tosser as a new
// pending file, then marks them deleted here.
key_result key_requeue(runstate& rs);
