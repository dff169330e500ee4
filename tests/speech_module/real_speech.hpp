#pragma once
// The whole speech road for tests and the speech benchmark: a private data folder (the shipped
// configuration and gestures, the shipped speech model folder linked in), the paced virtual
// microphone, the real process-wide assistant, a model fed by the real event mapper and handler
// registry, and the recording platform.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "core/model.hpp"
#include "core/value.hpp"
#include "event_mapper.hpp"
#include "gesture_event_handlers/gesture_event_handlers.hpp"
#include "gesture_event_handlers/keyboard_handlers.hpp"
#include "platform/input_layers.hpp"
#include "platform/paced_typing.hpp"
#include "platform/platform.hpp"
#include "platform/recording.hpp"
#include "speech_module/ask_lirra.hpp"
#include "speech_corpus.hpp"
#include "speech_module/virtual_microphone.hpp"
#include "tools/json_editors/temp_data_dir.hpp"

namespace velquin::testing {

struct Binding {
    std::string phrase;   // spoken
    std::string gesture;  // the speech gesture requiring it, which the event watches
    std::pair<std::string, std::string> handler;  // handler name, function name
};
using Bindings = std::vector<std::pair<std::string, Binding>>;  // event name -> binding

// The shipped speech events, as the shipped events and gestures files define them.
inline const Bindings& speech_events() {
    static const Bindings bindings = [] {
        auto read = [](const char* name) {
            std::ifstream in(std::string(VELQUIN_SOURCE_DIR) + "/data/" + name, std::ios::binary);
            return Value::parse(std::string((std::istreambuf_iterator<char>(in)), {}));
        };
        Value events = read("events.json");
        Value gestures = read("gestures.json")["speech"];
        Bindings b;
        for (auto it = events.begin(); it != events.end(); ++it) {
            if ((*it)["type"] != "SpeechEvent") continue;
            std::string gesture = (*it)["args"]["phrase"].get<std::string>();
            const Value& handler = (*it)["triggers"][gesture];
            b.push_back({it.key(),
                         {gestures[gesture].begin().key(), gesture,
                          {handler[0].get<std::string>(), handler[1].get<std::string>()}}});
        }
        return b;
    }();
    return bindings;
}

inline int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " | ") + l;
    return out;
}

// What a handler function did: input sent, overlay pushes, mode changes.
struct Effects {
    std::vector<std::string> input;
    std::vector<std::string> pushes;
    int mode_changes = 0;
    bool operator==(const Effects&) const = default;
    std::string describe() const {
        std::string out = "[" + joined(input) + "]";
        if (!pushes.empty()) out += " pushes [" + joined(pushes) + "]";
        if (mode_changes) out += " mode changes " + std::to_string(mode_changes);
        return out;
    }
};

class RealSpeechRoad;

// What one voice made of every shipped command.
struct CommandTally {
    int right = 0, wrong = 0, nothing = 0;
    std::vector<double> latencies;  // seconds from the end of the voice to the command's first input
    std::vector<std::string> heard;  // the phrases heard right
};

class RealSpeechRoad {
public:
    RealSpeechRoad() = default;
    RealSpeechRoad(const RealSpeechRoad&) = delete;
    RealSpeechRoad& operator=(const RealSpeechRoad&) = delete;
    ~RealSpeechRoad() {
        maker.reset();
        model.reset();  // drops the speech module, which ends the assistant
        mapper.reset();
        registry.reset();
        Ask_LIRRA::use_backends(nullptr);
        mic.reset();
        platform::PacedInput::set_fail_safe(true);
    }

    // False, with the reason in `problem`, when this machine was not set up for real speech.
    bool ready(int rate) {
        const std::string model_folder = std::string(VELQUIN_SOURCE_DIR) + "/data/ml_models/speech/pocketsphinx-en-us";
        if (!std::filesystem::exists(model_folder + "/en-us/mdef")) {
            problem = "the speech model folder is not laid out (setup/fetch-assets.sh)";
            return false;
        }
        if (!std::filesystem::exists(std::string(POCKETSPHINX_TEST_DATA) + "/goforward.raw")) {
            problem = "the recordings of pocketsphinx-testdata are missing (setup/install-deps.sh)";
            return false;
        }
        if (std::string tool = VirtualMicrophone::missing_tools(); !tool.empty()) {
            problem = tool + " is missing (setup/install-deps.sh)";
            return false;
        }
        data = std::make_unique<TempDataDir>();
        data->copy_shipped("config.json");
        data->copy_shipped(SPEECH_BARS_FILE);
        data->copy_shipped("gestures.json");
        data->copy_shipped("mode_controller.json");
        std::filesystem::create_directories(data->path + "/ml_models/speech");
        std::filesystem::create_directory_symlink(model_folder, data->path + "/ml_models/speech/pocketsphinx-en-us");
        mic = std::make_unique<VirtualMicrophone>(rate);
        Ask_LIRRA::use_backends(nullptr);  // a fresh assistant, over this microphone's rate
        platform::PacedInput::set_fail_safe(false);
        return true;
    }

