/*
 * Hands out uninitialised byte arrays; a shared countdown makes one call fail, then disarms itself
 * at zero.
 */
#include "packet/buffer.h"

#include <new>

namespace {
int fail_countdown = 0;
}

body_buffer try_buffer(std::size_t n)
{
    if (fail_countdown > 0 && --fail_countdown == 0) return nullptr;
    return body_buffer(new (std::nothrow) std::uint8_t[n == 0 ? 1 : n]);
}

void fail_buffer_after(int n) { fail_countdown = n; }
