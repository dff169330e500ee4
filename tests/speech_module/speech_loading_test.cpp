// The speech module as the program loads it: by the gestures file's "speech" section, with the
// speech model folder checked when speech is first needed.
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "gesture_event_handlers/shipped_data.hpp"
#include "gesture_loader.hpp"
#include "speech_data.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "speech_module/speech_module.hpp"
#include "tools/config_reader.hpp"
#include "tools/json_editors/json_format.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {
namespace {

class SpeechLoading : public ::testing::Test {
protected:
    SpeechDataDir data{/*with_model_folder=*/false};
    ScopedScriptedSpeech speech;
    Model model;

    void SetUp() override {
        SpeechModule::kind().own_pre_initialized.reset();
        data.copy_shipped("gestures.json");
        Value gestures = Value::parse(data.read("gestures.json"));
        gestures["speech"] = Value::parse(R"({"speech_copy": {"copy": true}})");
        data.write("gestures.json", gestures.dump(4));
    }
};

// Without the model folder the speech gesture is left out, with the reason, and nothing fails:
// the other gestures of the mode go on (the event mapper reports the reason).
TEST_F(SpeechLoading, ASpeechGestureWithoutTheModelFolderIsLeftOutWithTheReason) {
    GestureLoader loader;
    loader.add_gestures_to_model(model, {"speech_copy"});
    EXPECT_EQ(loader.unavailable,
              (std::map<std::string, std::string>{
                  {"speech_copy",
                   "[Speech Module] " + data.path + "/ml_models/speech/pocketsphinx-en-us not found"}}));
    EXPECT_FALSE(model.get_module_names().contains("speech"));

    data.add_model_folder();
    loader.add_gestures_to_model(model, {"speech_copy"});
    EXPECT_TRUE(loader.unavailable.empty());
    EXPECT_TRUE(model.get_module_names().contains("speech"));
    EXPECT_TRUE(Ask_LIRRA::instance().get_is_running());
}

CommandBars bars_of(const Value& config, const Value& shipped, const std::vector<std::string>& phrases) {
    return speech_command_bars(document_config_reader(config), document_config_reader(shipped, SPEECH_BARS_FILE),
                               phrases);
}

// The bars file's bars, with a user's own from config.json over them, field by field; what
// cannot be used is named with its file and key.
TEST(SpeechCommandBars, AreTheShippedOnesWithTheUsersOwnOverThem) {
    const Value shipped = Value::parse(R"({"command_bars": {"cut selected text": {"fit": 0.75, "margin": 2.5, "word": -3.5},
                                                             "show help": {"fit": -1, "margin": 0.5, "word": -4}},
                                           "other_phrases": {"fit": 0.5, "margin": 1, "word": -4}})");
    const std::vector<std::string> phrases = {"cut selected text", "show help", "paste"};
    auto config = [](const char* speech) { return Value{{"modules", {{"speech", Value::parse(speech)}}}}; };

    CommandBars bars = bars_of(config(R"({"command_bars": {"show help": {"margin": 3}, "paste": {"fit": -2}}})"),
                               shipped, phrases);
    EXPECT_EQ(bars.of("cut selected text"), (CommandBar{0.75, 2.5, -3.5}));
    EXPECT_EQ(bars.of("show help"), (CommandBar{-1, 3, -4})) << "the user's margin, the shipped fit and word";
    EXPECT_EQ(bars.of("paste"), (CommandBar{-2, 1, -4})) << "over the bar of phrases without their own";
    EXPECT_EQ(bars.of("volume up"), (CommandBar{0.5, 1, -4}));

    const struct {
        const char* speech;
        const char* shipped;
        const char* message;
    } bad[] = {
        {R"({"command_bars": {"paste": {"fit": "high"}}})", nullptr,
         "config.json: modules/speech/command_bars/paste/fit must be a finite number, not \"high\""},
        {R"({"command_bars": [1]})", nullptr, "config.json: modules/speech/command_bars must be a map"},
        {R"({"command_bars": {"paste": 1}})", nullptr, "config.json: modules/speech/command_bars/paste must be a map"},
        {R"({"command_bars": {"pasta": {"fit": 1}}})", nullptr,
         "config.json: modules/speech/command_bars/pasta is no spoken command"},
        {"{}", R"({"command_bars": {}})", "speech_command_bars.json: other_phrases is missing"},
        {"{}", R"({"command_bars": {"paste": {"fit": NaN, "margin": 1, "word": -4}}, "other_phrases": {"fit": 0, "margin": 1, "word": -4}})",
         "speech_command_bars.json: command_bars/paste/fit must be a finite number, not NaN"},
        {"{}", R"({"command_bars": {"paste": {"fit": 0, "margin": 1}}, "other_phrases": {"fit": 0, "margin": 1, "word": -4}})",
         "speech_command_bars.json: command_bars/paste/word is missing"},
        {"{}", R"({"command_bars": {"Paste  it": {"fit": 0, "margin": 1, "word": -4}}, "other_phrases": {"fit": 0, "margin": 1, "word": -4}})",
         "speech_command_bars.json: command_bars/Paste  it is no spoken command"},
        // Both files by the same rules: a phrase no gesture listens for, a field a bar has not.
        {"{}", R"({"command_bars": {"pasta": {"fit": 0, "margin": 1, "word": -4}}, "other_phrases": {"fit": 0, "margin": 1, "word": -4}})",
         "speech_command_bars.json: command_bars/pasta is no spoken command (no gesture of gestures.json's speech "
         "section requires it)"},
        {"{}", R"({"command_bars": {"paste": {"fit": 0, "margin": 1, "word": -4, "wrd": 1}}, "other_phrases": {"fit": 0, "margin": 1, "word": -4}})",
         "speech_command_bars.json: command_bars/paste/wrd is no field of a bar (fit, margin, word)"},
        {R"({"command_bars": {"paste": {"fitt": -2}}})", nullptr,
         "config.json: modules/speech/command_bars/paste/fitt is no field of a bar (fit, margin, word)"},
    };
    for (const auto& c : bad) {
        try {
            bars_of(config(c.speech), c.shipped ? read_json(c.shipped) : shipped, phrases);
            ADD_FAILURE() << "no error for " << c.speech << " " << (c.shipped ? c.shipped : "");
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.speech;
        }
    }
}

