// What the fuzz targets share: a scratch directory of the process, whole screens, and
// a crash that names what went wrong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/screen.h"

namespace fuzz {

// A directory of this process, made on first use and kept for the whole run.
const std::string& scratch();
std::string scratch_file(const std::string& name);

using screen_cells = std::array<console::cell, console::screen_cols * console::screen_rows>;
screen_cells whole_screen();

// Stops the run with a message: libFuzzer records the input that got here.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what)
{
    if (!ok) fail(what);
}

// Reads the input from the front: bytes, little-endian numbers, zero past the end.
struct cursor {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::uint16_t u16()
    {
        std::uint16_t lo = byte();
        return std::uint16_t(lo | byte() << 8);
    }
    std::string rest()
    {
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        n = 0;
        return s;
    }
    std::string take(std::size_t k)
    {
        k = std::min(k, n);
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return s;
    }
};

}  // namespace fuzz
