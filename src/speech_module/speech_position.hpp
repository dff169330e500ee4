#pragma once
// The "speech" body part in one frame: of the commands in use, the longest one that the current
// phrase contains is true; every other command has no value.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/position.hpp"

namespace velquin {

class SpeechPosition : public Position {
public:
    // raw_data: the body part's landmark map (its one landmark is named by the phrase), or
    // nullptr. used_primitives: the commands in use; TypeError without them.
    SpeechPosition(LandmarkMapPtr raw_data, std::optional<NameSet> used_primitives = std::nullopt);

    // True for the matched command, no value otherwise (never false).
    PrimitiveState get_primitive(const std::string& name) override;
    // Every command in use, matched or not.
    const NameSet& get_primitives_names() override { return _used; }

protected:
    void _calculate_primitives();

    // Longest first; among equally long ones, in the order of the set (alphabetical).
    std::vector<std::string> _primitives_names;
    std::map<std::string, bool> _primitives;
    std::string _current_phrase;

private:
    NameSet _used;
};

}  // namespace velquin
