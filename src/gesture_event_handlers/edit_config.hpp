#pragma once
// Flips a true-or-false value of the shared configuration copy, in memory only.
#include <string>

namespace velquin {

class Config;

class EditConfigFile {
public:
    EditConfigFile();
    // A value that counts as true becomes false, anything else true; nothing is saved.
    void switch_boolean(const std::string& path);

private:
    Config& _config;
};

}  // namespace velquin
