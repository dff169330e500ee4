#pragma once
// Running a benchmark's measurements in child processes pinned to a few cores, optionally with a
// process that keeps each of those cores busy (a CPU hog), and the figures they report.
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

namespace velquin::bench {

// The value below which `share` of the values lie.
inline double quantile(std::vector<double> v, double share) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * static_cast<double>(v.size())))];
}
inline double median(const std::vector<double>& v) { return quantile(v, 0.5); }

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

// "2,3" for {2, 3}; and back.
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

// Runs this program again with `args`, pinned to `cpus`; gives what it wrote on standard output
// (empty when it could not be started or failed).
inline std::string run_pinned(const std::vector<int>& cpus, const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        close(out[1]);
        pin_to(cpus);
        std::vector<char*> argv;
        static char self[] = "/proc/self/exe";
        argv.push_back(self);
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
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

// The figures a child reports on one line: "CELL <median> <p90> <frames> <extra...>".
struct Cell {
    bool ok = false;
    double median_ms = 0;
    double p90_ms = 0;
    int frames = 0;
    std::string extra;  // the rest of the line
    bool fell_back = false;  // a tracker's pool fell back to fewer threads during the run
    bool fell_back_measuring = false;  // ... after the warm-up, among the frames measured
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
            cell.fell_back = true;
            cell.fell_back_measuring = cell.fell_back_measuring || measuring;
        }
        if (line.rfind("CELL ", 0) != 0) continue;
        std::stringstream fields(line.substr(5));
        cell.ok = static_cast<bool>(fields >> cell.median_ms >> cell.p90_ms >> cell.frames);
        std::getline(fields, cell.extra);
    }
    return cell;
}

inline void print_cell(const Cell& cell) {
    if (!cell.ok) {
        std::printf(" %15s", "failed");
        return;
    }
    const char mark = cell.fell_back_measuring ? '!' : cell.fell_back ? '*' : ' ';
    std::printf(" %6.1f %6.1f%c ", cell.median_ms, cell.p90_ms, mark);
}

// The table: for free cores and then with a hog on every pinned core, for each scene, with the
// threads as the trackers share them and with one each, one cell per count of cores (1, 2 and 4
// of `cpus`, as far as there are). Each cell is this program run pinned with `cell_args(scene,
// one_thread)`, which prints a "CELL" line. With `repeats` above 1 the whole table is measured
// that many times over, one round after the other (so a busy spell of the machine spreads over
// every cell), and each figure is the median of its rounds.
// [hog][scene][one thread][cores] -> the rounds' cells
using Rounds = std::vector<std::vector<std::vector<std::vector<std::vector<Cell>>>>>;

