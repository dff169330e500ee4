// A program that ends as the real one does while dictation types a long text: the speech
// assistant (over a scripted microphone and recogniser) types through the recording platform
// when end_program() runs and main returns. Exit status 0 unless something went wrong.
#include <cstdio>
#include <memory>
#include <string>

#include "gesture_event_handlers/transcription.hpp"
#include "platform/platform.hpp"
#include "platform/recording.hpp"
#include "program.hpp"
#include "speech_module/speech_fixtures.hpp"

using namespace velquin;

int main() {
    auto* recording = new platform::RecordingPlatform(platform::RecordingOptions{});
    platform::install_platform(std::unique_ptr<platform::Platform>(recording));
    auto script = std::make_shared<testing::SpeechScript>();
    Ask_LIRRA::use_backends([script] { return testing::scripted_backends(script); });

    Transcriber transcriber(ViewAccess([] { return std::pair<int, int>{480, 640}; },
                                       [](const std::string&, const Value&) {}));
    transcriber.start_transcribe();
    script->push("F:withheld");
    std::string sentence;
    while (sentence.size() < 3000) sentence += "the quick brown fox jumps over the lazy dog ";
    for (int i = 0; i < 20; ++i) script->push("F:" + sentence);
    if (!testing::eventually([&] { return recording->log_lines().size() > 100; })) {
        std::fprintf(stderr, "dictation never typed\n");
        return 2;
    }
    end_program();
    return 0;
}
