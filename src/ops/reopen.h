// F5 and Ctrl-R: the packet file's name read again. The board removes a packet file it
// has tossed or sent and then writes a new one under the same name.
#pragma once

#include "run/runstate.h"
#include "screens/keybinding.h"

// Opens the file the name now leads to (its run lock taken, the old file's let go) and
// shows its first page; this run's marks on the old file are said in one line. When the
// name still leads to the open file, only the first page is read again. When the new
// file cannot be opened, says why and keeps the old one.
key_result reopen_key(runstate& rs);
