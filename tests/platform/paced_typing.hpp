#pragma once
// What the paced keyboard layer typed, read off the recording platform's log.
#include <string>

#include "platform/recording.hpp"

namespace velquin::testing {

// The paced key downs so far, as text: "\n" for Enter, Shift left out.
inline std::string paced_typing(const platform::RecordingPlatform& rec) {
    std::string out;
    for (const auto& line : rec.log_lines(platform::Layer::paced)) {
        const std::string prefix = "paced key_down ";
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string key = line.substr(prefix.size(), line.find(" vk=") - prefix.size());
        if (key == "shift") continue;
        out += key == "enter" ? "\n" : key;
    }
    return out;
}

}  // namespace velquin::testing
