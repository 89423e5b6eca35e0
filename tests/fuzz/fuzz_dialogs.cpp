// The stock dialogs (the replace question among them) and the header editor over
// arbitrary key streams. The editor's
// outcome (written or not, and the 24 bytes written) is worked out here by a model of
// its keys; the file must change in those 24 bytes only, and every window must give
// the screen back as it was.
#include <fcntl.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "console/keys.h"
#include "fixture/fixture.h"
#include "fuzz_support.h"
#include "greybox/dialogs.h"
#include "ops/edithdr.h"

namespace {

// Keys from bytes: 0 and the next byte make an extended key, any other byte is itself.
std::vector<int> keys_of(fuzz::cursor& in)
{
    std::vector<int> keys;
    while (in.n > 0) {
        int b = in.byte();
        keys.push_back(b == 0 ? console::ext_key(in.byte()) : b);
    }
    return keys;
}

int model_atoi(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    return neg ? -v : v;
}

struct editor_outcome {
    int result = 0;
    net_header_rec h;
};

// What the header editor does with keys (taken in turn; ESC once they run out).
editor_outcome model_edithdr(net_header_rec h, const std::vector<int>& keys)
{
    std::size_t at = 0;
    auto next = [&] { return at < keys.size() ? keys[at++] : 27; };
    const net_header_rec entry = h;
    const bool flagged = h.main_type > 0xFF00;
    if (flagged) h.main_type &= 0xFF;
    std::uint16_t* members[4] = {&h.touser, &h.tosys, &h.main_type, &h.minor_type};
    int stop = 0;
    bool changed = false, save = false;
    for (;;) {
        int k = next();
        if (console::is_ext(k)) continue;
        if (k == 1) break;
        if (k == 27) {
            save = true;
            break;
        }
        if (k == 9 || k == 13) {
            stop = (stop + 1) % 6;
            continue;
        }
        changed = true;
        if (stop >= 4) continue;
        std::string input(1, char(k));
        bool dropped = false;
        while (input.size() < 5) {
            int c = next();
            if (console::is_ext(c)) continue;
            if (c == 13) break;
            if (c == 27) {
                dropped = true;
                break;
            }
            if (c == 8) {
                if (!input.empty()) input.pop_back();
                continue;
            }
            input.push_back(char(c));
        }
        if (!dropped) *members[stop] = std::uint16_t(unsigned(model_atoi(input)) & 0xFFFFu);
    }
    if (!(changed && save)) return {0, entry};
    if (flagged) h.main_type |= 0xFF00;
    return {1, h};
}

// A screen full of a pattern, so a window that does not restore shows.
void paint_pattern()
{
    for (int y = 1; y <= console::shown_rows; ++y)
        for (int x = 1; x <= console::screen_cols; ++x)
            console::putcell(x, y, std::uint8_t('A' + (x + y) % 26), std::uint8_t(0x10 + (x * y) % 0x60));
}

void run_editor(fuzz::cursor& in, console::headless_terminal& term)
{
    std::uint8_t raw[24];
    for (auto& b : raw) b = in.byte();
    net_header_rec h = decode_header(raw);
    const std::vector<int> keys = keys_of(in);
    const editor_outcome want = model_edithdr(h, keys);

    const std::string before =
        std::string(10, 'P') + std::string(reinterpret_cast<char*>(raw), 24) + std::string(10, 'S');
    const std::string path = fuzz::scratch_file("EDIT.NET");
    fixture::write_file(path, before);
    file f;
    if (!f.open(path, O_RDWR)) fuzz::fail("cannot open the scratch file");
    f.seek(10);

    term.keys(keys);
    for (int i = 0; i < 8; ++i) term.keys({27});
    const auto screen = fuzz::whole_screen();
    const int result = edithdr(f, h);
    f.close();

    fuzz::check(result == want.result, "header editor: written or not");
    fuzz::check(h == want.h, "header editor: the header record afterwards");
    std::string after = fixture::read_whole(path);
    std::string expect = before;
    if (want.result == 1) {
        const header_bytes w = encode_header(want.h);
        expect.replace(10, 24, std::string(w.begin(), w.end()));
    }
    fuzz::check(after == expect, "header editor: the file's bytes");
    fuzz::check(fuzz::whole_screen() == screen, "header editor: screen not restored");
}

void run_dialog(int which, fuzz::cursor& in, console::headless_terminal& term)
{
    const std::string text = in.take(in.byte() % 90);
    const std::vector<int> keys = keys_of(in);
    term.keys(keys);
    const auto screen = fuzz::whole_screen();
    switch (which) {
    case 0: {
        term.keys({'n'});
        int want = 0;
        for (int k : keys) {
            if (console::is_ext(k)) continue;
            if (k == 'y' || k == 'Y') {
                want = 1;
                break;
            }
            if (k == 'n' || k == 'N' || k == 13 || k == 27) break;
        }
        // Below 4 characters "[yN]" stands past the frame, as the box is defined; the
        // program's one question is longer.
        int got = ynbox("Delete " + text);
        fuzz::check(got == want, "ynbox answer");
        break;
    }
    case 1: {
        term.keys({13});
        // What the field shows on opening: the program passes no control characters.
        std::string s;
        for (char c : text)
            if (std::uint8_t(c) >= 32) s += c;
        questionbox("Extract to what file?", s);
        fuzz::check(s.size() <= 60 && s.find('\0') == std::string::npos, "questionbox answer");
        break;
    }
    case 2: {
        term.keys({' '});
        errorbox(text);
        break;
    }
    case 5: {
        term.keys({27});
        // Y replaces; N, Enter and Esc keep; any other key waits on.
        int want = 0;
        for (int k : keys) {
            if (console::is_ext(k)) continue;
            if (k == 'y' || k == 'Y') {
                want = 1;
                break;
            }
            if (k == 'n' || k == 'N' || k == 13 || k == 27) break;
        }
        fuzz::check(yn_question(text + " exists. Replace it? [yN]") == want, "yn_question answer");
        break;
    }
    default: {
        term.keys({' '});
        int ern = int(std::uint8_t(text.empty() ? 0 : text[0])) - 10;
        showerrno(ern);
        break;
    }
    }
    fuzz::check(fuzz::whole_screen() == screen, "dialog: screen not restored");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::cursor in{data, size};
    const int which = in.byte() % 6;
    console::headless_scope hs;
    console::present();
    paint_pattern();
    try {
        if (which == 4) run_editor(in, hs.term);
        else run_dialog(which, in, hs.term);
    } catch (const console::script_exhausted&) {
        fuzz::fail("a window read more keys than it was given");
    }
    return 0;
}
