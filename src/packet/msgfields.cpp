/*
 * Cuts the leading text fields out of a message body and prepares a field for display on one line.
 * parse_fields runs one field_reader over the bytes, and its pos carries over from field to field,
 * so the calls must follow the order in the body. Once a field runs out of bytes, pos stays at n
 * and the later ones come back empty, as missing or unread.
 */
#include "packet/msgfields.h"

#include <algorithm>

namespace {

constexpr char control_shown = char(0xFA);  // code page 437's middle dot

struct field_reader {
    const std::uint8_t* data;
    std::size_t n;
    bool whole_body;
    std::size_t pos = 0;

    // A field ending at a NUL (nul_ends) or at a line end (CR LF, or a CR or LF alone).
    text_field next(bool nul_ends)
    {
        text_field f;
        if (pos >= n) {
            f.state = whole_body ? text_field::missing : text_field::unread;
            return f;
        }
        const std::size_t start = pos;
        while (pos < n) {
            const std::uint8_t c = data[pos];
            if (nul_ends ? c == 0 : (c == '\r' || c == '\n')) break;
            ++pos;
        }
        // A terminator right at start gives an empty text that still counts as whole.
        f.text.assign(reinterpret_cast<const char*>(data + start), pos - start);
        if (pos >= n) {
            f.state = whole_body ? text_field::cut : text_field::huge;
            return f;
        }
        f.state = text_field::whole;
        // CR LF is passed as one end; otherwise its LF would read as an empty next field.
        if (nul_ends) ++pos;
        else if (data[pos++] == '\r' && pos < n && data[pos] == '\n') ++pos;
        return f;
    }
};

}  // namespace

bool carries_fields(std::uint16_t type) { return type == 2 || type == 3 || type == 5 || type == 7 || type == 26; }

message_fields parse_fields(std::uint16_t type, const std::uint8_t* data, std::size_t n, bool whole_body)
{
    message_fields m;
    if (!carries_fields(type)) return m;
    m.carried = true;
    field_reader r{data, n, whole_body};
    if (type == 7 || type == 26) {
        m.first = type == 7 ? "To name" : "Subtype";
        m.lead = r.next(true);
    }
    m.title = r.next(true);
    m.sender = r.next(false);
    m.date = r.next(false);
    return m;
}

std::string field_for_window(const std::string& text, std::size_t width)
{
    std::string out = text.substr(0, width);
    for (char& c : out) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for controls.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = control_shown;
    }
    return out;
}
