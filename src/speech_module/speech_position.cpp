/*
 * Turns the phrase that names the first landmark into at most one true command: the constructor
 * sorts the commands by length, and the first one found in the phrase wins.
 */
#include "speech_module/speech_position.hpp"

#include <algorithm>

#include "core/errors.hpp"

namespace velquin {

SpeechPosition::SpeechPosition(LandmarkMapPtr raw_data, std::optional<NameSet> used_primitives) {
    if (!used_primitives) throw TypeError("SpeechPosition needs the commands in use");
    _used = std::move(*used_primitives);
    _primitives_names.assign(_used.begin(), _used.end());
    std::stable_sort(_primitives_names.begin(), _primitives_names.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    if (!raw_data || raw_data->empty()) return;
    _current_phrase = raw_data->front().first;
    _calculate_primitives();
}

void SpeechPosition::_calculate_primitives() {
    for (const auto& command : _primitives_names) {
        // A plain substring test, so with "click" and "double click" in use the phrase "double
        // click" sets only the longer one.
        if (_current_phrase.find(command) != std::string::npos) {
            _primitives[command] = true;
            return;
        }
    }
}

PrimitiveState SpeechPosition::get_primitive(const std::string& name) {
    auto it = _primitives.find(name);
    if (it == _primitives.end()) return std::nullopt;
    return it->second;
}

}  // namespace velquin
