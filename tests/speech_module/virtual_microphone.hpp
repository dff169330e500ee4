#pragma once
// A paced virtual microphone for the audio tests and the speech benchmark: an ALSA device of our
// own (virtual_microphone_plugin.cpp) made the default input through a private ALSA
// configuration, so PortAudio hears what the test plays at the pace of a real microphone.
#include <stdlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// Queues samples (16-bit mono at the device's rate) to be heard after those queued before.
void velquin_mic_play(const std::int16_t* samples, std::size_t count);
std::size_t velquin_mic_pending();
// Steady-clock seconds at which the last queued sample was heard; 0 until then.
double velquin_mic_last_end();
long velquin_mic_streams_started();
void velquin_mic_clear();
}

namespace velquin::testing {

using Samples = std::vector<std::int16_t>;

inline bool has_command(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// While it lives, the default input device is the virtual microphone at `rate` Hz.
class VirtualMicrophone {
public:
    explicit VirtualMicrophone(int rate) : rate(rate) {
        char pattern[] = "/tmp/velquin-mic-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder for the microphone");
        dir = pattern;
        // A file per rate: ALSA reloads its configuration when the file list changes.
        std::string conf = dir + "/asound-" + std::to_string(rate) + ".conf";
        std::ofstream(conf) << "pcm_type.velquin_mic { lib \"" << VELQUIN_VIRTUAL_MIC_LIBRARY << "\" }\n"
                            << "pcm.!default { type velquin_mic\n  rate " << rate << " }\n";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        velquin_mic_clear();
    }
    ~VirtualMicrophone() {
        velquin_mic_clear();
        unsetenv("ALSA_CONFIG_PATH");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    VirtualMicrophone(const VirtualMicrophone&) = delete;
    VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

    void play(const Samples& samples) const { velquin_mic_play(samples.data(), samples.size()); }
    void play_silence(double seconds) const { play(Samples(static_cast<std::size_t>(seconds * rate), 0)); }
    // Waits until everything queued has been heard.
    bool wait_until_heard(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (velquin_mic_pending() > 0) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // 16-bit mono samples at this microphone's rate, from a sound file that sox reads, or from
    // raw 16 kHz samples (a .raw file); empty when sox is missing or fails.
    Samples load(const std::string& sound_file) const {
        std::string raw = dir + "/sound.raw";
        bool headerless = std::filesystem::path(sound_file).extension() == ".raw";
        std::string command = "sox " + std::string(headerless ? "-t raw -r 16000 -e signed -b 16 -c 1 " : "") + "'" +
                              sound_file + "' -r " + std::to_string(rate) +
                              " -c 1 -b 16 -e signed-integer -t raw '" + raw + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        return read_raw(raw);
    }
    // `words` spoken by espeak-ng, at this microphone's rate; empty when it is missing or fails.
    Samples speak(const std::string& words, const std::string& voice = "en-us+f3", int speed = 140) const {
        std::string wav = dir + "/words.wav";
        std::string command = "espeak-ng -v " + voice + " -s " + std::to_string(speed) + " -w '" + wav + "' '" +
                              words + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) return {};
        return load(wav);
    }

    static std::string missing_tools() {
        if (!has_command("sox")) return "sox";
        if (!has_command("espeak-ng")) return "espeak-ng";
        return "";
    }

    const int rate;
    std::string dir;

    // 16-bit raw samples as sox writes them.
    static Samples read_raw(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        Samples samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }
};

}  // namespace velquin::testing
