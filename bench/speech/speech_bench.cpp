// What the spoken commands do with the test part of the speech corpus, per voice and condition:
// commands heard right, wrong commands, nothing heard, false commands per minute of talk (clean
// and under noise) and of noise, and the time from the end of the voice in the microphone (the
// sound played less what follows its last loud 20 ms: the synthesiser's trailing quiet, and the
// noise after it) to the first input the command's bound function sends (median and 90th
// percentile), through the paced virtual
// microphone, PortAudio, the assistant over the shipped model and data, the speech module, the
// shipped speech events and the real handler registry; and the process's share of one core while
// it listens to silence. Every wrong and false command is named below the table. Each row runs
// in a process of its own (the microphone and the assistant are process-wide), several at once.
//
//   build/bench/speech_bench [--jobs N]     the whole table (default 4 rows at once)
//   build/bench/speech_bench --row KIND ... one row (what the table runs)
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech_module/real_speech.hpp"
#include "support/usage.hpp"

using namespace velquin;
using namespace velquin::testing;
using corpus::Part;

namespace {

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    double at = p * (v.size() - 1);
    auto lo = static_cast<std::size_t>(at);
    auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - lo);
}

double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Whether `args` name a row: commands VOICE clean|noisy, talk VOICE [noisy] (VOICE -1: the
// recordings), noise DBFS, idle.
bool known_row(const std::vector<std::string>& args) {
    auto voice_of = [](const std::string& text, std::size_t voices, long least) {
        const std::optional<long> v = bench::whole_number(text, least);
        return v && *v < static_cast<long>(voices);
    };
    if (args.empty()) return false;
    if (args[0] == "commands")
        return args.size() == 3 && voice_of(args[1], corpus::command_voices(Part::test).size(), 0) &&
               (args[2] == "clean" || args[2] == "noisy");
    if (args[0] == "talk")
        return (args.size() == 2 || (args.size() == 3 && args[2] == "noisy")) &&
               voice_of(args[1], corpus::talk_voices(Part::test).size(), -1);
    if (args[0] == "noise") {
        char* end = nullptr;
        return args.size() == 2 && (std::strtod(args[1].c_str(), &end), end != args[1].c_str() && *end == '\0');
    }
    return args[0] == "idle" && args.size() == 1;
}

// One row, printed as "ROW|label|right|wrong|nothing|false|minutes|median|p90|cpu", then a
// "NAMED|" line for each wrong or false command, so that the table can say which they were.
int row(const std::vector<std::string>& args) {
    const std::string kind = args[0];
    const int rate = kind == "commands" && args.size() > 2 && args[2] == "noisy" ? 44100 : 16000;
    RealSpeechRoad road;
    if (!road.ready_for_corpus(rate)) {
        std::fprintf(stderr, "speech_bench: %s\n", road.problem.c_str());
        return 1;
    }
    std::vector<std::string> named;
    auto name_all = [&](const std::string& what) { named.push_back(what); };
    auto name_wrong = [&](const std::string& what) {
        if (what.rfind("WRONG", 0) == 0) named.push_back(what);
    };
    std::string label;
    int right = -1, wrong = -1, nothing = -1, fired = -1;
    double minutes = 0, median = 0, p90 = 0, cpu = -1;
    if (kind == "commands") {
        const int v = std::atoi(args[1].c_str());
        const bool noisy = args[2] == "noisy";
        const corpus::Voice voice = corpus::command_voices(Part::test).at(v);
        CommandTally t = road.say_every_command(voice, noisy, v * 100, name_wrong);
        label = voice.label + (noisy ? ", noise 15 dB" : ", clean");
        right = t.right, wrong = t.wrong, nothing = t.nothing;
        median = percentile(t.latencies, 0.5), p90 = percentile(t.latencies, 0.9);
    } else if (kind == "talk") {
        const int v = std::atoi(args[1].c_str());
        std::vector<std::pair<std::string, Samples>> sounds;
        if (v >= 0) {
            const corpus::Voice voice = corpus::talk_voices(Part::test).at(v);
            const bool noisy = args.size() > 2 && args[2] == "noisy";
            sounds = road.maker->talk(voice, Part::test, noisy);
            label = "talk: " + voice.label + (noisy ? ", noise 15 dB" : "");
        } else {
            for (const auto& p : corpus::recordings(Part::test)) sounds.emplace_back(p, road.maker->load(p));
            label = "talk: recordings";
        }
        for (const auto& [name, s] : sounds) minutes += s.size() / 60.0 / road.mic->rate;
        fired = road.false_commands(sounds, name_all);
    } else if (kind == "noise") {
        const double dbfs = std::atof(args[1].c_str());
        Samples sound = dbfs < -200 ? Samples(60 * road.mic->rate, 0) : road.maker->pink_noise(60, dbfs, Part::test, 0);
        label = dbfs < -200 ? "noise: digital silence" : "noise: pink " + args[1] + " dBFS";
        minutes = 1;
        fired = road.false_commands_in(sound, name_all);
    } else {
        // The assistant listening to silence, no frames running.
        const double cpu0 = process_cpu(), wall0 = RealSpeechRoad::seconds_now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        cpu = (process_cpu() - cpu0) / (RealSpeechRoad::seconds_now() - wall0);
        label = "listening to silence";
    }
    std::printf("ROW|%s|%d|%d|%d|%d|%f|%f|%f|%f\n", label.c_str(), right, wrong, nothing, fired, minutes, median, p90,
                cpu);
    for (const auto& what : named) std::printf("NAMED|%s: %s\n", label.c_str(), what.c_str());
    return 0;
}

// What each row's process printed: its ROW line and its NAMED lines.
struct RowResults {
    std::vector<std::string> out;
    std::vector<std::vector<std::string>> named;
};

// Runs each row in a process of its own, `jobs` at once.
RowResults run_rows(const std::string& program, const std::vector<std::string>& rows, int jobs) {
    RowResults r{std::vector<std::string>(rows.size()), std::vector<std::vector<std::string>>(rows.size())};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < rows.size();) {
                std::string command = "'" + program + "' --row " + rows[i] + " 2>/dev/null";
                if (FILE* child = popen(command.c_str(), "r")) {
                    char buffer[8192];
                    while (fgets(buffer, sizeof buffer, child)) {
                        const std::string line = buffer;
                        if (line.rfind("ROW|", 0) == 0) r.out[i] = line;
                        if (line.rfind("NAMED|", 0) == 0) r.named[i].push_back(line.substr(6));
                    }
                    pclose(child);
                }
            }
        });
    for (auto& w : workers) w.join();
    return r;
}

