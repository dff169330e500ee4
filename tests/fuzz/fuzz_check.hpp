#pragma once
// What the fuzz targets assert: a broken promise ends the run, and libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/value.hpp"
#include "tools/json_editors/json_format.hpp"

#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

namespace velquin::fuzz {

inline std::string text_of(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// A value the program could store is written, and its text reads back to the same text.
inline void check_round_trip(const Value& value) {
    const std::string written = write_json(value);
    FUZZ_CHECK(write_json(read_json(written)) == written);
}

}  // namespace velquin::fuzz
