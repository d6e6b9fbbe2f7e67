// Times the zelvo_debugger program in a real window: how many distinct pictures its screen panel shows a
// second, how fast the game runs, and the process's CPU time per emulated frame against the headless runner's on
// the same ROM. A measurement tool, not a test: it prints figures and judges nothing.
//
//   zelvo_debugger_window_timing <rom> [--seconds S] [--workspace N] [--area X,Y,W,H] [--paused]
//                                [--headless-frames M] [--rate HZ] [--shot FILE.png] [--display]
//                                [--debugger PATH] [--headless PATH]
//
// It starts the debugger on a private Xvfb (--display: on $DISPLAY instead) with a data folder of its own and
// dummy sound, waits for its first drawn frame, clicks the N-th workspace button of the title bar (1 is the
// first, "CPU"; none by default), clicks Run in the controls panel, moves the pointer to the title bar and lets it
// run a second and a half. Then, for S seconds (default 10), it grabs the screen panel's area (default: where the
// default workspace puts it) HZ times a second (default 300), hashes its pixels and counts the samples that differ
// from the one before: the distinct pictures a second. Over the same time it reads the process's CPU time
// (/proc/<pid>/stat) and the emulated frames per second from the debugger's own timing lines, which it logs when
// ZELVO_LOG asks for them. Last it runs `zelvo_headless <rom> --frames M` (default 3000) and takes that child's CPU
// time per frame.
// --paused leaves the game paused and reports the CPU time of the idle window over the seconds instead.
// --shot saves the whole window as a PNG after the clicks, to find a workspace's screen panel. Where the demo
// programs' workspaces put it is known (known_area below) and taken unless --area says otherwise. In the
// "Super FX" workspace (--workspace 4 on a SuperFX cartridge) the screen panel is at --area 17,212,282,290.
// --all measures every workspace of each ROM given (by default the SNES and the GBA demo) in turn, each run
// followed by its own headless run, and prints one table: ROM, workspace, distinct pictures a second, emulated
// frames a second, CPU per emulated frame, the headless runner's, and their ratio.
//
//   zelvo_debugger_window_timing --all [rom...] [--seconds S] [--headless-frames M] [--rate HZ] [--display]
//                                [--debugger PATH] [--headless PATH]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include "main/tests/x_server.hpp"
#include "zelvo/common/png.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string rom;
    std::string debugger = ZELVO_DEBUGGER_PROGRAM;
    std::string headless = ZELVO_HEADLESS_PROGRAM;
    double seconds = 10;
    int workspace = 0;
    int x = 1000, y = 670, w = 270, h = 240;
    bool paused = false;
    bool own_display = true;
    std::uint64_t headless_frames = 3000;
    double rate = 300;
    std::string shot;
};

struct Area {
    int x, y, w, h;
};

std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit, rusage* usage = nullptr) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (::wait4(pid, &status, WNOHANG, usage) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

void end_child(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_child(pid, 10s)) {
        ::kill(pid, SIGKILL);
        wait_child(pid, 5s);
    }
}

// Starts argv with the environment plus `env` (which wins); the child's standard output goes to `out_fd` when
// that is given.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* out_fd = nullptr,
            bool quiet = false) {
    std::vector<std::string> argv_copy = argv;
    std::vector<char*> args;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string_view kv(*e);
        bool overridden = false;
        for (const std::string& own : env)
            overridden = overridden || kv.starts_with(std::string_view(own).substr(0, own.find('=') + 1));
        if (!overridden) env_strings.emplace_back(kv);
    }
    env_strings.insert(env_strings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (out_fd && ::pipe2(fds, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out_fd) {
        if (fds[1] >= 0) ::close(fds[1]);
        *out_fd = fds[0];
        if (fds[0] >= 0) ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    return pid;
}

using zelvo::debugger::x11::window_name;

using zelvo::debugger::x11::find_window;
using Window = zelvo::debugger::x11::Found;

// The area's pixels, 32 bits each; empty when the server refuses.
std::vector<std::uint32_t> grab(xcb_connection_t* c, const Window& win, Area a) {
    auto* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win.window, static_cast<std::int16_t>(a.x),
                                          static_cast<std::int16_t>(a.y), static_cast<std::uint16_t>(a.w),
                                          static_cast<std::uint16_t>(a.h), ~0u),
                            nullptr);
    std::vector<std::uint32_t> pixels;
    if (!reply) return pixels;
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
    pixels.assign(data, data + xcb_get_image_data_length(reply) / 4);
    std::free(reply);
    for (std::uint32_t& p : pixels) p &= 0xFFFFFFu;
    return pixels;
}

