#pragma once
// What every benchmark does with its arguments before any work: --help (or -h) prints the usage
// on standard output, status 0; a wrong argument prints what is wrong and the usage on standard
// error, status 2.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace velquin::bench {

struct Usage {
    const char* program;
    std::string text;  // "usage: ...", one line or more, each ending with a newline

    int help() const {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    int wrong(const std::string& what) const {
        std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), text.c_str());
        return 2;
    }
};

inline bool asks_for_help(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

// The whole number written in `text`, when it is one of at least `least`.
inline std::optional<long> whole_number(const std::string& text, long least = 1) {
    long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc{} || end != text.data() + text.size() || n < least) return std::nullopt;
    return n;
}

// A benchmark's one optional argument, a whole number from 1 (left as it is without one): the exit
// status to end with at once (0 after --help, 2 after a wrong argument), or nothing to go on.
inline std::optional<int> one_count(const std::vector<std::string>& args, const Usage& usage, const char* name,
                                    long& count) {
    if (asks_for_help(args)) return usage.help();
    if (args.size() > 1) return usage.wrong("one argument at most");
    if (args.empty()) return std::nullopt;
    const std::optional<long> n = whole_number(args[0]);
    if (!n) return usage.wrong(std::string(name) + " is a whole number from 1, not " + args[0]);
    count = *n;
    return std::nullopt;
}

}  // namespace velquin::bench
