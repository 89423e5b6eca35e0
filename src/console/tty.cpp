// Placeholder until the ncursesw terminal lands: presents nothing.
#include "console/tty.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "console/spawn.h"

namespace console {
namespace {
class placeholder_terminal : public terminal {
public:
    void present(const screen_model&) override { up = true; }
    int read_key() override
    {
        unsigned char c;
        return ::read(0, &c, 1) == 1 ? c : 'q';
    }
    void beep() override {}
    void leave() override { up = false; }
    bool is_up() const override { return up; }
    int run_foreground(const std::vector<std::string>& argv) override { return spawn_and_wait(argv); }
    bool up = false;
};
}  // namespace
terminal& real_terminal()
{
    static placeholder_terminal t;
    return t;
}
}  // namespace console