// A config.json kept from a build before the bars hears as a new one: every shipped phrase gets
// the shipped bars, and the bars file names no other phrase. (The bars later builds wrote into
// config.json are taken out when the folder is brought up to date, tests/app/data_upgrade_test.)
TEST(SpeechCommandBars, AConfigOfAnEarlierBuildHearsAsANewOne) {
    const Value shipped = read_data_file(SPEECH_BARS_FILE), config = read_data_file("config.json");
    std::vector<std::string> phrases;
    const Value gestures = read_data_file("gestures.json");
    for (const auto& [gesture, primitives] : gestures["speech"].items())
        for (const auto& [phrase, state] : primitives.items()) phrases.push_back(phrase);
    const CommandBars fresh = bars_of(config, shipped, phrases);

    Value before_bars = config;
    before_bars["modules"]["speech"].erase("command_bars");
    const CommandBars bars = bars_of(before_bars, shipped, phrases);
    EXPECT_EQ(bars.fallback, fresh.fallback);
    for (const auto& phrase : phrases) EXPECT_EQ(bars.of(phrase), fresh.of(phrase)) << phrase;
    // Every shipped phrase has bars of its own, and the bars file names no other.
    for (const auto& phrase : phrases) EXPECT_TRUE(fresh.per_command.count(phrase)) << phrase;
    EXPECT_EQ(fresh.per_command.size(), phrases.size());
}

// The build copies the project's data files into the program's data folder where they are
// missing, and every one as it ships it beside them, for the program to bring the kept ones up
// to date; a file the user owns is not touched.
TEST(SpeechCommandBars, EveryBuildShipsItsFilesBesideTheUsers) {
    TempDataDir target;
    target.write("config.json", "{\"mine\": true}");
    target.write(SPEECH_BARS_FILE, "{\"old\": true}");
    const std::string command = std::string("'") + CMAKE_COMMAND + "' -DSOURCE='" + VELQUIN_SOURCE_DIR +
                                "/data' -DTARGET='" + target.path + "' -P '" + VELQUIN_SOURCE_DIR +
                                "/cmake/seed_data.cmake'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(target.read("config.json"), "{\"mine\": true}");
    EXPECT_EQ(target.read(SPEECH_BARS_FILE), "{\"old\": true}");
    EXPECT_EQ(Value::parse(target.read(".shipped/" + std::string(SPEECH_BARS_FILE))), read_data_file(SPEECH_BARS_FILE));
    EXPECT_EQ(Value::parse(target.read("gestures.json")), read_data_file("gestures.json")) << "a missing file is copied";
    EXPECT_EQ(target.read(".applied/gestures.json"), target.read("gestures.json")) << "and recorded as applied";
    EXPECT_EQ(target.read(".applied/config.json"), "") << "a kept file waits for the program";
}

}  // namespace
}  // namespace velquin::testing
