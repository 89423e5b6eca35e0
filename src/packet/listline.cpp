#include "packet/listline.h"

#include <cstring>

namespace {

// Every text built here fits comfortably: the longest list line, with a 20-character
// item number, is 97 characters.
constexpr std::size_t text_room = 128;

constexpr char flag_mark = char(0xFE);

// The texts are built by hand, not with snprintf: --list formats millions of lines, and
// the format parsing cost several times the rest of the work. Each helper writes at p
// and returns the end of what it wrote.

char* put_text(char* p, const char* s, std::size_t n)
{
    std::memcpy(p, s, n);
    return p + n;
}

char* put_blanks(char* p, std::size_t n)
{
    std::memset(p, ' ', n);
    return p + n;
}

// Right-aligned in width, growing past it when the number is wider; a minus sign goes
// before the digits.
char* put_number(char* p, unsigned long long magnitude, bool negative, std::size_t width)
{
    char digits[24];
    char* d = digits + sizeof digits;
    do {
        *--d = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--d = '-';
    const auto n = std::size_t(digits + sizeof digits - d);
    if (n < width) p = put_blanks(p, width - n);
    return put_text(p, d, n);
}

char* put_unsigned(char* p, unsigned long long v, std::size_t width) { return put_number(p, v, false, width); }

char* put_signed(char* p, long v, std::size_t width)
{
    // The magnitude is taken in unsigned arithmetic so the most negative long has one.
    const bool negative = v < 0;
    const auto bits = static_cast<unsigned long long>(v);
    return put_number(p, negative ? 0ull - bits : bits, negative, width);
}

// Left-aligned in width, longer texts kept whole.
char* put_padded(char* p, const char* s, std::size_t width)
{
    const std::size_t n = std::strlen(s);
    p = put_text(p, s, n);
    return n < width ? put_blanks(p, width - n) : p;
}

// The type text: name in 16 columns, "(major/minor)" and the flag mark or a blank.
char* put_type(char* p, std::uint16_t major, std::uint16_t minor, board_kind board)
{
    const std::uint16_t base = base_type(major, board);
    p = put_padded(p, type_name(base, board), 16);
    *p++ = '(';
    p = put_unsigned(p, base, 0);
    *p++ = '/';
    p = put_unsigned(p, minor, 0);
    *p++ = ')';
    *p++ = is_flagged(major, board) ? flag_mark : ' ';
    return p;
}

}  // namespace

std::string getversion() { return "KAPSUL 1.0"; }

std::string type_text(std::uint16_t major, std::uint16_t minor, board_kind board)
{
    char s[text_room];
    char* end = put_type(s, major, minor, board);
    return std::string(s, end);
}

std::string listline(long itemnum, const net_header_rec& nhr, std::uint16_t local_node, board_kind board)
{
    char s[text_room];
    char* p = put_signed(s, itemnum, 3);
    p = put_blanks(p, 2);
    p = put_unsigned(p, nhr.fromuser, 4);
    *p++ = '@';
    p = put_unsigned(p, nhr.fromsys, 5);
    p = put_text(p, " to ", 4);
    p = put_unsigned(p, nhr.touser, 4);
    *p++ = '@';
    p = put_unsigned(p, nhr.tosys, 5);
    *p++ = ' ';
    *p++ = nhr.method != 0 ? '*' : ' ';
    const char* type = p;
    p = put_type(p, nhr.main_type, nhr.minor_type, board);
    if (p - type < 28) p = put_blanks(p, std::size_t(28 - (p - type)));
    *p++ = ' ';
    p = put_unsigned(p, nhr.length, 5);
    *p++ = ' ';
    p = nhr.fromsys == local_node ? put_text(p, "LOCAL", 5) : put_blanks(p, 5);
    return std::string(s, p);
}

std::string list_line_text(int num, const net_header_rec& nhr, std::int32_t page, std::uint16_t local_node,
                           board_kind board)
{
    return listline(long(num) + long(page) * 20 + 1, nhr, local_node, board);
}
