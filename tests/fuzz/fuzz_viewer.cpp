// The message viewer over arbitrary bodies, headers and key presses on the headless
// terminal. The number of key waits is worked out here from the body bytes (rows, line
// ends, wraps, colour codes) and the keys (Q leaves, the back keys and Home go back, any
// other goes on) and must match what the viewer read; every screen it waits on has its
// top line, and it must return on a cleared screen.
#include <fcntl.h>

#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"
#include "screens/viewer.h"

namespace {

namespace key = console::key;

constexpr int key_choices[] = {' ',     'q',  'Q',       27,      13,  'x',      key::pgdn, console::ext_key('q'),
                               key::f1, 0x10, key::pgup, key::up, 'b', key::home};
constexpr int key_count = int(sizeof key_choices / sizeof key_choices[0]);

// How many screens the body fills: one more than the times a byte ran past row 24 (the
// last may be empty).
int screens_of(const std::string& body)
{
    int col = 1, row = 2, screens = 1;
    bool inansi = false;
    for (unsigned char b : body) {
        if (b == 3) {
            inansi = true;
        } else if (b == 4 || b == 10) {
        } else if (b == 13) {
            col = 1;
            ++row;
        } else if (inansi) {
            inansi = false;
        } else {
            ++col;
        }
        if (col > 80) {
            col = 1;
            ++row;
        }
        if (row > 24) {
            ++screens;
            row = 2;
            col = 1;
        }
    }
    return screens;
}

// The key waits the viewer makes for body, taking keys from keys in turn (then blanks).
int expected_waits(const std::string& body, const std::vector<int>& keys)
{
    const int screens = screens_of(body);
    int shown = 0;
    for (int waits = 1;; ++waits) {
        const int k = std::size_t(waits - 1) < keys.size() ? keys[std::size_t(waits - 1)] : ' ';
        if (k == 'q' || k == 'Q') return waits;
        if (k == key::pgup || k == key::up || k == 'b') shown = std::max(0, shown - 1);
        else if (k == key::home) shown = 0;
        else if (++shown == screens) return waits;
    }
}

// At every key wait the screen has the viewer's top line and the hidden 25th row is empty.
struct watching_terminal : console::headless_terminal {
    int read_key() override
    {
        for (int x = 1; x <= console::screen_cols; ++x)
            fuzz::check(console::getcell(x, console::screen_rows) == console::make_cell(' ', 7),
                        "the viewer wrote on row 25");
        std::string top;
        for (int x = 1; x <= 10; ++x) top += char(console::cell_char(console::getcell(x, 1)));
        fuzz::check(top == "KAPSUL 1.0", "a screen without its top line");
        return headless_terminal::read_key();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // tosys, list_len, a length mode, key presses, then the list and body bytes.
    fuzz::cursor in{data, size};
    net_header_rec h{};
    h.tosys = in.byte() & 1 ? in.u16() : 0;
    h.list_len = in.byte();
    const std::uint8_t mode = in.byte();
    const std::uint32_t fuzzed_length = std::uint32_t(in.u16()) | std::uint32_t(in.u16()) << 16;
    std::vector<int> keys;
    for (int i = 0, n = in.byte() % 16; i < n; ++i) keys.push_back(key_choices[in.byte() % key_count]);
    const std::string after_header = in.rest();
    const std::size_t skip = 2u * h.list_len;  // the list is skipped whatever tosys says
    const std::size_t whole = after_header.size() > skip ? after_header.size() - skip : 0;
    // A length from the input, one past the end of the file, or the bytes there are.
    h.length = mode % 4 == 0 ? fuzzed_length : mode % 4 == 1 ? std::uint32_t(whole + mode) : std::uint32_t(whole);
    h.fromuser = 1;
    h.fromsys = 2;

    const std::string path = fuzz::scratch_file("VIEW.NET");
    const header_bytes raw = encode_header(h);
    fixture::write_file(path, std::string(raw.begin(), raw.end()) + after_header);

    watching_terminal term;
    console::set_terminal(&term);
    console::video_init();
    console::present();  // the full screen is up, so messages go into the model
    file f;
    if (!f.open(path, O_RDONLY)) fuzz::fail("cannot open the scratch file");
    f.seek(24);
    term.keys(keys);
    for (int i = 0; i < 5000; ++i) term.keys({' '});
    const std::size_t queued = term.script.size();

    show_message(f, h);

    // A body of any length is shown, as far as the file holds it.
    const int read = int(queued - term.script.size());
    const std::string body = skip < after_header.size() ? after_header.substr(skip, h.length) : std::string();
    fuzz::check(read == expected_waits(body, keys), "number of key waits");
    const auto cleared = console::make_cell(' ', 7);
    for (console::cell c : fuzz::whole_screen()) fuzz::check(c == cleared, "screen not cleared on return");
    console::set_terminal(nullptr);
    return 0;
}