std::uint64_t hash(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the words
    for (std::uint32_t p : pixels) h = (h ^ p) * 1099511628211ull;
    return h;
}

int lit(const std::vector<std::uint32_t>& pixels) {
    int n = 0;
    for (std::uint32_t p : pixels) n += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) > 180;
    return n;
}

// The middles of the title bar's workspace buttons, from the row of pixels through their labels: the lit runs
// of icon and label (and the chosen button's background), a button's apart by less than 10 pixels, the buttons'
// by more.
std::vector<int> workspace_buttons(const std::vector<std::uint32_t>& row) {
    std::vector<int> middles;
    int first = -1, last = -1;
    for (int x = 0; x < static_cast<int>(row.size()); ++x) {
        const std::uint32_t p = row[static_cast<std::size_t>(x)];
        if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) <= 150) continue;
        if (first >= 0 && x - last >= 10) {
            middles.push_back((first + last) / 2);
            first = -1;
        }
        if (first < 0) first = x;
        last = x;
    }
    if (first >= 0) middles.push_back((first + last) / 2);
    return middles;
}

void move_pointer(xcb_connection_t* c, const Window& win, int x, int y) {
    xcb_motion_notify_event_t ev{};
    ev.response_type = XCB_MOTION_NOTIFY;
    ev.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ev.event = win.window;
    ev.event_x = static_cast<std::int16_t>(x);
    ev.event_y = static_cast<std::int16_t>(y);
    ev.root_x = static_cast<std::int16_t>(win.x + x);
    ev.root_y = static_cast<std::int16_t>(win.y + y);
    ev.same_screen = 1;
    xcb_send_event(c, 0, win.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

void click(xcb_connection_t* c, const Window& win, int x, int y) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto event = [&](std::uint8_t type, std::uint16_t state) {
        xcb_button_press_event_t ev{};
        ev.response_type = type;
        ev.root = root;
        ev.event = win.window;
        ev.event_x = static_cast<std::int16_t>(x);
        ev.event_y = static_cast<std::int16_t>(y);
        ev.root_x = static_cast<std::int16_t>(win.x + x);
        ev.root_y = static_cast<std::int16_t>(win.y + y);
        ev.state = state;
        ev.detail = 1;
        ev.same_screen = 1;
        return ev;
    };
    auto move = event(XCB_MOTION_NOTIFY, 0);
    move.detail = 0;
    xcb_send_event(c, 0, win.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&move));
    xcb_flush(c);
    std::this_thread::sleep_for(50ms);
    const auto press = event(XCB_BUTTON_PRESS, 0);
    xcb_send_event(c, 0, win.window, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&press));
    xcb_flush(c);
    std::this_thread::sleep_for(100ms);
    const auto release = event(XCB_BUTTON_RELEASE, XCB_BUTTON_MASK_1);
    xcb_send_event(c, 0, win.window, XCB_EVENT_MASK_BUTTON_RELEASE, reinterpret_cast<const char*>(&release));
    xcb_flush(c);
    std::this_thread::sleep_for(100ms);
}

// User plus system time of the process so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/stat", pid));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The debugger's standard output, read as it comes: its timing lines ("..., 59.9 fps").
class TimingLines {
public:
    explicit TimingLines(int fd) : fd_(fd) {}
    ~TimingLines() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Reads what has come; the fps figures of lines completed since the last call to `take`.
    void pump() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
        for (std::size_t eol; (eol = pending_.find('\n')) != std::string::npos; pending_.erase(0, eol + 1)) {
            const std::string line = pending_.substr(0, eol);
            const std::size_t at = line.rfind(" fps");
            if (line.find("timing:") == std::string::npos || at == std::string::npos) continue;
            const std::size_t begin = line.rfind(' ', at - 1);
            fps_.push_back(std::strtod(line.c_str() + (begin == std::string::npos ? 0 : begin + 1), nullptr));
        }
    }
    std::vector<double> take() {
        pump();
        return std::exchange(fps_, {});
    }

private:
    int fd_;
    std::string pending_;
    std::vector<double> fps_;
};

struct Headless {
    double cpu_per_frame = 0;  // seconds
    std::uint64_t frames = 0;
};

