#pragma once
// Every setting of config.json that the program reads, read once at start with the rules its
// readers use, so that a value that cannot be used stops the program with one line naming the
// file and the key, instead of misbehaving or failing later in a frame or at a mode change.
#include <string>
#include <vector>

#include "tools/config_reader.hpp"

namespace velquin::config_checks {

// Throws the reader's error for the first setting that is missing or cannot be used.
void check_all(const ConfigReader& config);

// One section each, in the file's order.
void general(const ConfigReader& config);
void modules(const ConfigReader& config);
void body_gestures(const ConfigReader& config);
void handlers(const ConfigReader& config);
void events(const ConfigReader& config);

// The choices that readers of these settings share with the checks.
inline const std::vector<std::string> HANDS{"Left", "Right"};
inline const std::vector<std::string> BODY_MODES{"equipment", "no_equipment"};
inline const std::vector<std::string> EXTREMITY_LANDMARKS{"nose_extremity", "left_wrist_extremity",
                                                          "right_wrist_extremity", "left_ankle_extremity",
                                                          "right_ankle_extremity"};
inline const std::vector<std::string> BODY_ACTIONS{"key_press", "key_down", "left_click", "right_click"};
inline const std::vector<std::string> FINGERS{"thumb", "index", "middle", "ring", "pinky"};

// modules/speech/language: the speech model's folder in data/ml_models/speech.
std::string speech_model_folder(const ConfigReader& config);

// modules/body/mode: a name among the tables of body_gestures/exercises.
std::string body_mode(const ConfigReader& config);

// handlers/aoi/spacing_levels: the shares of the image the area of interest spans.
std::vector<double> spacing_levels(const ConfigReader& config);

// A key name of the game keys (the scan-code layer), as the body actions send it.
std::string game_key(const ConfigReader& config, const std::string& path);

}  // namespace velquin::config_checks
