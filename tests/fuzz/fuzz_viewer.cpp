// The message viewer over arbitrary bodies, headers and key presses on the headless
// terminal. The number of key waits is worked out here from the body bytes (rows, line
// ends, wraps, colour codes, Q at a full screen) and must match what the viewer read;
// it must return on a cleared screen and never touch the bottom row.
#include <fcntl.h>

#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"
#include "kapsul/viewer.h"

namespace {

constexpr int key_choices[] = {' ', 'q', 'Q', 27, 13, 'x', console::key::pgdn, console::ext_key('q'),
                               console::key::f1, 0x10};

// The key waits the viewer makes for body, taking keys from keys in turn.
int expected_waits(const std::string& body, const std::vector<int>& keys)
{
    int col = 1, row = 2, waits = 0;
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
            const int k = std::size_t(waits) < keys.size() ? keys[std::size_t(waits)] : ' ';
            ++waits;
            if (k == 'q' || k == 'Q') return waits;
            row = 2;
            col = 1;
        }
    }
    return waits + 1;
}

// At every key wait the bottom row must still be empty.
struct watching_terminal : console::headless_terminal {
    int read_key() override
    {
        for (int x = 1; x <= console::screen_cols; ++x)
            fuzz::check(console::getcell(x, 25) == console::make_cell(' ', 7), "the viewer wrote on row 25");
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
    for (int i = 0, n = in.byte() % 16; i < n; ++i) keys.push_back(key_choices[in.byte() % 10]);
    const std::string after_header = in.rest();
    const std::size_t skip = h.tosys == 0 ? 2u * h.list_len : 0u;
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

    displayitem(f, h);

    // A body of any length is shown, as far as the file holds it.
    const int read = int(queued - term.script.size());
    const std::string body = skip < after_header.size() ? after_header.substr(skip, h.length) : std::string();
    fuzz::check(read == expected_waits(body, keys), "number of key waits");
    const auto cleared = console::make_cell(' ', 7);
    for (console::cell c : fuzz::whole_screen()) fuzz::check(c == cleared, "screen not cleared on return");
    console::set_terminal(nullptr);
    return 0;
}