std::optional<Headless> run_headless(const Options& o) {
    int devnull_fd = -1;  // its "N frames in ..." line, unread
    const pid_t pid = start({o.headless, o.rom, "--frames", std::to_string(o.headless_frames)},
                            {"SDL_AUDIODRIVER=dummy"}, &devnull_fd);
    if (pid <= 0) return std::nullopt;
    rusage usage{};
    const std::optional<int> status = wait_child(pid, 600s, &usage);
    if (devnull_fd >= 0) ::close(devnull_fd);
    if (!status || *status != 0) return std::nullopt;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return Headless{cpu / static_cast<double>(o.headless_frames), o.headless_frames};
}

bool parse_area(std::string_view text, Options& o) {
    return std::sscanf(std::string(text).c_str(), "%d,%d,%d,%d", &o.x, &o.y, &o.w, &o.h) == 4 && o.w > 0 && o.h > 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zelvo_debugger_window_timing <rom> [--seconds S] [--workspace N] [--area X,Y,W,H] "
                 "[--paused] [--headless-frames M] [--rate HZ] [--shot FILE.png] [--display] [--debugger PATH] "
                 "[--headless PATH]\n"
                 "       zelvo_debugger_window_timing --all [rom...] [--seconds S] [--headless-frames M] [--rate HZ] "
                 "[--display] [--debugger PATH] [--headless PATH]\n");
    return 2;
}

// Waits until the condition holds, looking every `step`; false after `limit`.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 200ms) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}

// What one measured run found.
struct Row {
    std::string rom;
    int workspace = 0;
    std::size_t workspaces = 0;  // the buttons the title bar shows
    double pictures = 0;         // distinct pictures a second
    double emulated = 0;         // emulated frames a second
    double cpu_per_frame = 0;    // seconds; the paused run: CPU seconds a second
    std::optional<Headless> headless;
};

// Where each workspace of the demo programs puts its screen panel on the default window, by the ROM's console
// (its file name's extension) and the workspace's place in the title bar; none where it is not known.
std::optional<Area> known_area(std::string_view rom, int workspace) {
    const bool gba = rom.ends_with(".gba");
    switch (workspace) {
        case 0:
        case 1: return Area{1000, 670, 270, 240};                                    // "CPU"
        case 2: return gba ? Area{815, 568, 455, 300} : Area{830, 533, 425, 370};    // "PPU"
        case 3: return gba ? Area{20, 243, 275, 182} : Area{20, 250, 275, 240};      // GBA "Lua", SNES "APU"
        case 4: return gba ? std::nullopt : std::optional(Area{20, 215, 275, 238});  // SNES "Lua"
        default: return std::nullopt;
    }
}

std::string workspace_name(std::string_view rom, int workspace) {
    static constexpr std::string_view snes[] = {"CPU", "PPU", "APU", "Lua"};
    static constexpr std::string_view gba[] = {"CPU", "PPU", "Lua"};
    const std::span<const std::string_view> names =
        rom.ends_with(".gba") ? std::span<const std::string_view>(gba) : std::span<const std::string_view>(snes);
    if (workspace <= 0) return "default";
    if (static_cast<std::size_t>(workspace) <= names.size()) return std::string(names[workspace - 1]);
    return fmt::format("workspace {}", workspace);
}

