// How fast a spoken command acts, and what listening costs: each shipped command phrase, spoken
// by espeak-ng into the paced virtual microphone, goes through PortAudio, the assistant over the
// shipped PocketSphinx model folder, the speech module, its speech event and the real handler
// registry to the recording platform. Measured from the end of the utterance in the microphone to
// the first input the bound function sends (median and 90th percentile over the commands that
// were heard), and the process's share of one core while the assistant listens to silence with
// no frames running (the recogniser's thread, the audio library's and the microphone's).
//
//   build/bench/speech_bench [device rate, default 16000] [seconds of silence, default 10]
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "speech_module/real_speech.hpp"

using namespace velquin;
using namespace velquin::testing;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    double at = p * (v.size() - 1);
    auto lo = static_cast<std::size_t>(at);
    auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - lo);
}

// The sound without the quiet tail espeak-ng leaves, so that its end is the end of the voice.
Samples trimmed(Samples s) {
    while (!s.empty() && std::abs(s.back()) < 200) s.pop_back();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int rate = argc > 1 ? std::atoi(argv[1]) : 16000;
    double silence = argc > 2 ? std::atof(argv[2]) : 10;
    RealSpeechRoad road;
    if (!road.ready(rate)) {
        std::fprintf(stderr, "speech_bench: %s\n", road.problem.c_str());
        return 1;
    }
    road.shipped_gestures_and_events();
    NameSet names;
    for (const auto& [event, binding] : speech_events()) names.insert(event);
    road.start(names);

    std::vector<double> latencies;
    std::vector<std::string> missed;
    for (const auto& [event, binding] : speech_events()) {
        Ask_LIRRA::instance().disconnect_from_writer();
        if (binding.phrase == "stop dictation") road.prepare_stop_dictation();
        Effects expected = road.reference_effects(binding.handler);
        Samples words = trimmed(road.mic->speak(binding.phrase));
        road.settle();
        road.clear_effects();
        road.mic->play_silence(0.3);
        road.mic->play(words);
        road.run_frames_until([] { return velquin_mic_pending() == 0; }, std::chrono::seconds(30));
        double spoken = velquin_mic_last_end();
        double sent = 0;
        road.run_frames_until(
            [&] {
                Effects e = road.effects();
                if (sent == 0 && (!e.input.empty() || !e.pushes.empty() || e.mode_changes)) sent = now();
                return sent != 0;
            },
            std::chrono::seconds(5));
        road.settle();
        if (road.effects() == expected && sent > 0) {
            latencies.push_back(sent - spoken);
        } else {
            missed.push_back(binding.phrase);
        }
    }

    std::printf("speech_bench at %d Hz: %zu of %zu commands heard\n", rate, latencies.size(), speech_events().size());
    for (const auto& m : missed) std::printf("  missed: \"%s\"\n", m.c_str());
    if (!latencies.empty())
        std::printf("end of utterance to key sent: median %.0f ms, 90th percentile %.0f ms (min %.0f, max %.0f)\n",
                    1000 * percentile(latencies, 0.5), 1000 * percentile(latencies, 0.9),
                    1000 * *std::min_element(latencies.begin(), latencies.end()),
                    1000 * *std::max_element(latencies.begin(), latencies.end()));

    double cpu0 = process_cpu(), wall0 = now();
    std::this_thread::sleep_for(std::chrono::duration<double>(silence));
    double share = (process_cpu() - cpu0) / (now() - wall0);
    std::printf("listening to silence: %.1f %% of one core (%.0f s, assistant running, no frames)\n", 100 * share,
                silence);
    return 0;
}
