/*
 * The codeset test reads the current LC_CTYPE, which stays the plain C locale until setlocale
 * runs.
 */
#include "console/locale.h"

#include <clocale>
#include <langinfo.h>
#include <strings.h>

namespace console {

void use_environment_locale() { std::setlocale(LC_CTYPE, ""); }

bool codeset_utf8()
{
    const char* cs = ::nl_langinfo(CODESET);
    return cs && (::strcasecmp(cs, "UTF-8") == 0 || ::strcasecmp(cs, "UTF8") == 0);
}

}  // namespace console
