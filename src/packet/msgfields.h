// The text fields at the start of a mail or post body: types 2 (email), 3 (post) and 5
// (pre-post) begin TITLE NUL SENDER CR LF DATE CR LF and the text; 7 (email by name) and
// 26 (post by sub name) put the addressee's name or the subtype and a NUL first. Only
// the start of a body is ever looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of a body that the fields are read from; a field still open there is
// longer than any the board writes.
inline constexpr std::size_t fields_prefix_max = 1024;

struct text_field {
    enum state_t {
        missing,  // the body ends before the field begins
        cut,      // the body ends inside it
        huge,     // it runs past the fields_prefix_max bytes read
        unread,   // it begins past them, after a huge field
        whole,
    } state = missing;
    std::string text;  // its bytes, as far as they go
};

struct message_fields {
    bool carried = false;         // the type has text fields
    const char* first = nullptr;  // "To name" (7), "Subtype" (26) or nullptr
    text_field lead;              // that first field
    text_field title, sender, date;
};

// True for the main types (after base_type) whose bodies begin with the fields.
bool carries_fields(std::uint16_t type);

// The fields of a body of that type from its first n bytes; whole_body says n is the
// whole body (else n is the prefix read, at most fields_prefix_max bytes).
message_fields parse_fields(std::uint16_t type, const std::uint8_t* data, std::size_t n, bool whole_body);

// A field for one line of a window: controls (line ends, NUL, ESC, ...) as a middle dot,
// other code page 437 bytes as they are, at most width bytes.
std::string field_for_window(const std::string& text, std::size_t width);
