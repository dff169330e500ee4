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

class RealSpeechRoad {
public:
    RealSpeechRoad() = default;
    RealSpeechRoad(const RealSpeechRoad&) = delete;
    RealSpeechRoad& operator=(const RealSpeechRoad&) = delete;
    ~RealSpeechRoad() {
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
        data->copy_shipped("gestures.json");
        data->copy_shipped("mode_controller.json");
        std::filesystem::create_directories(data->path + "/ml_models/speech");
        std::filesystem::create_directory_symlink(model_folder, data->path + "/ml_models/speech/pocketsphinx-en-us");
        mic = std::make_unique<VirtualMicrophone>(rate);
        Ask_LIRRA::use_backends(nullptr);  // a fresh assistant, over this microphone's rate
        platform::PacedInput::set_fail_safe(false);
        return true;
    }

    // The gestures file's speech section: one gesture per binding.
    void gestures(const Bindings& bindings) const {
        Value file = Value::parse(data->read("gestures.json"));
        file["speech"] = Value::object();
        for (const auto& [event, b] : bindings) file["speech"][b.gesture] = Value{{b.phrase, true}};
        data->write("gestures.json", file.dump(4));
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
    bool settle() {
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

    bool dictating() const {
        for (const auto& p : pushes)
            if (p == R"(transcribe_element {"transcribing":true})") return true;
        return false;
    }
    // Dictation switched on as by "start dictation", then its writer detached again, so that
    // "stop dictation" is heard as a command and has something to switch off.
    void prepare_stop_dictation() {
        registry->get_handler_func("Transcriber", "start_transcribe")({});
        Ask_LIRRA::instance().disconnect_from_writer();
    }

    // What the bound function does, called once on its own.
    Effects reference_effects(const std::pair<std::string, std::string>& handler) {
        clear_effects();
        registry->get_handler_func(handler.first, handler.second)({});
        Effects e = effects();
        if (handler.first == "Transcriber" && handler.second == "start_transcribe")
            Ask_LIRRA::instance().disconnect_from_writer();
        if (handler.first == "Transcriber" && handler.second == "stop_transcribe") prepare_stop_dictation();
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
                          });
    }

    platform::ScopedPlatform<platform::RecordingPlatform> recording{platform::RecordingOptions{}};
    cv::Mat blank = cv::Mat::zeros(480, 640, CV_8UC3);
    std::string heard;
};

}  // namespace velquin::testing
