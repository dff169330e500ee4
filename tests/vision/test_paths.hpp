#pragma once
// Where the tests find the model files and the photographs, and how they skip without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velquin::testing {

inline std::filesystem::path models_dir() { return std::filesystem::path(VELQUIN_SOURCE_DIR) / "data" / "ml_models"; }

inline std::filesystem::path fixtures_dir() {
    if (const char* env = std::getenv("VELQUIN_FIXTURES_DIR"); env != nullptr && *env != '\0') return env;
    return VELQUIN_FIXTURES_DIR;
}

// Empty when every file is there, else the first missing one.
inline std::string missing(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& files) {
    for (const auto& f : files)
        if (!std::filesystem::is_regular_file(dir / f)) return (dir / f).string();
    return {};
}

}  // namespace velquin::testing

#define VELQUIN_SKIP_WITHOUT(dir, ...)                                                                    \
    do {                                                                                                  \
        const std::string missing_file = ::velquin::testing::missing(dir, __VA_ARGS__);                  \
        if (!missing_file.empty())                                                                        \
            GTEST_SKIP() << missing_file << " is absent (models: setup/fetch-assets.sh; photographs: "      \
                            "VELQUIN_FIXTURES_DIR)";                                                      \
    } while (false)
