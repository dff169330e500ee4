#pragma once
// Bringing a kept data folder up to the files a newer build ships. The build copies the project's
// data files into ".shipped" in the data folder; ".applied" holds the shipped files the user's
// files were last brought up to. A value the user's file holds as one of those shipped it (or
// lacks where they had it too) follows the new shipped file; a value the user or the program on
// the user's behalf changed stays. A folder made before ".applied" existed is judged against the
// earlier build's file it is nearest to (".shipped/earlier_builds.json").
#include <functional>
#include <string>
#include <vector>

#include "core/value.hpp"

namespace velquin::data_upgrade {

// The data files, in the order they are brought up to date.
inline const std::vector<std::string> FILES{"gestures.json",        "config.json",          "events.json",
                                            "mode_controller.json", "in_air_keyboard.json", "speech_command_bars.json"};
inline constexpr const char* SHIPPED = ".shipped";
inline constexpr const char* APPLIED = ".applied";
inline constexpr const char* EARLIER_BUILDS = "earlier_builds.json";

using Path = std::vector<std::string>;

// What a path held in one of the shipped files before: a value, an object (its members are paths
// of their own) or nothing.
struct State {
    enum class Kind { absent, object, value } kind = Kind::absent;
    Value value;  // for Kind::value
    bool operator==(const State&) const = default;
};
State state_at(const Value& document, const Path& path);

// The states a path had in the shipped files before.
using Before = std::function<std::vector<State>(const Path& path)>;
// The one file the user's was last brought up to.
Before before_from(Value applied);
// For a file without that record: the earlier build's version of the file (`rows` of the
// earlier builds' table) that the user's file is nearest to, as the one it was made from.
Before before_from_earlier(const Value& rows, const Value& user, bool sets);

// The user's document brought up to `shipped`. `kept` gets the slash path of each value of the
// user's that stays where the shipped value changed; `sets`: arrays are sets (the modes file).
Value merge(const Value& user, const Before& before, const Value& shipped, bool sets, std::vector<std::string>& kept);

// What the bars of phrases no gesture requires become after an upgrade: each is carried to the
// phrase that now stands in its gesture (`gestures_then`: the speech sections that named it) or
// dropped. `bars`: phrase -> bar. One note per phrase.
void carry_bars(Value& bars, const Value& speech_now, const std::vector<const Value*>& speech_then,
                std::vector<std::string>& notes);

// Brings the data folder's files up to the shipped ones where ".shipped" holds newer ones, then
// records them in ".applied". Returns one line per file whose user's values were kept against a
// shipped change or whose bars moved. A user's file that is malformed is refused with the
// reader's error, and nothing is written.
std::vector<std::string> upgrade_data_folder();

}  // namespace velquin::data_upgrade