std::vector<std::string> fields_of(const std::string& row_line) {
    std::vector<std::string> f;
    std::stringstream in(row_line);
    for (std::string part; std::getline(in, part, '|');) f.push_back(part);
    return f;
}

std::vector<std::string> command_rows() {
    std::vector<std::string> rows;
    for (std::size_t v = 0; v < corpus::command_voices(Part::test).size(); ++v)
        for (const char* c : {"clean", "noisy"}) rows.push_back("commands " + std::to_string(v) + " " + c);
    return rows;
}

int table(const std::string& program, int jobs) {
    std::vector<std::string> rows = command_rows();
    for (int v = 0; v < static_cast<int>(corpus::talk_voices(Part::test).size()); ++v)
        for (const char* c : {"clean", "noisy"}) rows.push_back("talk " + std::to_string(v) + " " + c);
    rows.push_back("talk -1");
    for (const char* level : {"-1000", "-50", "-35"}) rows.push_back(std::string("noise ") + level);
    rows.push_back("idle");
    const RowResults results = run_rows(program, rows, jobs);

    std::printf("%-52s %7s %6s %8s %11s %17s\n", "voice and condition", "right", "wrong", "nothing", "false/min",
                "voice end to key");
    std::printf("%-52s %7s %6s %8s %11s %8s %8s\n", "", "", "", "", "", "median", "p90");
    int all[3] = {0, 0, 0};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (results.out[i].empty()) {
            std::printf("%-52s failed\n", rows[i].c_str());
            continue;
        }
        const std::vector<std::string> f = fields_of(results.out[i]);
        if (f.size() < 10) continue;
        const int right = std::stoi(f[2]), wrong = std::stoi(f[3]), nothing = std::stoi(f[4]), fired = std::stoi(f[5]);
        const double minutes = std::stod(f[6]), median = std::stod(f[7]), p90 = std::stod(f[8]), cpu = std::stod(f[9]);
        if (right >= 0) {
            all[0] += right, all[1] += wrong, all[2] += nothing;
            std::printf("%-52s %7d %6d %8d %11s %5.0f ms %5.0f ms\n", f[1].c_str(), right, wrong, nothing, "",
                        1000 * median, 1000 * p90);
        } else if (fired >= 0) {
            std::printf("%-52s %7s %6s %8s %11.2f   (%d in %.1f min)\n", f[1].c_str(), "", "", "", fired / minutes, fired,
                        minutes);
        } else {
            std::printf("%-52s %.1f %% of one core\n", f[1].c_str(), 100 * cpu);
        }
    }
    const int total = all[0] + all[1] + all[2];
    if (total > 0)
        std::printf("commands overall: %d right (%.1f %%), %d wrong (%.1f %%), %d nothing heard, of %d\n", all[0],
                    100.0 * all[0] / total, all[1], 100.0 * all[1] / total, all[2], total);
    bool any = false;
    for (const auto& row_named : results.named)
        for (const auto& what : row_named) {
            if (!any) std::printf("wrong and false commands:\n");
            any = true;
            std::printf("  %s", what.c_str());
        }
    return 0;
}