// Starts the debugger on the display, measures it as the header says and ends it; none (with a message on
// standard error) when a step fails. `print` writes the run's figures as lines.
std::optional<Row> measure(const Options& o, const std::string& display, Area area, bool print) {
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / fmt::format("zelvo-window-timing-{}", ::getpid());
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    int out_fd = -1;
    const pid_t pid = start({o.debugger, o.rom},
                            {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "ZELVO_DATA_DIR=" + data.string(),
                             "SDL_AUDIODRIVER=dummy", "ZELVO_LOG=warn,zelvo_debugger::app::run=debug"},
                            &out_fd, true);
    TimingLines timing(out_fd);
    std::optional<Row> result;
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    std::optional<Window> win;
    [&] {
        if (pid <= 0 || xcb_connection_has_error(c)) {
            std::fprintf(stderr, "the debugger did not start or the display did not answer\n");
            return;
        }
        if (!wait_until([&] { return (win = find_window(c, "Zelvo Debugger")).has_value(); }, 60s)) {
            std::fprintf(stderr, "no debugger window\n");
            return;
        }
        // Drawn: the window shows its panels and two looks half a second apart agree.
        const Area whole{0, 0, win->width, win->height};
        if (!wait_until(
                [&] {
                    const auto a = grab(c, *win, whole);
                    std::this_thread::sleep_for(500ms);
                    const auto b = grab(c, *win, whole);
                    return !b.empty() && a == b && lit(b) > 500;
                },
                60s)) {
            std::fprintf(stderr, "the window did not draw its first frame\n");
            return;
        }
        Row row;
        row.rom = o.rom;
        row.workspace = o.workspace;
        const std::vector<int> buttons = workspace_buttons(grab(c, *win, {0, 17, std::min(int{win->width}, 600), 1}));
        row.workspaces = buttons.size();
        if (o.workspace > 0) {
            if (o.workspace > static_cast<int>(buttons.size())) {
                std::fprintf(stderr, "the title bar shows %zu workspace buttons\n", buttons.size());
                return;
            }
            click(c, *win, buttons[static_cast<std::size_t>(o.workspace - 1)], 17);
            std::this_thread::sleep_for(1s);
        }
        const auto before = grab(c, *win, area);
        if (!o.paused) {
            click(c, *win, 31, 103);  // Run, the first button of the controls panel
            if (!wait_until([&] { return grab(c, *win, area) != before; }, 30s, 20ms)) {
                std::fprintf(stderr, "the screen panel does not move after Run (is --area right?)\n");
                return;
            }
        }
        // As a user's pointer leaves the button it clicked: resting on Run it would hold the button's tooltip and
        // hover up, which the window redraws every frame.
        move_pointer(c, *win, win->width / 2, 16);
        std::this_thread::sleep_for(1500ms);
        if (!o.shot.empty()) {
            auto pixels = grab(c, *win, whole);
            std::vector<std::uint8_t> rgba(pixels.size() * 4);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                rgba[i * 4] = static_cast<std::uint8_t>(pixels[i] >> 16);
                rgba[i * 4 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
                rgba[i * 4 + 2] = static_cast<std::uint8_t>(pixels[i]);
                rgba[i * 4 + 3] = 0xFF;
            }
            zelvo::png::write_rgba(o.shot, rgba, static_cast<std::uint32_t>(win->width),
                                   static_cast<std::uint32_t>(win->height));
        }

        timing.take();
        const auto period = std::chrono::duration<double>(1.0 / o.rate);
        const double cpu0 = cpu_seconds(pid);
        const auto t0 = Clock::now();
        const auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
        std::uint64_t samples = 0, changes = 0, last = 0;
        auto next = t0;
        while (Clock::now() < end) {
            const auto pixels = grab(c, *win, area);
            if (pixels.empty()) {
                std::fprintf(stderr, "the window could not be read\n");
                return;
            }
            const std::uint64_t h = hash(pixels);
            if (samples > 0 && h != last) ++changes;
            last = h;
            ++samples;
            timing.pump();
            next += std::chrono::duration_cast<Clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = cpu_seconds(pid) - cpu0;
        const std::vector<double> fps = timing.take();
        row.pictures = static_cast<double>(changes) / wall;

        if (print) {
            std::printf("rom: %s\nworkspace: %d  area: %d,%d %dx%d  seconds: %.1f\n", o.rom.c_str(), o.workspace,
                        area.x, area.y, area.w, area.h, wall);
            std::printf("samples: %.0f/s\n", static_cast<double>(samples) / wall);
            std::printf("distinct pictures: %.1f/s\n", row.pictures);
        }
        if (o.paused) {
            row.cpu_per_frame = cpu / wall;
            if (print) std::printf("paused CPU: %.2f %% of one core (%.3f s in %.1f s)\n", 100 * cpu / wall, cpu, wall);
            result = row;
            return;
        }
        for (double f : fps) row.emulated += f;
        if (!fps.empty()) row.emulated /= static_cast<double>(fps.size());
        row.cpu_per_frame = row.emulated > 0 ? cpu / (row.emulated * wall) : 0;
        if (print) {
            if (fps.empty())
                std::printf("emulated: no timing lines read (an older debugger?)\n");
            else
                std::printf("emulated: %.1f fps (%zu timing lines)\n", row.emulated, fps.size());
            std::printf("debugger CPU: %.1f %% of one core", 100 * cpu / wall);
            if (row.emulated > 0) std::printf(", %.3f ms per emulated frame", row.cpu_per_frame * 1e3);
            std::printf("\n");
            std::fflush(stdout);
        }
        result = row;
    }();
    if (c) xcb_disconnect(c);
    end_child(pid);
    std::filesystem::remove_all(data);
    if (result && !o.paused) {
        // After the debugger ended, so that the two do not share the machine.
        result->headless = run_headless(o);
        if (!result->headless) {
            std::fprintf(stderr, "the headless runner failed\n");
            return std::nullopt;
        }
        if (print) {
            std::printf("headless CPU: %.3f ms per frame (%llu frames)\n", result->headless->cpu_per_frame * 1e3,
                        static_cast<unsigned long long>(result->headless->frames));
            if (result->emulated > 0)
                std::printf("ratio: %.2fx headless\n", result->cpu_per_frame / result->headless->cpu_per_frame);
        }
    }
    return result;
}

// Every workspace of every ROM in turn, each measured with the headless runner right after it: one table.
int run_table(Options o, const std::vector<std::string>& roms, const std::string& display) {
    std::vector<Row> rows;
    for (const std::string& rom : roms) {
        o.rom = rom;
        std::size_t count = 1;
        for (int w = 1; w <= static_cast<int>(count); ++w) {
            const std::optional<Area> area = known_area(rom, w);
            if (!area) {
                std::fprintf(stderr, "%s: no known screen panel in workspace %d\n", rom.c_str(), w);
                continue;
            }
            o.workspace = w;
            std::fprintf(stderr, "%s, %s...\n", std::filesystem::path(rom).filename().c_str(),
                         workspace_name(rom, w).c_str());
            std::optional<Row> row = measure(o, display, *area, false);
            if (!row) continue;
            count = row->workspaces;
            rows.push_back(std::move(*row));
        }
    }
    std::printf(
        "| ROM | workspace | pictures/s | emulated fps | CPU per emulated frame | headless per frame | ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        const double headless = r.headless ? r.headless->cpu_per_frame : 0;
        std::printf("| %s | %s | %.1f | %.1f | %.3f ms | %.3f ms | %.2fx |\n",
                    std::filesystem::path(r.rom).filename().c_str(), workspace_name(r.rom, r.workspace).c_str(),
                    r.pictures, r.emulated, r.cpu_per_frame * 1e3, headless * 1e3,
                    headless > 0 ? r.cpu_per_frame / headless : 0.0);
    }
    return rows.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool table = false, area_given = false;
    std::vector<std::string> roms;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--seconds" && has_value) {
            o.seconds = std::strtod(argv[++i], nullptr);
        } else if (a == "--workspace" && has_value) {
            o.workspace = std::atoi(argv[++i]);
        } else if (a == "--area" && has_value) {
            if (!parse_area(argv[++i], o)) return usage();
            area_given = true;
        } else if (a == "--paused") {
            o.paused = true;
        } else if (a == "--all") {
            table = true;
        } else if (a == "--display") {
            o.own_display = false;
        } else if (a == "--headless-frames" && has_value) {
            o.headless_frames = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--rate" && has_value) {
            o.rate = std::strtod(argv[++i], nullptr);
        } else if (a == "--shot" && has_value) {
            o.shot = argv[++i];
        } else if (a == "--debugger" && has_value) {
            o.debugger = argv[++i];
        } else if (a == "--headless" && has_value) {
            o.headless = argv[++i];
        } else if (!a.starts_with("--")) {
            roms.emplace_back(a);
        } else {
            return usage();
        }
    }
    if (table && roms.empty()) roms = {ZELVO_DEMO_SNES, ZELVO_DEMO_GBA};
    if (roms.empty() || (!table && roms.size() > 1) || o.seconds <= 0 || o.rate <= 0 || o.headless_frames == 0 ||
        (table && o.paused))
        return usage();
    o.rom = roms.front();

    std::optional<zelvo::debugger::x11::XServer> server;
    std::string display;
    if (o.own_display) {
        server.emplace(true);
        display = server->display();
    } else if (const char* d = std::getenv("DISPLAY")) {
        display = d;
    }
    if (display.empty()) {
        std::fprintf(stderr, "no X display (is Xvfb installed?)\n");
        return 1;
    }
    if (table) return run_table(o, roms, display);
    // The screen panel of the chosen workspace where it is known, unless --area names another place.
    Area area{o.x, o.y, o.w, o.h};
    if (!area_given)
        if (const std::optional<Area> known = known_area(o.rom, o.workspace)) area = *known;
    return measure(o, display, area, true) ? 0 : 1;
}
