#pragma once
// Running a benchmark's measurements in child processes pinned to a few cores, optionally with a
// process that keeps each of those cores busy (a CPU hog), and the figures they report.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scenes.hpp"
#include "support/usage.hpp"

namespace velquin::bench {

// The value below which `share` of the values lie.
inline double quantile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}
inline double median(const std::vector<double>& v) { return quantile(v, 0.5); }
inline double lowest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
inline double highest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// A frame longer than this counts as a long frame.
constexpr double kLongFrameMs = 100.0;

inline int long_frames(const std::vector<double>& ms) {
    return static_cast<int>(std::count_if(ms.begin(), ms.end(), [](double t) { return t > kLongFrameMs; }));
}

// "<median> <p90> <count> max <worst> over100 <long frames>": what every figure of frame times
// reports.
inline std::string frame_figures(const std::vector<double>& ms) {
    char text[160];
    std::snprintf(text, sizeof(text), "%.3f %.3f %zu max %.3f over100 %d", median(ms), quantile(ms, 0.9), ms.size(),
                  highest(ms), long_frames(ms));
    return text;
}

// The cores this process may use, in order.
inline std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// "2,3" for {2, 3}; and back ("2-5,7" too).
inline std::string cpu_list(const std::vector<int>& cpus) {
    std::string out;
    for (int cpu : cpus) out += (out.empty() ? "" : ",") + std::to_string(cpu);
    return out;
}
inline std::vector<int> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        const auto dash = item.find('-');
        const int first = std::stoi(item.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
        for (int cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
    }
    return cpus;
}

