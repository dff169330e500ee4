// The speech module as the program loads it: by the gestures file's "speech" section, with the
// speech model folder checked when speech is first needed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/model.hpp"
#include "gesture_loader.hpp"
#include "speech_data.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/speech_module.hpp"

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

}  // namespace
}  // namespace velquin::testing
