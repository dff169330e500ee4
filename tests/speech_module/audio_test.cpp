// The real audio and recogniser libraries: PortAudio on a virtual microphone (ALSA's file plugin
// over a null device, playing a spoken WAV), and Vosk as far as it goes without a model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/errors.hpp"
#include "speech_fixtures.hpp"
#include "speech_module/portaudio_source.hpp"
#include "speech_module/vosk_recogniser.hpp"
#include "tools/json_editors/data_path.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool has_command(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A microphone that plays `words` as 16-bit mono samples at the device's rate.
class VirtualMicrophone : public TempDataDir {
public:
    // Empty when it cannot be set up; then the reason is in `problem`.
    bool set_up(const std::string& words) {
        if (!has_command("espeak-ng") || !has_command("sox")) {
            problem = "espeak-ng and sox are needed for the virtual microphone";
            return false;
        }
        std::string wav = path + "/words.wav";
        raw = path + "/words.raw";
        std::ofstream(path + "/asound.conf") << "pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                                             << "  file \"/dev/null\"\n  infile \"" << raw
                                             << "\"\n  format \"raw\"\n}\n";
        setenv("ALSA_CONFIG_PATH", (path + "/asound.conf").c_str(), 1);
        // The rate is only known once the device is seen; write silence until then.
        std::ofstream(raw) << std::string(32000, '\0');
        PortAudioSource probe;
        try {
            rate = probe.default_sample_rate();
        } catch (const RuntimeError&) {
            problem = "the audio library does not see the ALSA file plugin as a microphone";
            return false;
        }
        std::string make = "espeak-ng -w '" + wav + "' '" + words + "' && sox '" + wav + "' -r " +
                           std::to_string(rate) + " -c 1 -b 16 -e signed-integer -t raw '" + raw + "'";
        if (std::system(make.c_str()) != 0) {
            problem = "espeak-ng or sox failed";
            return false;
        }
        std::ifstream in(raw, std::ios::binary);
        samples.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }
    ~VirtualMicrophone() { unsetenv("ALSA_CONFIG_PATH"); }

    std::string raw;
    std::string problem;
    std::string samples;
    int rate = 0;
};

TEST(PortAudioSourceTest, NoMicrophoneIsAClearError) {
    PortAudioSource source;
    try {
        int rate = source.default_sample_rate();
        GTEST_SKIP() << "this machine has a microphone (" << rate << " Hz)";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] no audio input device found"));
    }
    EXPECT_THROW(source.open_and_start(16000, 8000, [](AudioBlock, const std::string&) {}), RuntimeError);
    source.stop_and_close();
}

TEST(PortAudioSourceTest, TheVirtualMicrophoneDeliversTheSpokenSamplesInBlocks) {
    VirtualMicrophone mic;
    if (!mic.set_up("copy that")) GTEST_SKIP() << mic.problem;
    ASSERT_GT(mic.samples.size(), 16000u);

    PortAudioSource source;
    std::mutex mutex;
    std::vector<AudioBlock> blocks;
    source.open_and_start(mic.rate, Ask_LIRRA::frames_per_buffer, [&](AudioBlock block, const std::string&) {
        std::lock_guard guard(mutex);
        blocks.push_back(std::move(block));
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(mutex);
        return blocks.size() >= 2;
    }));
    source.stop_and_close();
    std::lock_guard guard(mutex);
    ASSERT_EQ(blocks[0].size(), 16000u);
    EXPECT_EQ(std::memcmp(blocks[0].data(), mic.samples.data(), 16000), 0) << "the first block is the WAV's start";
}

// Reports how many bytes each block had, as a final text.
class ByteCounter : public SpeechRecogniser {
public:
    int accept_waveform(const AudioBlock& block) override {
        last_ = std::to_string(block.size()) + " bytes";
        return 1;
    }
    std::string result() override { return Value{{"text", last_}}.dump(); }
    std::string partial_result() override { return R"({"partial": ""})"; }

private:
    std::string last_;
};

TEST(PortAudioSourceTest, TheAssistantListensToTheVirtualMicrophone) {
    VirtualMicrophone mic;
    if (!mic.set_up("paste")) GTEST_SKIP() << mic.problem;
    SpeechBackends b;
    b.audio = std::make_unique<PortAudioSource>();
    b.make_recogniser = [](int) { return std::make_unique<ByteCounter>(); };
    Ask_LIRRA lirra(std::move(b));
    auto writer = std::make_shared<RecordingWriter>();
    lirra.connect_to_writer(writer);
    lirra.start();
    ASSERT_TRUE(writer->wait_for(1));
    lirra.end();
    EXPECT_EQ(lirra.get_current_phrase(), "16000 bytes");
    EXPECT_EQ(writer->texts().front(), "16000 bytes");
}

TEST(VoskRecogniserTest, AMissingModelFolderIsNamed) {
    try {
        VoskRecogniser("/nowhere/vosk-model", 16000);
        FAIL() << "no error";
    } catch (const FileNotFoundError& e) {
        EXPECT_THAT(e.parts(), ElementsAre("[Speech Module] /nowhere/vosk-model not found"));
    }
}

TEST(VoskRecogniserTest, AFolderWithoutAModelIsAnErrorNotACrash) {
    if (!std::filesystem::exists(std::string(VELQUIN_SOURCE_DIR) + "/third_party/vosk/libvosk.so"))
        GTEST_SKIP() << "the recogniser library is not fetched (setup/fetch-assets.sh)";
    TempDataDir empty;
    try {
        VoskRecogniser(empty.path, 16000);
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_THAT(e.what(), HasSubstr("unable to load the speech model in " + empty.path));
    }
}

TEST(VoskRecogniserTest, RecognisesSpeechWithARealModel) {
    set_data_path(std::string(VELQUIN_SOURCE_DIR) + "/data");
    std::string model;
    try {
        model = speech_path();
    } catch (const Error&) {
    }
    set_data_path(std::nullopt);
    if (model.empty() || !std::filesystem::exists(model))
        GTEST_SKIP() << "no speech model is available (put one under data/ml_models/speech/)";
    if (!has_command("espeak-ng") || !has_command("sox")) GTEST_SKIP() << "espeak-ng and sox are needed";
    TempDataDir dir;
    std::string make = "espeak-ng -w '" + dir.path + "/w.wav' 'hello world' && sox '" + dir.path +
                       "/w.wav' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + dir.path + "/w.raw'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string samples = dir.read("w.raw") + std::string(32000, '\0');
    VoskRecogniser recogniser(model, 16000);
    std::string heard;
    for (std::size_t at = 0; at < samples.size(); at += 16000) {
        std::string part = samples.substr(at, 16000);
        AudioBlock block(part.size());
        std::memcpy(block.data(), part.data(), part.size());
        if (recogniser.accept_waveform(block) == 1) heard += Value::parse(recogniser.result())["text"].get<std::string>();
    }
    EXPECT_FALSE(heard.empty());
}

}  // namespace
}  // namespace velquin::testing