// One figure of the speech tables over the runs: the lowest and the spread its bound is made of.
struct Spread {
    int lowest = 0, highest = 0;
    int spread() const { return highest - lowest; }
    void add(int v, bool first) {
        lowest = first ? v : std::min(lowest, v);
        highest = first ? v : std::max(highest, v);
    }
};

// The command rows `runs` times over, and the figures the speech tables' bounds are made of:
// each bound is the lowest of the runs less their spread (for a voice and condition, the lowest
// of every cell and the widest spread of one cell over the runs).
int bounds(const std::string& program, int runs, int jobs) {
    const std::vector<std::string> rows = command_rows();
    std::vector<Spread> cells(rows.size());
    std::vector<std::string> labels(rows.size());
    Spread clean, noisy;
    for (int run = 0; run < runs; ++run) {
        const RowResults results = run_rows(program, rows, jobs);
        int run_clean = 0, run_noisy = 0, least = 1 << 30;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string> f = fields_of(results.out[i]);
            if (f.size() < 10) {
                std::fprintf(stderr, "speech_bench: the row %s failed\n", rows[i].c_str());
                return 1;
            }
            const int right = std::stoi(f[2]);
            labels[i] = f[1];
            cells[i].add(right, run == 0);
            (rows[i].ends_with("noisy") ? run_noisy : run_clean) += right;
            least = std::min(least, right);
        }
        clean.add(run_clean, run == 0);
        noisy.add(run_noisy, run == 0);
        std::printf("run %d: clean %d, under noise %d right; the least of a voice and condition %d\n", run + 1,
                    run_clean, run_noisy, least);
        std::fflush(stdout);
    }
    std::size_t widest = 0, lowest = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].spread() > cells[widest].spread()) widest = i;
        if (cells[i].lowest < cells[lowest].lowest) lowest = i;
    }
    const int total = static_cast<int>(speech_events().size());
    std::printf("\nbounds from %d runs (the lowest of the runs less their spread):\n", runs);
    std::printf("  a voice and condition, of %d: lowest %d (%s), widest spread %d (%s): bound %d\n", total,
                cells[lowest].lowest, labels[lowest].c_str(), cells[widest].spread(), labels[widest].c_str(),
                cells[lowest].lowest - cells[widest].spread());
    std::printf("  clean, of %zu: lowest %d, spread %d: bound %d\n", total * rows.size() / 2, clean.lowest,
                clean.spread(), clean.lowest - clean.spread());
    std::printf("  under noise, of %zu: lowest %d, spread %d: bound %d\n", total * rows.size() / 2, noisy.lowest,
                noisy.spread(), noisy.lowest - noisy.spread());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bench::Usage usage{"speech_bench",
                             "usage:\n"
                             "  speech_bench [--jobs N]    the whole table, N rows at once (default 4)\n"
                             "  speech_bench --bounds RUNS [--jobs N]\n"
                             "                             the command rows RUNS times, and the speech tables' bounds\n"
                             "                             made from them: the lowest of the runs less their spread\n"
                             "  speech_bench --row KIND ... one row, as the table runs it: commands VOICE clean|noisy,\n"
                             "                             talk VOICE [noisy], talk -1, noise DBFS, idle\n"
                             "  speech_bench --help\n"};
    if (bench::asks_for_help(args)) return usage.help();
    if (!args.empty() && args[0] == "--row") {
        const std::vector<std::string> named(args.begin() + 1, args.end());
        return known_row(named) ? row(named) : usage.wrong("no such row");
    }
    std::optional<long> runs;
    if (args.size() >= 2 && args[0] == "--bounds") {
        runs = bench::whole_number(args[1]);
        if (!runs) return usage.wrong("--bounds takes a whole number of runs from 1, not " + args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    int jobs = 4;
    if (!args.empty()) {
        const std::optional<long> n = args.size() == 2 && args[0] == "--jobs" ? bench::whole_number(args[1]) : std::nullopt;
        if (!n) return usage.wrong("unknown arguments (or --jobs without a whole number from 1)");
        jobs = static_cast<int>(*n);
    }
    return runs ? bounds(argv[0], static_cast<int>(*runs), jobs) : table(argv[0], jobs);
}