    // ready() with the speech corpus, the shipped gestures and events, every speech event mapped in.
    bool ready_for_corpus(int rate) {
        if (!ready(rate)) return false;
        if (std::string tool = corpus::missing_tools(); !tool.empty()) {
            problem = tool + " is missing (setup/install-deps.sh)";
            return false;
        }
        maker = std::make_unique<corpus::Maker>(rate);
        shipped_gestures_and_events();
        NameSet names;
        for (const auto& [event, binding] : speech_events()) names.insert(event);
        start(names);
        return true;
    }

    // Plays the sound with quiet around it and runs frames until it has been heard; what was
    // sent before is forgotten unless `keep` is set.
    void hear(const Samples& sound, bool keep = false) {
        if (!keep) clear_effects();
        mic->play_silence(0.3);
        mic->play(sound);
        mic->play_silence(0.9);
        run_until_heard();
    }
    static bool acted(const Effects& e) { return !e.input.empty() || !e.pushes.empty() || e.mode_changes; }

    // Every shipped command said by `voice` (under pink noise 15 dB below it when `noisy`);
    // `report` hears each miss as one line.
    CommandTally say_every_command(const corpus::Voice& voice, bool noisy, int seed,
                                   const std::function<void(const std::string&)>& report) {
        CommandTally tally;
        for (const auto& [event, binding] : speech_events()) {
            Effects expected = reference_effects(binding.handler);
            Samples sound = maker->speak(voice, binding.phrase);
            if (sound.empty()) throw std::runtime_error("no sound for \"" + binding.phrase + "\"");
            // The time the sent input comes, against the end of the voice in the microphone:
            // the end of the sound less what follows the voice in it.
            const double pad = noisy ? 0.3 : 0;
            const double after_voice =
                static_cast<double>(sound.size()) / mic->rate - corpus::voice_end(sound, mic->rate) + pad;
            if (noisy) sound = maker->with_noise(sound, 15, pad, corpus::Part::test, seed++);
            double sent = 0;
            clear_effects();
            mic->play_silence(0.3);
            mic->play(sound);
            run_frames_until([] { return velquin_mic_pending() == 0; }, std::chrono::seconds(60));
            const double spoken = velquin_mic_last_end() - after_voice;
            mic->play_silence(0.9);
            run_frames_until(
                [&] {
                    if (sent == 0 && acted(effects())) sent = seconds_now();
                    return velquin_mic_pending() == 0;
                },
                std::chrono::seconds(60));
            settle();
            Effects seen = effects();
            if (seen == expected) {
                ++tally.right;
                tally.heard.push_back(binding.phrase);
                if (sent > 0) tally.latencies.push_back(sent - spoken);
                continue;
            }
            // While dictating, a miss is typed as text: that is no other command.
            const bool typed_only = stops_dictation(binding.handler) && seen.pushes.empty() && !seen.mode_changes;
            const bool other = acted(seen) && !typed_only;
            (other ? tally.wrong : tally.nothing) += 1;
            report(std::string(other ? "WRONG " : "MISSED") + " \"" + binding.phrase + "\": heard \"" + last_final() +
                   "\", sent " + seen.describe() + " instead of " + expected.describe());
        }
        return tally;
    }

    // How many times one long sound made something happen; `report` hears each, with its time.
    int false_commands_in(const Samples& sound, const std::function<void(const std::string&)>& report) {
        clear_effects();
        mic->play(sound);
        const double start = seconds_now();
        int fired = 0;
        auto check = [&] {
            if (!acted(effects())) return;
            ++fired;
            report("at " + std::to_string(static_cast<int>(seconds_now() - start)) + " s: heard \"" + last_final() +
                   "\", sent " + effects().describe());
            clear_effects();
        };
        run_frames_until([&] { return check(), velquin_mic_pending() == 0; }, std::chrono::seconds(600));
        run_frames_until([&] { return check(), Ask_LIRRA::instance().queued_blocks() == 0; }, std::chrono::seconds(120));
        run_frames_until([&] { return check(), false; }, std::chrono::milliseconds(800));
        return fired;
    }

    // How many of the sounds made something happen; `report` hears each as one line, `heard`
    // gets what was heard each time.
    int false_commands(const std::vector<std::pair<std::string, Samples>>& sounds,
                       const std::function<void(const std::string&)>& report,
                       std::vector<std::string>* heard_then = nullptr) {
        int fired = 0;
        for (const auto& [name, sound] : sounds) {
            hear(sound);
            if (!acted(effects())) continue;
            ++fired;
            if (heard_then) heard_then->push_back(last_final());
            report(name + ": heard \"" + last_final() + "\", sent " + effects().describe());
            // Dictation switched on by mistake would type all that follows: one false command.
            set_dictation(false);
        }
        return fired;
    }

