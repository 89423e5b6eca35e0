/*
 * Gives the fuzz targets one scratch directory per process, copies of the screen, and a failure
 * path that aborts, so a failed check ends the run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

const std::string& scratch()
{
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/kapsul-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so t has to be writable storage.
        if (!::mkdtemp(t.data())) fail("cannot make a scratch directory");
        return t;
    }();
    return dir;
}

std::string scratch_file(const std::string& name) { return scratch() + "/" + name; }

screen_cells whole_screen()
{
    screen_cells c{};
    console::gettext(1, 1, console::screen_cols, console::screen_rows, c.data());
    return c;
}

void fail(const char* what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
