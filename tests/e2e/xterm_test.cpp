// KAPSUL in a real xterm with xterm's own defaults (Alt sets the eighth bit, "meta sends
// escape" off), on a virtual X display, keys pressed with xdotool. What the xterm shows is
// read back through its printer: the test writes the "print screen" control (CSI i) to
// the xterm's terminal, and xterm hands its screen as text to the printer command, a file.
// Afterwards the xterm's modes are asked of it (DECRQM) and must be as they were before.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "support/board_run.h"

extern char** environ;

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool have(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv with extra environment; returns its pid (0 when it could not start).
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), e.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int st;
    ::waitpid(pid, &st, 0);
}

std::string read_file(const std::string& path) { return exists(path) ? fixture::read_whole(path) : ""; }

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until what holds, at most seconds.
template <typename F>
bool eventually(F what, double seconds = 15)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (what()) return true;
        pause_ms(100);
    }
    return what();
}

// A virtual X display of its own.
class display {
public:
    display() : number(std::to_string(100 + ::getpid() % 800))
    {
        pid = start({"Xvfb", ":" + number, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        eventually([&] { return exists("/tmp/.X11-unix/X" + number); }, 10);
    }
    ~display() { stop(pid); }
    display(const display&) = delete;
    display& operator=(const display&) = delete;
    std::string name() const { return ":" + number; }

private:
    std::string number;
    pid_t pid = 0;
};

// The xterm's modes that KAPSUL changes while it runs, as the terminal reports them: "?1036;2$y"
// and so on, one a line.
const char* const ask_modes = "python3 -c '\n"
                              "import os, select, termios, tty\n"
                              "fd = os.open(\"/dev/tty\", os.O_RDWR)\n"
                              "old = termios.tcgetattr(fd)\n"
                              "tty.setraw(fd)\n"
                              "for m in (1036, 1000, 1006, 25, 1049):\n"
                              "    os.write(fd, b\"\\033[?%d$p\" % m)\n"
                              "    r = b\"\"\n"
                              "    while not r.endswith(b\"y\") and select.select([fd], [], [], 3)[0]:\n"
                              "        r += os.read(fd, 1)\n"
                              "    print(r[2:].decode(\"ascii\", \"replace\"))\n"
                              "termios.tcsetattr(fd, termios.TCSADRAIN, old)\n"
                              "'";

// One xterm running KAPSUL on the board from a shell, which asks the modes before and after.
class xterm {
public:
    xterm(const display& d, const e2e::board& b, std::vector<std::pair<std::string, std::string>> env = {})
        : disp(d.name())
    {
        e2e::options o = b.run(env);
        std::string cmd = "cd '" + o.cwd + "'; " + ask_modes + " > " + dir / "before" + "; tty > " + dir / "tty" +
                          "; echo $$ > " + dir / "shell" + "; env";
        for (const auto& [k, v] : o.env) cmd += " '" + k + "=" + v + "'";
        for (const auto& a : o.argv) cmd += " '" + a + "'";
        cmd += "; echo $? > " + dir / "rc" + "; " + ask_modes + " > " + dir / "after" + ".part; mv " + dir / "after" +
               ".part " + dir / "after" + "; sleep 600";
        pid = start({"xterm", "-geometry", "80x24", "-xrm", "XTerm*printerCommand: cat > " + dir / "screen.part",
                     "-xrm", "XTerm*printerAutoClose: true", "-xrm", "XTerm*printAttributes: 0", "-e", "sh", "-c", cmd},
                    {"DISPLAY=" + disp, "LC_ALL=C.UTF-8"});
    }
    ~xterm() { stop(pid); }
    xterm(const xterm&) = delete;
    xterm& operator=(const xterm&) = delete;

    // KAPSUL's process, once it runs.
    pid_t kapsul_pid()
    {
        pid_t found = 0;
        eventually([&] {
            const std::string shell = read_file(dir / "shell");
            if (shell.empty()) return false;
            std::string out = run("pgrep -P " + std::to_string(std::atoi(shell.c_str())) + " kapsul");
            found = std::atoi(out.c_str());
            return found > 0;
        });
        return found;
    }

    // The xterm's screen as text, printed on request.
    std::string screen()
    {
        const std::string tty = read_file(dir / "tty");
        if (tty.empty()) return "";
        ::unlink((dir / "screen").c_str());
        int fd = ::open(tty.substr(0, tty.find('\n')).c_str(), O_WRONLY | O_NOCTTY);
        if (fd < 0) return "";
        const char print_screen[] = "\x1b[i";
        ssize_t n = ::write(fd, print_screen, sizeof print_screen - 1);
        ::close(fd);
        if (n != 3) return "";
        std::string text;
        // The printer command ends when xterm closes its pipe; its file is then whole.
        eventually(
            [&] {
                if (std::rename((dir / "screen.part").c_str(), (dir / "screen").c_str()) != 0) return false;
                text = read_file(dir / "screen");
                return true;
            },
            2);
        return text;
    }

    ::testing::AssertionResult shows(const std::string& text)
    {
        std::string last;
        if (eventually([&] { return (last = screen()).find(text) != std::string::npos; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the xterm never showed \"" << text << "\":\n" << last;
    }

    // Keys as xdotool names them ("alt+s", "Escape"), pressed in the xterm's window.
    void keys(const std::string& names) { run("DISPLAY=" + disp + " xdotool key --delay 30 " + names); }
    void type(const std::string& text) { run("DISPLAY=" + disp + " xdotool type --delay 30 '" + text + "'"); }

    bool focused()
    {
        return eventually([&] {
            return run("DISPLAY=" + disp +
                       " xdotool search --sync --onlyvisible --class xterm windowfocus --sync "
                       "2>/dev/null && echo ok")
                       .find("ok") != std::string::npos;
        });
    }

    std::string modes_before() { return wait_for("before"); }
    std::string modes_after() { return wait_for("after"); }
    std::string exit_status() { return wait_for("rc"); }

    fixture::tempdir dir{"kapsul-xterm"};

private:
    static std::string run(const std::string& cmd)
    {
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }
    std::string wait_for(const std::string& name)
    {
        std::string text;
        eventually([&] { return !(text = read_file(dir / name)).empty(); });
        return text;
    }

    std::string disp;
    pid_t pid = 0;
};

bool tools_there()
{
    for (const char* p : {"Xvfb", "xterm", "xdotool", "python3", "pgrep"})
        if (!have(p)) return false;
    return true;
}

std::vector<fixture::packet> three_packets()
{
    return {fixture::email(1, 12, 5, 7, "one"), fixture::email(2, 12, 5, 7, "two"),
            fixture::email(3, 12, 5, 7, "three")};
}

}  // namespace

TEST(xterm_e2e, alt_keys_reach_their_actions_with_xterms_defaults)
{
    if (!tools_there()) GTEST_SKIP() << "needs Xvfb, xterm, xdotool, python3 and pgrep (tools/deps.sh installs them)";
    display d;
    e2e::board b(three_packets());
    fixture::tempdir shell_dir("kapsul-xterm-shell");
    const std::string shell = shell_dir / "shell.sh";
    fixture::write_file(shell, "#!/bin/sh\ntouch '" + shell_dir / "ran" + "'\n");
    ::chmod(shell.c_str(), 0755);
    xterm x(d, b, {{"COMSPEC", shell}});
    ASSERT_TRUE(x.focused());
    ASSERT_TRUE(x.shows("Network Packet Editor"));
    // xterm's default: Alt sets the eighth bit, so this is what it sends until KAPSUL runs.
    EXPECT_EQ(x.modes_before().substr(0, 10), "?1036;2$y\n");

    struct step {
        const char* keys;
        const char* shows;
        const char* leave;
    };
    const step steps[] = {
        {"alt+1", "Keys in the packet list", "Escape"},
        {"alt+f", "Find what?", "Escape"},
        {"alt+s", "Select what?", ""},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.keys);
        x.keys(s.keys);
        ASSERT_TRUE(x.shows(s.shows));
        if (*s.leave) {
            x.keys(s.leave);
            ASSERT_TRUE(eventually([&] { return x.screen().find(s.shows) == std::string::npos; }));
        }
    }
    // Alt-S took "@12": the three packets are selected, for the keys that act on them.
    x.type("@12");
    x.keys("Return");
    ASSERT_TRUE(x.shows("3 selected"));
    const step on_selection[] = {
        {"alt+e", "Ctrl-A to abort", "ctrl+a"},
        {"alt+m", "Move 3 packets to what file?", "Escape"},
        {"alt+r", "Send 3 packets to Testnet's tosser?", "n"},
    };
    for (const step& s : on_selection) {
        SCOPED_TRACE(s.keys);
        x.keys(s.keys);
        ASSERT_TRUE(x.shows(s.shows));
        x.keys(s.leave);
        ASSERT_TRUE(eventually([&] { return x.screen().find(s.shows) == std::string::npos; }));
    }
    // Alt-0: the shell escape runs the command interpreter, here one that leaves a mark.
    x.keys("alt+0");
    ASSERT_TRUE(eventually([&] { return exists(shell_dir / "ran"); }));
    ASSERT_TRUE(x.shows("Network Packet Editor"));
    x.keys("q");
    EXPECT_EQ(x.exit_status(), "0\n");
    EXPECT_EQ(x.modes_after(), x.modes_before());
    EXPECT_EQ(fixture::read_whole(b.file()), fixture::bytes(b.packets));
}

TEST(xterm_e2e, every_way_out_gives_the_xterm_its_modes_back)
{
    if (!tools_there()) GTEST_SKIP() << "needs Xvfb, xterm, xdotool, python3 and pgrep (tools/deps.sh installs them)";
    display d;
    struct way {
        const char* name;
        const char* keys;  // pressed, or ""
        int sig;           // sent to KAPSUL, or 0
    };
    const way ways[] = {
        {"Q", "q", 0},
        {"Ctrl-C", "ctrl+c", 0},
        {"SIGTERM", "", SIGTERM},
        {"a crash (SIGSEGV)", "", SIGSEGV},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        e2e::board b(three_packets());
        xterm x(d, b);
        ASSERT_TRUE(x.focused());
        ASSERT_TRUE(x.shows("Network Packet Editor"));
        const std::string before = x.modes_before();
        ASSERT_NE(before.find("?1036;"), std::string::npos) << before;
        if (w.sig) {
            const pid_t k = x.kapsul_pid();
            ASSERT_GT(k, 0);
            ::kill(k, w.sig);
        } else {
            x.keys(w.keys);
        }
        EXPECT_EQ(x.modes_after(), before);
        if (!w.sig) {
            EXPECT_EQ(x.exit_status(), "0\n");
        }
    }
}
