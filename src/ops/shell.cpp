#include "ops/shell.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "greybox/dialogs.h"

namespace {

constexpr const char* shell_prompt = "Type EXIT to return to KAPSUL$_$p$g ";

// Only an absolute path: a bare name would be looked up through PATH, where an empty
// entry is the current directory, the board's, and any file there could be run.
std::string shell_program()
{
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && v[0] == '/') return v;
    }
    return "/bin/sh";
}

}  // namespace

key_result shell_key(runstate&)
{
    console::textattr(7);
    console::clrscr();
    setenv("PROMPT", shell_prompt, 1);
    // Only a shell that could not be started is an error: a shell that ran returns
    // the status of the last command typed in it.
    if (console::run_foreground({shell_program()}, "Type exit to return to KAPSUL.") == -1) return errno_box(errno);
    return {};
}
