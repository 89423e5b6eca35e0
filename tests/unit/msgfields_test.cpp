// The text fields at the start of mail and post bodies, whole, missing, cut short by
// the body's end, longer than what is read of it, and with control bytes.
#include <gtest/gtest.h>

#include <string>

#include "packet/msgfields.h"

namespace {

using st = text_field::state_t;

// What one field must come out as; the state tells an empty field that is there from one that is
// missing, as both have empty text.
struct expect_field {
    st state;
    std::string text;
};

// With whole false the body is only the first part of a longer one. Running out of bytes then
// gives huge or unread, where a whole body gives cut or missing.
message_fields parse(std::uint16_t type, const std::string& body, bool whole = true)
{
    // The size goes along with the pointer, because the zero bytes that end fields must not end
    // the body.
    return parse_fields(type, reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), whole);
}

// Appends the zero byte by count; a plain "\0" literal would be read as an empty string and add
// nothing.
std::string nul(const std::string& s) { return s + std::string(1, '\0'); }

}  // namespace

TEST(msgfields, each_field_whole_missing_cut_or_longer_than_read)
{
    const std::string date = "Tue Dec 22 03:14:15 2026";
    // As many bytes as are read and no zero among them, so the title has no end in sight.
    const std::string huge_title(fields_prefix_max, 'T');
    struct row {
        const char* what;
        std::uint16_t type;
        std::string body;
        bool whole;
        // In the order they stand in the body. Lead and title end at a zero byte, sender and date
        // at a line end; lead is there for types 7 and 26 only.
        expect_field lead, title, sender, date;
    };
    // A field is whole only once its end has been seen, so a date that stops at the body's end is
    // cut even if its text is complete. The name of fields_prefix_max - 1 letters plus its zero
    // byte fills the read exactly: the name is whole, and the title after it is unread, not
    // missing. In the control byte row the literal is split after \x03, or the 3 that follows
    // would become part of the hex escape.
    const row rows[] = {
        {"email",
         2,
         nul("Hello") + "SYSOP #1 @1\r\n" + date + "\r\n\r\ntext",
         true,
         {st::missing, ""},
         {st::whole, "Hello"},
         {st::whole, "SYSOP #1 @1"},
         {st::whole, date}},
        {"post, line ends as a lone LF",
         3,
         nul("Re: x") + "A #2 @3\n" + date + "\ntext",
         true,
         {st::missing, ""},
         {st::whole, "Re: x"},
         {st::whole, "A #2 @3"},
         {st::whole, date}},
        {"pre-post, a date with nothing after",
         5,
         nul("T") + "S\r\n" + date,
         true,
         {st::missing, ""},
         {st::whole, "T"},
         {st::whole, "S"},
         {st::cut, date}},
        {"email by name",
         7,
         nul("MARGARET") + nul("Hi") + "B #4 @5\r\n" + date + "\r\n",
         true,
         {st::whole, "MARGARET"},
         {st::whole, "Hi"},
         {st::whole, "B #4 @5"},
         {st::whole, date}},
        {"post by sub name",
         26,
         nul("GENCHAT") + nul("Topic") + "C #6 @7\r\n" + date + "\r\n",
         true,
         {st::whole, "GENCHAT"},
         {st::whole, "Topic"},
         {st::whole, "C #6 @7"},
         {st::whole, date}},
        {"an empty body", 2, "", true, {st::missing, ""}, {st::missing, ""}, {st::missing, ""}, {st::missing, ""}},
        {"an empty body by name",
         7,
         "",
         true,
         {st::missing, ""},
         {st::missing, ""},
         {st::missing, ""},
         {st::missing, ""}},
        {"a title cut short",
         2,
         "Hel",
         true,
         {st::missing, ""},
         {st::cut, "Hel"},
         {st::missing, ""},
         {st::missing, ""}},
        {"the sender cut short",
         3,
         nul("T") + "SYS",
         true,
         {st::missing, ""},
         {st::whole, "T"},
         {st::cut, "SYS"},
         {st::missing, ""}},
        {"empty fields",
         2,
         nul("") + "\r\n\r\n",
         true,
         {st::missing, ""},
         {st::whole, ""},
         {st::whole, ""},
         {st::whole, ""}},
        {"a title longer than the bytes read",
         2,
         huge_title,
         false,
         {st::missing, ""},
         {st::huge, huge_title},
         {st::unread, ""},
         {st::unread, ""}},
        {"a name ending just where the read ends",
         7,
         nul(std::string(fields_prefix_max - 1, 'N')),
         false,
         {st::whole, std::string(fields_prefix_max - 1, 'N')},
         {st::unread, ""},
         {st::unread, ""},
         {st::unread, ""}},
        {"control bytes are kept as bytes",
         2,
         nul("\x03"
             "3Red\x1b[2J") +
             "A\x07 #1\r\n\x7f\r\n",
         true,
         {st::missing, ""},
         {st::whole, "\x03"
                     "3Red\x1b[2J"},
         {st::whole, "A\x07 #1"},
         {st::whole, "\x7f"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const message_fields m = parse(r.type, r.body, r.whole);
        // Holds for the empty bodies too: the type decides whether fields are carried, not what
        // was found.
        EXPECT_TRUE(m.carried);
        // Pairs the parsed fields with the wanted ones in the order of names below, so a failure
        // names its field.
        const std::pair<const text_field*, const expect_field*> pairs[] = {{&m.lead, &r.lead},
                                                                           {&m.title, &r.title},
                                                                           {&m.sender, &r.sender},
                                                                           {&m.date, &r.date}};
        const char* names[] = {"lead", "title", "sender", "date"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pairs[i].first->state, pairs[i].second->state) << names[i];
            EXPECT_EQ(pairs[i].first->text, pairs[i].second->text) << names[i];
        }
    }
    // The label of the leading field depends on the type alone, so an empty body will do; a type
    // without that field has a null label.
    EXPECT_STREQ(parse(7, "").first, "To name");
    EXPECT_STREQ(parse(26, "").first, "Subtype");
    EXPECT_EQ(parse(2, "").first, nullptr);
}

TEST(msgfields, only_mail_and_posts_carry_fields)
{
    // The same well formed body goes in under each type from 0 to 39, so only the type can make
    // the difference, and the parser must agree with carries_fields().
    for (std::uint16_t t = 0; t < 40; ++t) {
        const bool mail = t == 2 || t == 3 || t == 5 || t == 7 || t == 26;
        EXPECT_EQ(carries_fields(t), mail) << t;
        EXPECT_EQ(parse(t, nul("a") + "b\r\nc\r\n").carried, mail) << t;
    }
    // 0xFF02 is type 2 with the flag in its high byte, and it is not taken for 2 here.
    EXPECT_FALSE(carries_fields(0xFF02)) << "the caller strips a flag first";
}

TEST(msgfields, a_field_for_the_window_shows_controls_as_dots_and_is_cut)
{
    // The raised dot of code page 437, one byte wide, so a replaced control byte keeps its column.
    const std::string dot = "\xFA";
    // Only the escape byte itself becomes a dot; the [2J after it stays as plain text. CR and LF
    // count as controls too, which gives the two dots at the end.
    EXPECT_EQ(field_for_window("\x03"
                               "3Red\x1b[2J\r\n",
                               80),
              dot + "3Red" + dot + "[2J" + dot + dot);
    // Built with its length of 3, or the string would stop at the zero byte and the b would be
    // lost.
    EXPECT_EQ(field_for_window(std::string("a\0b", 3) + "\x7f", 80), "a" + dot + "b" + dot);
    EXPECT_EQ(field_for_window("\x80\x9a\xe1 caf\x82", 80), "\x80\x9a\xe1 caf\x82") << "code page 437 letters stay";
    // The second argument is the width: 200 letters come back as the first 55, with no sign of the
    // cut.
    EXPECT_EQ(field_for_window(std::string(200, 'x'), 55), std::string(55, 'x'));
    EXPECT_EQ(field_for_window("", 10), "");
}
