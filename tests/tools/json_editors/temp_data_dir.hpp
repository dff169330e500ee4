#pragma once
// A private data folder for one test; every editor built while it lives reads from it.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/json_editors/data_path.hpp"

namespace velquin::testing {

class TempDataDir {
public:
    TempDataDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velquin-data-XXXXXX").string();
        path = mkdtemp(pattern.data());
        set_data_path(path);
    }
    ~TempDataDir() {
        set_data_path(std::nullopt);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path + "/" + name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Copies a shipped data file into this folder, in place of whatever has its name.
    void copy_shipped(const std::string& name) const {
        std::filesystem::remove(path + "/" + name);
        std::filesystem::copy_file(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name, path + "/" + name);
    }

    std::string path;
};

}  // namespace velquin::testing
