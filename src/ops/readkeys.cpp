#include "ops/readkeys.h"

#include <cerrno>
#include <cstdio>

#include "greybox/dialogs.h"
#include "run/viewpage.h"
#include "screens/details.h"
#include "screens/viewer.h"

key_result read_key(runstate& rs)
{
    const int k = rs.view.highlighted;
    // A failed seek is reported and the viewer not started: it would show whatever lies
    // where the file then stands.
    if (rs.file.handle.seek(packet_start(rs, k) + 24, SEEK_SET) < 0) return errno_box(errno);
    show_message(rs.file.handle, header_at(rs, k));
    return {};
}

key_result details_key(runstate& rs)
{
    show_details(rs);
    return {};
}