inline bool pin_to(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

// The load averages of the machine, as /proc/loadavg gives them.
inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

// One process per core that spins on it for as long as this object lives.
class Hogs {
public:
    explicit Hogs(const std::vector<int>& cpus) {
        for (int cpu : cpus) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
                pin_to({cpu});
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Hogs() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    Hogs(const Hogs&) = delete;
    Hogs& operator=(const Hogs&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The library that counts a cell's allocations and processor time (frame_counts.cpp), beside this
// program; empty when it is not there.
inline std::string counting_library() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const auto library = self.parent_path() / "libbench_frame_counts.so";
    return std::filesystem::exists(library, error) ? library.string() : std::string();
}

// A cell's frames come at most `kFramesPerSecondVariable` a second when that is set, as from a
// camera: each step waits for its frame's time, or starts at once when it is already late.
constexpr const char* kFramesPerSecondVariable = "VELQUIN_BENCH_FPS";

class FramePace {
public:
    FramePace() {
        const char* fps = std::getenv(kFramesPerSecondVariable);
        const double per_second = fps != nullptr ? std::atof(fps) : 0.0;
        if (per_second > 0) period_ = std::chrono::duration<double>(1.0 / per_second);
    }
    void wait() {
        if (period_.count() <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (next_ > now) std::this_thread::sleep_until(next_);
        next_ = std::max(next_, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period_);
    }

private:
    std::chrono::duration<double> period_{0};
    std::chrono::steady_clock::time_point next_{};
};

// Runs `program` (this program when empty) with `args`, pinned to `cpus`; gives what it wrote on
// standard output (empty when it could not be started or failed).
inline std::string run_pinned(const std::vector<int>& cpus, const std::vector<std::string>& args,
                              const std::string& program = "") {
    int out[2];
    if (pipe(out) != 0) return {};
    const std::string self = program.empty() ? "/proc/self/exe" : program;
    const std::string counts = counting_library();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        close(out[1]);
        pin_to(cpus);
        // The same counting library for this build's cells and another revision's.
        if (!counts.empty()) setenv("LD_PRELOAD", counts.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(self.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    if (pid > 0) {
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    if (pid <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return text;
}

// The figures a child reports on one line: "CELL <median> <p90> <frames> <extra...>", the extra
// words as "key value" pairs ("max", "over100", "threads", "peak", ...), and what it printed of
// its trackers' fall-backs.
struct Cell {
    bool ok = false;
    double median_ms = 0;
    double p90_ms = 0;
    int frames = 0;
    std::string extra;  // the rest of the line
    int fall_backs = 0;  // a tracker's pool fell back to fewer threads, so many times
    bool fell_back_measuring = false;  // ... after the warm-up, among the frames measured
    // What the counting library measured over the frames (all < 0 without it): per frame, the
    // heap allocations and the processor time of all threads in ms (at the cell's pace, so the
    // time between frames is in it), and the cores kept busy after the last frame.
    double allocs_per_frame = -1;
    double cpu_ms_per_frame = -1;
    double idle_cores = -1;

    // The value after `key` in the extra figures ("... peak 231.5 ..."), or -1.
    double figure(const std::string& key) const {
        std::stringstream in(extra);
        for (std::string word; in >> word;) {
            double value = 0;
            if (word == key && in >> value) return value;
        }
        return -1;
    }
};

// What a child prints between its warm-up and the frames it measures.
constexpr const char* kMeasuring = "MEASURING";

inline Cell parse_cell(const std::string& output) {
    Cell cell;
    std::stringstream in(output);
    bool measuring = false;
    for (std::string line; std::getline(in, line);) {
        measuring = measuring || line == kMeasuring;
        if (line.find("falls back") != std::string::npos) {
            ++cell.fall_backs;
            cell.fell_back_measuring = cell.fell_back_measuring || measuring;
        }
        if (line.rfind("COUNTS ", 0) == 0) {
            std::stringstream fields(line.substr(7));
            double allocs = 0, cpu = 0, wall = 0, idle = 0;
            std::string a, c, w, i;
            if (fields >> a >> allocs >> c >> cpu >> w >> wall >> i >> idle) {
                cell.allocs_per_frame = allocs;
                cell.cpu_ms_per_frame = cpu;
                cell.idle_cores = idle;
            }
            continue;
        }
        if (line.rfind("CELL ", 0) != 0) continue;
        std::stringstream fields(line.substr(5));
        cell.ok = static_cast<bool>(fields >> cell.median_ms >> cell.p90_ms >> cell.frames);
        std::getline(fields, cell.extra);
    }
    if (cell.ok && cell.frames > 0 && cell.cpu_ms_per_frame >= 0) {
        if (cell.allocs_per_frame >= 0) cell.allocs_per_frame /= cell.frames;
        cell.cpu_ms_per_frame /= cell.frames;
    }
    return cell;
}

// What the table options of a benchmark say.
struct TableOptions {
    std::vector<int> cpus;
    // Counts of cores each cell is pinned to (the first so many of `cpus`).
    std::vector<int> counts{1, 2, 4, 8};
    int frames = 150;
    int repeats = 1;
    std::filesystem::path models = "data/ml_models";
    std::filesystem::path fixtures = "tests/fixtures";
    // A build of this benchmark from another revision, run beside each cell.
    std::string against;
    // Frames a second in each cell, as from a camera (0: one after the other).
    double fps = 0;
    // For the guard's long runs: runs per cell and their seconds.
    int runs = 20;
    double seconds = 60.0;
};

// The options' part of a benchmark's usage.
constexpr const char* kTableUsage =
    "  --cpus LIST    the cores to pin to, e.g. 8-14 (default: those this process may use)\n"
    "  --counts LIST  the counts of those cores each cell runs on (default 1,2,4,8, as far as there are)\n"
    "  --frames N     frames measured per cell, after 30 warm-up frames (default 150)\n"
    "  --repeat K     rounds over the whole table; each figure the median of its rounds (default 1)\n"
    "  --against BIN  the same benchmark built from another revision: each cell is run by it too, right\n"
    "                 after (or before, every other round) this one's, and the two set side by side\n"
    "  --fps F        each cell's frames come F a second, as from a camera (default: one after the other);\n"
    "                 the processor time per frame then holds what the threads take between frames\n"
    "  --models DIR   the models folder (default data/ml_models)\n"
    "  --fixtures DIR the photographs' folder (default tests/fixtures)\n";

// What is wrong with a benchmark's arguments, found before any work.
struct UsageError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

inline TableOptions parse_table_options(const std::vector<std::string>& args, TableOptions options) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw UsageError("no value after " + args[i]);
        const std::string& value = args[i + 1];
        auto number = [&] {
            const std::optional<long> n = whole_number(value);
            if (!n) throw UsageError(args[i] + " takes a whole number from 1, not " + value);
            return static_cast<int>(*n);
        };
        auto rate = [&] {
            try {
                std::size_t used = 0;
                const double fps = std::stod(value, &used);
                if (used == value.size() && fps >= 0) return fps;
            } catch (const std::logic_error&) {
            }
            throw UsageError(args[i] + " takes frames a second from 0 (as fast as it can), not " + value);
        };
        auto cpus = [&] {
            try {
                return parse_cpu_list(value);
            } catch (const std::logic_error&) {
                throw UsageError(args[i] + " takes a list of cores such as 2-5,7, not " + value);
            }
        };
        if (args[i] == "--cpus") options.cpus = cpus();
        else if (args[i] == "--counts") options.counts = cpus();
        else if (args[i] == "--frames") options.frames = std::max(10, number());
        else if (args[i] == "--repeat") options.repeats = number();
        else if (args[i] == "--models") options.models = value;
        else if (args[i] == "--fixtures") options.fixtures = value;
        else if (args[i] == "--against") options.against = value;
        else if (args[i] == "--fps") options.fps = rate();
        else if (args[i] == "--runs") options.runs = number();
        else if (args[i] == "--seconds") options.seconds = number();
        else throw UsageError("unknown option " + args[i]);
    }
    if (options.cpus.empty()) options.cpus = allowed_cpus();
    std::vector<int> counts;
    for (int n : options.counts)
        if (n >= 1 && n <= static_cast<int>(options.cpus.size())) counts.push_back(n);
    options.counts = counts;
    if (options.counts.empty()) throw UsageError("no count of cores fits the cores given");
    return options;
}

inline std::vector<int> first_cpus(const std::vector<int>& cpus, int n) {
    return {cpus.begin(), cpus.begin() + std::min<std::ptrdiff_t>(n, static_cast<std::ptrdiff_t>(cpus.size()))};
}

inline std::string cores_text(int n) { return std::to_string(n) + (n == 1 ? " core" : " cores"); }

// The table's measures: [hog][scene][one thread][count] -> each round's cell, this build's
// (`now`) and the other revision's (`then`, empty without --against).
struct Rounds {
    using Cells = std::vector<std::vector<std::vector<std::vector<std::vector<Cell>>>>>;
    Cells now, then;
};

// What a ratio sets side by side: the median frame time, or the processor time per frame.
enum class Measure { wall, cpu };

inline double measure_of(const Cell& cell, Measure m) {
    return m == Measure::wall ? cell.median_ms : cell.cpu_ms_per_frame;
}

// Shared over 1 each, or now over then, paired within each round: the load they saw is alike.
inline std::vector<double> paired(const std::vector<Cell>& a, const std::vector<Cell>& b,
                                  Measure m = Measure::wall) {
    std::vector<double> ratios;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        if (a[r].ok && b[r].ok && measure_of(a[r], m) >= 0 && measure_of(b[r], m) > 0)
            ratios.push_back(measure_of(a[r], m) / measure_of(b[r], m));
    return ratios;
}

// The rounds of one cell taken together: each figure the median of the rounds', the worst frame
// and the long frames the worst of them, and the allocations the most of them.
inline Cell combined(const std::vector<Cell>& cells) {
    Cell out;
    std::vector<double> medians, p90s, cpus, idles;
    double worst = -1, long_ones = -1;
    for (const Cell& cell : cells) {
        if (!cell.ok) return Cell{};
        medians.push_back(cell.median_ms);
        p90s.push_back(cell.p90_ms);
        if (cell.cpu_ms_per_frame >= 0) cpus.push_back(cell.cpu_ms_per_frame);
        if (cell.idle_cores >= 0) idles.push_back(cell.idle_cores);
        out.allocs_per_frame = std::max(out.allocs_per_frame, cell.allocs_per_frame);
        worst = std::max(worst, cell.figure("max"));
        long_ones = std::max(long_ones, cell.figure("over100"));
        out.fall_backs += cell.fall_backs;
        out.fell_back_measuring = out.fell_back_measuring || cell.fell_back_measuring;
    }
    if (cells.empty()) return out;
    out.ok = true;
    out.median_ms = median(medians);
    out.p90_ms = median(p90s);
    if (!cpus.empty()) out.cpu_ms_per_frame = median(cpus);
    if (!idles.empty()) out.idle_cores = highest(idles);
    out.extra = "max " + std::to_string(worst) + " over100 " + std::to_string(long_ones) + " threads " +
                std::to_string(cells.front().figure("threads"));
    return out;
}

// The width of one count's column.
constexpr int kColumn = 43;

// A cell's median, p90, worst frame and frames over 100 ms ('-' where the build does not report
// them), marked '*' when a tracker fell back during the warm-up and '!' when among the frames
// measured; then its processor time and heap allocations per frame.
inline void print_cell(const Cell& cell) {
    if (!cell.ok) {
        std::printf(" %*s", kColumn, "failed");
        return;
    }
    const char mark = cell.fell_back_measuring ? '!' : cell.fall_backs > 0 ? '*' : ' ';
    const double worst = cell.figure("max");
    const double long_ones = cell.figure("over100");
    if (worst < 0)
        std::printf(" %6.1f %6.1f %6s %3s%c", cell.median_ms, cell.p90_ms, "-", "-", mark);
    else
        std::printf(" %6.1f %6.1f %6.0f %3.0f%c", cell.median_ms, cell.p90_ms, worst, long_ones, mark);
    if (cell.cpu_ms_per_frame < 0)
        std::printf(" %7s", "-");
    else
        std::printf(" %7.1f", cell.cpu_ms_per_frame);
    if (cell.allocs_per_frame < 0)
        std::printf(" %7s", "-");
    else
        std::printf(" %7.1f", cell.allocs_per_frame);
}

inline void print_ratio(const std::vector<double>& ratios) {
    if (ratios.empty()) {
        std::printf(" %*s", kColumn, "-");
        return;
    }
    std::printf(" %*.2f %5.2f-%5.2f ", kColumn - 13, median(ratios), lowest(ratios), highest(ratios));
}

// The shared cell ran one thread per tracker, as the 1-each cell does: the two compare nothing.
inline bool one_thread_each(const std::vector<Cell>& shared) {
    for (const Cell& c : shared)
        if (c.ok && c.figure("threads") > 1) return false;
    return true;
}

// The table's measures, run: each round over every cell, this build's and the other's one after
// the other, the first of the two changing every round.
inline Rounds measure_rounds(std::size_t scenes, const TableOptions& options,
                             const std::function<std::vector<std::string>(std::size_t, bool)>& cell_args) {
    const std::vector<int>& counts = options.counts;
    const auto empty =
        Rounds::Cells(2, std::vector(scenes, std::vector(2, std::vector(counts.size(), std::vector<Cell>()))));
    Rounds rounds{empty, options.against.empty() ? Rounds::Cells{} : empty};
    if (options.fps > 0) setenv(kFramesPerSecondVariable, std::to_string(options.fps).c_str(), 1);
    for (int round = 0; round < options.repeats; ++round)
        for (int hog = 0; hog < 2; ++hog)
            for (std::size_t s = 0; s < scenes; ++s)
                for (int one_thread = 0; one_thread < 2; ++one_thread)
                    for (std::size_t c = 0; c < counts.size(); ++c) {
                        const std::vector<int> pinned = first_cpus(options.cpus, counts[c]);
                        std::optional<Hogs> hogs;
                        if (hog != 0) hogs.emplace(pinned);
                        const auto args = cell_args(s, one_thread != 0);
                        auto run_now = [&] {
                            rounds.now[hog][s][one_thread][c].push_back(parse_cell(run_pinned(pinned, args)));
                        };
                        auto run_then = [&] {
                            if (!options.against.empty())
                                rounds.then[hog][s][one_thread][c].push_back(
                                    parse_cell(run_pinned(pinned, args, options.against)));
                        };
                        // Which goes first changes every round, so neither always runs on a
                        // machine just warmed or cooled by the other.
                        if (round % 2 == 0) {
                            run_now();
                            run_then();
                        } else {
                            run_then();
                            run_now();
                        }
                    }
    return rounds;
}

// One scene's rows in one half of the table: each thread sharing, beside the other build's and
// the ratios of both measures, then shared over 1 each.
inline void print_scene_rows(const std::string& scene, const Rounds& rounds, int hog, std::size_t s,
                             std::size_t counts, bool against) {
    auto ratio_row = [&](const char* label, const Rounds::Cells& a, int ta, const Rounds::Cells& b, int tb,
                         Measure m) {
        std::printf("%-40s %-14s", "", label);
        for (std::size_t c = 0; c < counts; ++c) print_ratio(paired(a[hog][s][ta][c], b[hog][s][tb][c], m));
        std::printf("\n");
    };
    for (int one_thread = 0; one_thread < 2; ++one_thread) {
        std::printf("%-40s %-14s", one_thread ? "" : scene.c_str(), one_thread ? "1 each" : "shared");
        for (std::size_t c = 0; c < counts; ++c) print_cell(combined(rounds.now[hog][s][one_thread][c]));
        std::printf("\n");
        if (!against) continue;
        std::printf("%-40s %-14s", "", "  then");
        for (std::size_t c = 0; c < counts; ++c) print_cell(combined(rounds.then[hog][s][one_thread][c]));
        std::printf("\n");
        ratio_row("  now/then", rounds.now, one_thread, rounds.then, one_thread, Measure::wall);
        ratio_row("  cpu now/then", rounds.now, one_thread, rounds.then, one_thread, Measure::cpu);
    }
    std::printf("%-40s %-14s", "", "shared/1 each");
    for (std::size_t c = 0; c < counts; ++c) {
        if (one_thread_each(rounds.now[hog][s][0][c]))
            std::printf(" %*s", kColumn, "same: 1 thread each");
        else
            print_ratio(paired(rounds.now[hog][s][0][c], rounds.now[hog][s][1][c]));
    }
    std::printf("\n");
}

// The table: for free cores and then with a hog on every pinned core, for each scene, with the
// threads as the trackers share them and with one each, one cell per count of cores. Each cell
// is this program run pinned with `cell_args(scene, one_thread)`, which prints a "CELL" line;
// with --against the other build runs the same cell beside it. With `repeats` above 1 the whole
// table is measured that many times over, one round after the other (so a busy spell of the
// machine spreads over every cell), and each figure is the median of its rounds.
inline Rounds print_pinned_table(const std::vector<std::string>& scenes, const TableOptions& options,
                                 const std::function<std::vector<std::string>(std::size_t, bool)>& cell_args) {
    const std::vector<int>& counts = options.counts;
    const Rounds rounds = measure_rounds(scenes.size(), options, cell_args);
    const bool against = !options.against.empty();
    for (int hog = 0; hog < 2; ++hog) {
        std::printf("\n%s\n%-40s %-14s", hog ? "with a CPU hog on every pinned core" : "on otherwise free cores",
                    "scene", "threads");
        for (int n : counts) std::printf(" %*s", kColumn, cores_text(n).c_str());
        std::printf("\n%-40s %-14s", "", "");
        for (std::size_t i = 0; i < counts.size(); ++i)
            std::printf(" %6s %6s %6s %4s %7s %7s", "median", "p90", "worst", ">100", "cpu", "allocs");
        std::printf("\n");
        for (std::size_t s = 0; s < scenes.size(); ++s)
            print_scene_rows(scenes[s], rounds, hog, s, counts.size(), against);
    }
    std::printf("\nfigures in ms; worst: the longest frame, >100: frames over 100 ms; '*': a tracker fell back to fewer "
                "threads during the warm-up, '!': among the frames measured\n"
                "cpu: processor time per frame of all the process's threads, %s; allocs: heap allocations per frame "
                "(the most of the rounds), both counted by the same preloaded library for either build\n"
                "ratios: each round's pair measured one after the other; the median of the rounds, then their lowest "
                "and highest; 'now/then' of the median frame time, 'cpu now/then' of the processor time\n",
                options.fps > 0 ? ("frames coming " + std::to_string(static_cast<int>(options.fps)) +
                                   " a second, the time between them included").c_str()
                                : "frames one after the other");
    if (against) std::printf("then: %s\n", options.against.c_str());
    return rounds;
}

inline const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// The most a ratio of `m` comes to over every cell, now over then, and where.
struct Worst {
    double ratio = 0;
    std::string where;
};

inline Worst worst_against(const std::vector<Scene>& all, const TableOptions& options, const Rounds& rounds,
                           Measure m, bool every_round) {
    Worst worst;
    for (int hog = 0; hog < 2; ++hog)
        for (std::size_t s = 0; s < all.size(); ++s)
            for (int one_thread = 0; one_thread < 2; ++one_thread)
                for (std::size_t c = 0; c < options.counts.size(); ++c) {
                    const auto ratios =
                        paired(rounds.now[hog][s][one_thread][c], rounds.then[hog][s][one_thread][c], m);
                    if (ratios.empty()) continue;
                    const double r = every_round ? highest(ratios) : median(ratios);
                    if (r <= worst.ratio) continue;
                    worst.ratio = r;
                    worst.where = all[s].name + ", " + (one_thread ? "1 each" : "shared") + ", " +
                                  cores_text(options.counts[c]) + (hog ? ", with the hog" : "");
                }
    return worst;
}

// The most `figure` comes to over every cell and round (only those on free cores when
// `free_only`); below 0 when no cell has it.
inline double most_of(const Rounds::Cells& cells, const std::function<double(const Cell&)>& figure, bool free_only) {
    double most = -1;
    for (std::size_t hog = 0; hog < cells.size() && !(free_only && hog > 0); ++hog)
        for (const auto& scene : cells[hog])
            for (const auto& threads : scene)
                for (const auto& count : threads)
                    for (const Cell& cell : count) most = std::max(most, figure(cell));
    return most;
}

// The goals of a build set against another revision: processor time, placement beside a busy
// process, heap allocations and the cores kept busy with nothing to do.
inline void print_cost_goals(const std::vector<Scene>& all, const TableOptions& options, const Rounds& rounds) {
    const auto at_two = std::find(options.counts.begin(), options.counts.end(), 2);
    const Worst cpu = worst_against(all, options, rounds, Measure::cpu, false);
    if (cpu.ratio > 0)
        std::printf("  processor time per frame, now over then, every cell: at most %.2f (%s), goal <= 1.05: %s\n",
                    cpu.ratio, cpu.where.c_str(), verdict(cpu.ratio <= 1.05));
    for (std::size_t s = 0; s < all.size() && at_two != options.counts.end(); ++s) {
        if (!all[s].person || all[s].hands != 1) continue;
        const auto c = static_cast<std::size_t>(at_two - options.counts.begin());
        const auto ratios = paired(rounds.now[1][s][0][c], rounds.then[1][s][0][c]);
        if (ratios.empty()) continue;
        std::printf("  %s on 2 cores with the hog, shared, now over then: every round at most %.2f (%.2f-%.2f over "
                    "%zu rounds), goal <= 1.00: %s\n",
                    all[s].name.c_str(), highest(ratios), lowest(ratios), highest(ratios), ratios.size(),
                    verdict(highest(ratios) <= 1.0));
    }
    const auto allocs = [](const Cell& cell) { return cell.allocs_per_frame; };
    const auto idle = [](const Cell& cell) { return cell.idle_cores; };
    const double most_now = most_of(rounds.now, allocs, false), most_then = most_of(rounds.then, allocs, false);
    if (most_now >= 0)
        std::printf("  heap allocations per frame once warm, every cell and round: at most %.2f now, %.2f then, "
                    "goal 0: %s\n",
                    most_now, most_then, verdict(most_now == 0));
    else
        std::printf("  heap allocations per frame: counted by the program itself (run it without --table)\n");
    // A core kept spinning shows as about 1; a search for a hand that ends after the last frame as
    // a few hundredths.
    const double idle_now = most_of(rounds.now, idle, true), idle_then = most_of(rounds.then, idle, true);
    if (idle_now >= 0)
        std::printf("  cores kept busy in the 0.5 s after the last frame, free cores: at most %.3f now, %.3f then, goal "
                    "< 0.10 (no spinning core): %s\n",
                    idle_now, idle_then, verdict(idle_now < 0.10));
}

// The goals, each beside what the table measured for it and its verdict; only from cells that
// differ in what they compare.
inline void print_goals(const std::vector<Scene>& all, const TableOptions& options, const Rounds& rounds) {
    const std::vector<int>& counts = options.counts;
    auto at = [&](int n) {
        const auto it = std::find(counts.begin(), counts.end(), n);
        return it == counts.end() ? -1 : static_cast<int>(it - counts.begin());
    };
    auto figures = [](const std::vector<Cell>& cells, bool p90) {
        std::vector<double> v;
        for (const Cell& c : cells)
            if (c.ok) v.push_back(p90 ? c.p90_ms : c.median_ms);
        return v;
    };
    std::printf("\ngoals (median of the rounds, their lowest and highest):\n");
    for (std::size_t s = 0; s < all.size(); ++s) {
        const int two = at(2);
        if (!all[s].person || all[s].hands != 1 || two < 0) continue;
        const auto m = figures(rounds.now[0][s][0][static_cast<std::size_t>(two)], false);
        const auto p = figures(rounds.now[0][s][0][static_cast<std::size_t>(two)], true);
        if (m.empty()) continue;
        std::printf("  %s on 2 cores, shared: median %.1f (%.1f-%.1f) ms, goal <= 33: %s; p90 %.1f (%.1f-%.1f) ms, "
                    "goal <= 40: %s\n",
                    all[s].name.c_str(), median(m), lowest(m), highest(m), verdict(median(m) <= 33), median(p),
                    lowest(p), highest(p), verdict(median(p) <= 40));
    }
    for (std::size_t s = 0; s < all.size(); ++s) {
        if (!all[s].person || all[s].hands != 2) continue;
        std::printf("  peak resident memory, %s, shared:", all[s].name.c_str());
        double worst = 0;
        for (std::size_t c = 0; c < counts.size(); ++c) {
            double peak = 0;
            for (const Cell& cell : rounds.now[0][s][0][c]) peak = std::max(peak, cell.figure("peak"));
            if (peak > 0) std::printf(" %s %.0f MB;", cores_text(counts[c]).c_str(), peak);
            worst = std::max(worst, peak);
        }
        std::printf(" goal < 250 MB on every count: %s\n", verdict(worst > 0 && worst < 250));
    }
    // Frames with no hand use the cores for the palm search.
    for (std::size_t s = 0; s < all.size(); ++s) {
        const int one = at(1), four = at(4);
        if (all[s].person || all[s].hands != 0 || one < 0 || four < 0) continue;
        const auto ratios = paired(rounds.now[0][s][0][static_cast<std::size_t>(four)],
                                   rounds.now[0][s][0][static_cast<std::size_t>(one)]);
        if (ratios.empty()) continue;
        std::printf("  %s on 4 cores over 1 core, shared: %.2f (%.2f-%.2f), goal <= 0.70: %s\n", all[s].name.c_str(),
                    median(ratios), lowest(ratios), highest(ratios), verdict(median(ratios) <= 0.70));
    }
    // Beside a busy process, sharing must not lose against one thread each, where they differ.
    double worst = 0;
    std::string where;
    for (std::size_t s = 0; s < all.size(); ++s)
        for (std::size_t c = 0; c < counts.size(); ++c) {
            if (one_thread_each(rounds.now[1][s][0][c])) continue;
            const auto ratios = paired(rounds.now[1][s][0][c], rounds.now[1][s][1][c]);
            if (!ratios.empty() && median(ratios) > worst) {
                worst = median(ratios);
                where = all[s].name + " on " + cores_text(counts[c]);
            }
        }
    if (worst > 0)
        std::printf("  with the hog, shared over 1 each where they differ: at most %.2f (%s), goal <= 1.00: %s\n", worst,
                    where.c_str(), verdict(worst <= 1.0));
    if (rounds.then.empty()) return;
    // No cell slower than the other revision.
    const Worst wall = worst_against(all, options, rounds, Measure::wall, false);
    if (wall.ratio > 0)
        std::printf("  now over then, every cell: at most %.2f (%s), goal <= 1.05: %s\n", wall.ratio, wall.where.c_str(),
                    verdict(wall.ratio <= 1.05));
    print_cost_goals(all, options, rounds);
}

// The whole table over the scenes: what is measured, the cores used and the machine's load before
// and after. `person_modules` names what runs for a scene with a person.
inline int pinned_table(const std::string& what, const std::string& person_modules, const TableOptions& options,
                        const std::function<std::vector<std::string>(std::size_t, bool)>& cell_args) {
    const auto all = table_scenes(options.fixtures);
    if (all.empty()) {
        std::fprintf(stderr, "the photographs are not under %s\n", options.fixtures.c_str());
        return 1;
    }
    std::printf("%s, 640x480 frames, %d frames after 30 warm-up frames, %d round%s\n", what.c_str(), options.frames,
                options.repeats, options.repeats == 1 ? "" : "s");
    std::printf("cores used: %s; load average before: %s (%u cores on the machine)\n", cpu_list(options.cpus).c_str(),
                load_average().c_str(), std::thread::hardware_concurrency());
    std::vector<std::string> names;
    for (const auto& scene : all) names.push_back(scene.name + " (" + (scene.person ? person_modules : "hand") + ")");
    const Rounds rounds = print_pinned_table(names, options, cell_args);
    print_goals(all, options, rounds);
    std::printf("\nload average after: %s\n", load_average().c_str());
    return 0;
}

}  // namespace velquin::bench