inline Rounds print_pinned_table(const std::vector<std::string>& scenes, const std::vector<int>& cpus, int repeats,
                                 const std::function<std::vector<std::string>(std::size_t, bool)>& cell_args) {
    std::vector<std::size_t> counts;
    for (std::size_t n : {1, 2, 4})
        if (n <= cpus.size()) counts.push_back(n);
    Rounds rounds(
        2, std::vector(scenes.size(), std::vector(2, std::vector(counts.size(), std::vector<Cell>()))));
    for (int round = 0; round < std::max(1, repeats); ++round)
        for (int hog = 0; hog < 2; ++hog)
            for (std::size_t s = 0; s < scenes.size(); ++s)
                for (int one_thread = 0; one_thread < 2; ++one_thread)
                    for (std::size_t c = 0; c < counts.size(); ++c) {
                        const std::vector<int> pinned(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(counts[c]));
                        std::optional<Hogs> hogs;
                        if (hog != 0) hogs.emplace(pinned);
                        rounds[hog][s][one_thread][c].push_back(
                            parse_cell(run_pinned(pinned, cell_args(s, one_thread != 0))));
                    }
    auto combined = [](const std::vector<Cell>& cells) {
        Cell out;
        std::vector<double> medians, p90s;
        for (const Cell& cell : cells) {
            if (!cell.ok) return Cell{};
            medians.push_back(cell.median_ms);
            p90s.push_back(cell.p90_ms);
            out.fell_back = out.fell_back || cell.fell_back;
            out.fell_back_measuring = out.fell_back_measuring || cell.fell_back_measuring;
        }
        out.ok = true;
        out.median_ms = median(medians);
        out.p90_ms = median(p90s);
        return out;
    };
    // Shared over one each in the same round, run one after the other: the load they saw is alike.
    auto paired = [](const std::vector<Cell>& shared, const std::vector<Cell>& one_each) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < shared.size() && r < one_each.size(); ++r)
            if (shared[r].ok && one_each[r].ok && one_each[r].median_ms > 0)
                ratios.push_back(shared[r].median_ms / one_each[r].median_ms);
        return ratios;
    };
    for (int hog = 0; hog < 2; ++hog) {
        std::printf("\n%s\n%-40s %-7s", hog ? "with a CPU hog on every pinned core" : "on otherwise free cores",
                    "scene", "threads");
        for (std::size_t n : counts) std::printf(" %8zu core%s   ", n, n == 1 ? " " : "s");
        std::printf("\n%-40s %-7s", "", "");
        for (std::size_t i = 0; i < counts.size(); ++i) std::printf(" %6s %6s  ", "median", "p90");
        std::printf("\n");
        for (std::size_t s = 0; s < scenes.size(); ++s) {
            for (int one_thread = 0; one_thread < 2; ++one_thread) {
                std::printf("%-40s %-7s", one_thread ? "" : scenes[s].c_str(), one_thread ? "1 each" : "shared");
                for (std::size_t c = 0; c < counts.size(); ++c) print_cell(combined(rounds[hog][s][one_thread][c]));
                std::printf("\n");
            }
            // Median of the rounds' ratios, and their lowest and highest.
            std::printf("%-40s %-7s", "", "ratio");
            for (std::size_t c = 0; c < counts.size(); ++c) {
                const auto ratios = paired(rounds[hog][s][0][c], rounds[hog][s][1][c]);
                if (ratios.empty()) {
                    std::printf(" %15s", "-");
                    continue;
                }
                std::printf(" %4.2f %4.2f-%4.2f", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                            *std::max_element(ratios.begin(), ratios.end()));
            }
            std::printf("\n");
        }
    }
    std::printf("\nratio: shared over 1 each, each round's pair measured one after the other; the median of the "
                "rounds, then their lowest and highest\n");
    return rounds;
}

// What the table options of a benchmark say: --cpus LIST, --frames N, --repeat K, --models DIR,
// --fixtures DIR.
struct TableOptions {
    std::vector<int> cpus;
    int frames = 150;
    int repeats = 1;
    std::filesystem::path models = "data/ml_models";
    std::filesystem::path fixtures = "tests/fixtures";
};

inline TableOptions parse_table_options(const std::vector<std::string>& args, TableOptions options) {
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) throw std::invalid_argument("no value after " + args[i]);
        const std::string& value = args[i + 1];
        if (args[i] == "--cpus") options.cpus = parse_cpu_list(value);
        else if (args[i] == "--frames") options.frames = std::max(10, std::stoi(value));
        else if (args[i] == "--repeat") options.repeats = std::max(1, std::stoi(value));
        else if (args[i] == "--models") options.models = value;
        else if (args[i] == "--fixtures") options.fixtures = value;
        else throw std::invalid_argument("unknown option " + args[i]);
    }
    return options;
}

// The value after `key` in a cell's extra figures ("... peak 231.5 ..."), or -1.
inline double extra_figure(const Cell& cell, const std::string& key) {
    std::stringstream in(cell.extra);
    for (std::string word; in >> word;) {
        double value = 0;
        if (word == key && in >> value) return value;
    }
    return -1;
}