    static double seconds_now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The gestures file's speech section: one gesture per binding; the shipped bars of those
    // phrases, as the bars file holds bars only of phrases a gesture listens for.
    void gestures(const Bindings& bindings) const {
        Value file = Value::parse(data->read("gestures.json"));
        file["speech"] = Value::object();
        Value bars = Value::parse(data->read(SPEECH_BARS_FILE));
        Value kept = Value::object();
        for (const auto& [event, b] : bindings) {
            file["speech"][b.gesture] = Value{{b.phrase, true}};
            if (bars["command_bars"].contains(b.phrase)) kept[b.phrase] = bars["command_bars"][b.phrase];
        }
        bars["command_bars"] = kept;
        data->write("gestures.json", file.dump(4));
        data->write(SPEECH_BARS_FILE, bars.dump(4));
    }
    void shipped_gestures_and_events() const {
        data->copy_shipped("gestures.json");
        data->copy_shipped("events.json");
    }

    // The events file: one speech event per binding, over the gestures file's speech section.
    void events(const Bindings& bindings) const {
        Value file = Value::object();
        for (const auto& [event, b] : bindings)
            file[event] = Value{{"type", "SpeechEvent"},
                                {"args", {{"phrase", b.gesture}}},
                                {"triggers", {{b.gesture, {b.handler.first, b.handler.second}}}},
                                {"bodypart_names_to_type", {{"speech", "speech"}}}};
        data->write("events.json", file.dump(4));
    }

    // Maps the named events into a new model, which starts listening.
    void start(const NameSet& event_names) {
        registry = std::make_unique<GestureEventHandlers>(
            [this](std::optional<std::string>) { ++mode_changes; }, view(), keyboard_handler_kinds());
        mapper = std::make_unique<EventMapper>(*registry);
        model = std::make_unique<Model>();
        mapper->switch_events_in_model(*model, {}, event_names);
    }

    // Runs frames (as the frame loop would, about 100 a second) until everything played has
    // been heard, and a little longer for the recogniser to finish.
    void run_until_heard() {
        run_frames_until([&] { return velquin_mic_pending() == 0; }, std::chrono::seconds(60));
        settle();
    }
    // Runs frames for a while after the recogniser has caught up with the microphone: on a
    // busy machine it lags, and what it hears late must not be taken for the next sound's.
    bool settle() {
        run_frames_until([] { return Ask_LIRRA::instance().queued_blocks() == 0; }, std::chrono::seconds(120));
        return run_frames_until([] { return false; }, std::chrono::milliseconds(800)), true;
    }
    bool settle_until(const std::function<bool()>& done) {
        return run_frames_until(done, std::chrono::seconds(5));
    }
    bool run_frames_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void frame() {
        model->process_frame(blank);
        std::string phrase = Ask_LIRRA::instance().get_current_phrase();
        if (!phrase.empty()) heard = phrase;
    }
    // The newest non-empty text heard.
    std::string last_final() const { return heard; }

    // Whether the dictation line was last pushed on.
    bool dictating() const { return dictation_shown; }
    // Dictation switched on or off through the dictation switch, as the frame loop would; what
    // that did is cleared.
    void set_dictation(bool on) {
        if (on || dictating()) registry->get_handler_func("Transcriber", on ? "start_transcribe" : "stop_transcribe")({});
        clear_effects();
    }
    static bool stops_dictation(const std::pair<std::string, std::string>& handler) {
        return handler == std::pair<std::string, std::string>{"Transcriber", "stop_transcribe"};
    }

    // What the bound function does, called once on its own; afterwards dictation is as the
    // phrase is said in: on for the phrase that stops it, off for every other.
    Effects reference_effects(const std::pair<std::string, std::string>& handler) {
        const bool dictating_phrase = stops_dictation(handler);
        set_dictation(dictating_phrase);
        registry->get_handler_func(handler.first, handler.second)({});
        Effects e = effects();
        set_dictation(dictating_phrase);
        return e;
    }
    Effects effects() const {
        Effects e;
        for (const auto& line : rec().log_lines())
            if (line.find(" pause ") == std::string::npos && line.rfind("pause", 0) != 0) e.input.push_back(line);
        e.pushes = pushes;
        e.mode_changes = mode_changes;
        return e;
    }
    void clear_effects() {
        rec().clear_log();
        pushes.clear();
        mode_changes = 0;
        heard.clear();
    }

    // The text typed so far through the paced layer ("\n" for Enter).
    std::string typed() const { return paced_typing(rec()); }

    platform::RecordingPlatform& rec() const { return *recording; }

    std::string problem;
    std::unique_ptr<VirtualMicrophone> mic;
    std::unique_ptr<corpus::Maker> maker;
    std::unique_ptr<TempDataDir> data;
    std::unique_ptr<GestureEventHandlers> registry;
    std::unique_ptr<EventMapper> mapper;
    std::unique_ptr<Model> model;
    std::vector<std::string> pushes;
    int mode_changes = 0;

private:
    ViewAccess view() {
        return ViewAccess([] { return std::pair<int, int>{480, 640}; },
                          [this](const std::string& name, const Value& values) {
                              pushes.push_back(name + " " + values.dump());
                              if (name == "transcribe_element") dictation_shown = values.value("transcribing", false);
                          });
    }

    platform::ScopedPlatform<platform::RecordingPlatform> recording{platform::RecordingOptions{}};
    cv::Mat blank = cv::Mat::zeros(480, 640, CV_8UC3);
    std::string heard;
    bool dictation_shown = false;
};

}  // namespace velquin::testing
