// The character set of the user's terminal, as the locale gives it. One test for the
// whole program, so the screen, the plain messages and batch output agree.
#pragma once

namespace console {

// Takes LC_CTYPE from the environment (LC_ALL, LC_CTYPE, LANG).
void use_environment_locale();
// True when the current locale's character set is UTF-8.
bool codeset_utf8();

}  // namespace console