// The goals, each beside what the table measured for it.
inline void print_goals(const std::vector<Scene>& all, const std::vector<int>& cpus, const Rounds& rounds) {
    const std::size_t counts = std::min<std::size_t>(3, cpus.size() >= 4 ? 3 : cpus.size() >= 2 ? 2 : 1);
    auto medians = [](const std::vector<Cell>& cells, bool p90) {
        std::vector<double> v;
        for (const Cell& c : cells)
            if (c.ok) v.push_back(p90 ? c.p90_ms : c.median_ms);
        return v;
    };
    std::printf("\ngoals (median of the rounds, their lowest and highest):\n");
    for (std::size_t s = 0; s < all.size(); ++s) {
        if (!all[s].person || all[s].hands != 1 || counts < 2) continue;
        const auto m = medians(rounds[0][s][0][1], false);
        const auto p = medians(rounds[0][s][0][1], true);
        if (m.empty()) continue;
        std::printf("  %s on 2 cores, shared: median %.1f (%.1f-%.1f) ms, goal <= 33; p90 %.1f (%.1f-%.1f) ms, goal <= 40\n",
                    all[s].name.c_str(), median(m), *std::min_element(m.begin(), m.end()),
                    *std::max_element(m.begin(), m.end()), median(p), *std::min_element(p.begin(), p.end()),
                    *std::max_element(p.begin(), p.end()));
        std::printf("  peak resident memory, %s, shared:", all[s].name.c_str());
        for (std::size_t c = 0; c < counts; ++c) {
            std::vector<double> peaks;
            for (const Cell& cell : rounds[0][s][0][c])
                if (extra_figure(cell, "peak") > 0) peaks.push_back(extra_figure(cell, "peak"));
            if (!peaks.empty())
                std::printf(" %d core%s %.0f MB;", 1 << c, c == 0 ? "" : "s",
                            *std::max_element(peaks.begin(), peaks.end()));
        }
        std::printf(" goal < 250 MB on 4 cores\n");
    }
    // Beside a busy process, sharing must not lose against one thread each.
    double worst = 0;
    std::string where;
    for (std::size_t s = 0; s < all.size(); ++s)
        for (std::size_t c = 0; c < counts; ++c) {
            std::vector<double> ratios;
            const auto& shared = rounds[1][s][0][c];
            const auto& one = rounds[1][s][1][c];
            for (std::size_t r = 0; r < shared.size() && r < one.size(); ++r)
                if (shared[r].ok && one[r].ok && one[r].median_ms > 0) ratios.push_back(shared[r].median_ms / one[r].median_ms);
            if (!ratios.empty() && median(ratios) > worst) {
                worst = median(ratios);
                where = all[s].name + " on " + std::to_string(1 << c) + (c == 0 ? " core" : " cores");
            }
        }
    if (worst > 0)
        std::printf("  with the hog, shared over 1 each: at most %.2f (%s), goal <= 1.00\n", worst, where.c_str());
}

// The whole table over the scenes: what is measured, the cores used and the machine's load before
// and after. `person_modules` names what runs for a scene with a person.
inline int pinned_table(const std::string& what, const std::string& person_modules, TableOptions options,
                        const std::function<std::vector<std::string>(std::size_t, bool)>& cell_args) {
    const auto all = scenes(options.fixtures);
    if (all.empty()) {
        std::fprintf(stderr, "the photographs are not under %s\n", options.fixtures.c_str());
        return 1;
    }
    if (options.cpus.empty()) options.cpus = allowed_cpus();
    if (options.cpus.size() > 4) options.cpus.resize(4);
    std::printf("%s, 640x480 frames, %d frames after 30 warm-up frames, %d round%s; ms\n", what.c_str(),
                options.frames, options.repeats, options.repeats == 1 ? "" : "s");
    std::printf("cores used: %s; load average before: %s (%u cores on the machine)\n", cpu_list(options.cpus).c_str(),
                load_average().c_str(), std::thread::hardware_concurrency());
    std::vector<std::string> names;
    for (const auto& scene : all) names.push_back(scene.name + " (" + (scene.person ? person_modules : "hand") + ")");
    const Rounds rounds = print_pinned_table(names, options.cpus, options.repeats, cell_args);
    print_goals(all, options.cpus, rounds);
    std::printf("\nload average after: %s\n", load_average().c_str());
    return 0;
}

}  // namespace velquin::bench
