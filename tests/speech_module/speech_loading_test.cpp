// The speech module as the program loads it: by the gestures file's "speech" section, with the
// speech model folder checked when speech is first needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "gesture_loader.hpp"
#include "speech_data.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/pocketsphinx_recogniser.hpp"
#include "speech_module/speech_module.hpp"
#include "tools/config_reader.hpp"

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

// The commands' bars are read by the configuration's own reader: what cannot be used is named.
TEST(SpeechCommandBars, AreReadWithFallbackAndBadOnesAreNamed) {
    auto bars_of = [](const char* speech) {
        return speech_command_bars(document_config_reader(Value{{"modules", {{"speech", Value::parse(speech)}}}}));
    };
    CommandBars bars = bars_of(R"({"command_bar": {"fit": 0.5, "margin": 1, "word": -4},
                                   "command_bars": {"cut selection": {"fit": 0.75, "margin": 2.5, "word": -3.5},
                                                    "copy": {"fit": -1, "margin": 0.5}}})");
    EXPECT_EQ(bars.of("cut selection").fit, 0.75);
    EXPECT_EQ(bars.of("cut selection").margin, 2.5);
    EXPECT_EQ(bars.of("cut selection").word, -3.5);
    EXPECT_EQ(bars.of("copy").word, -8) << "a bar from before the word bar: the least any command needs";
    EXPECT_EQ(bars.of("paste").fit, 0.5) << "a phrase without a bar of its own";
    EXPECT_EQ(bars.of("paste").margin, 1);
    EXPECT_EQ(bars.of("paste").word, -4);

    // A configuration from before the bars: the shipped bar for every phrase.
    CommandBars old = bars_of(R"({"language": "pocketsphinx-en-us"})");
    EXPECT_EQ(old.of("copy").fit, -0.4);
    EXPECT_EQ(old.of("copy").margin, 1.0);
    EXPECT_TRUE(old.per_command.empty());

    const struct {
        const char* speech;
        const char* message;
    } bad[] = {
        {R"({"command_bar": {"margin": 1}, "command_bars": {}})", "config.json: modules/speech/command_bar/fit is missing"},
        {R"({"command_bar": {"fit": "high", "margin": 1}, "command_bars": {}})",
         "config.json: modules/speech/command_bar/fit must be"},
        {R"({"command_bar": {"fit": 0, "margin": 1}, "command_bars": [1]})",
         "config.json: modules/speech/command_bars must be an object"},
        {R"({"command_bar": {"fit": 0, "margin": 1}, "command_bars": {"copy": {"fit": 1}}})",
         "config.json: modules/speech/command_bars/copy/margin is missing"},
        {R"({"command_bar": {"fit": 0, "margin": 1}, "command_bars": {"copy": {"fit": 1, "margin": 1, "word": null}}})",
         "config.json: modules/speech/command_bars/copy/word must be"},
    };
    for (const auto& c : bad) {
        try {
            bars_of(c.speech);
            ADD_FAILURE() << "no error for " << c.speech;
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.speech;
        }
    }
}

}  // namespace
}  // namespace velquin::testing
