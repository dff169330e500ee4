#pragma once
// A private data folder with the shipped configuration and spoken commands' bars and, unless asked otherwise, a folder
// where the configured speech model would be.
#include <filesystem>
#include <string>

#include "speech_module/ask_lirra.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {

class SpeechDataDir : public TempDataDir {
public:
    explicit SpeechDataDir(bool with_model_folder = true) {
        copy_shipped("config.json");
        copy_shipped(SPEECH_BARS_FILE);
        if (with_model_folder) add_model_folder();
    }
    void add_model_folder() const { std::filesystem::create_directories(speech_path()); }
};

}  // namespace velquin::testing
