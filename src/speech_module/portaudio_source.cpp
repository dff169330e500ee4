#include "speech_module/portaudio_source.hpp"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <iostream>

#include "core/errors.hpp"

namespace velquin {

namespace {

void check(PaError error, const char* what) {
    if (error != paNoError)
        throw RuntimeError(std::string("[Speech Module] ") + what + ": " + Pa_GetErrorText(error));
}

PaDeviceIndex default_input() {
    PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice || !Pa_GetDeviceInfo(device))
        throw RuntimeError("[Speech Module] no audio input device found");
    return device;
}

}  // namespace

struct PortAudioCallback {
    static int on_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags status, void* self) {
        static_cast<PortAudioSource*>(self)->_deliver(input, frames, status);
        return paContinue;
    }
};

namespace {

// ALSA and JACK report every device they probe (a missing card, no JACK server) on the user's
// terminal while the audio library starts; none of it is ours to tell, and a missing microphone
// is told in the program's own words.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

void quiet_audio_libraries() {
    snd_lib_error_set_handler(&quiet_alsa);
    // A JACK server started for us would outlive the program.
    setenv("JACK_NO_START_SERVER", "1", 0);
    // libjack comes with the audio library only on some systems: looked up, not linked.
    using Handler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<Handler>(dlsym(RTLD_DEFAULT, name))) set(&quiet_jack);
}

}  // namespace

PortAudioSource::PortAudioSource() {
    quiet_audio_libraries();
    check(Pa_Initialize(), "unable to start the audio library");
}

PortAudioSource::~PortAudioSource() {
    stop_and_close();
    Pa_Terminate();
}

int PortAudioSource::default_sample_rate() {
    return static_cast<int>(Pa_GetDeviceInfo(default_input())->defaultSampleRate);
}

void PortAudioSource::open_and_start(int samplerate, int frames_per_buffer, BlockCallback callback) {
    stop_and_close();
    PaStreamParameters input{};
    input.device = default_input();
    input.channelCount = 1;
    input.sampleFormat = paInt16;
    input.suggestedLatency = Pa_GetDeviceInfo(input.device)->defaultHighInputLatency;
    _callback = std::move(callback);
    PaStream* stream = nullptr;
    check(Pa_OpenStream(&stream, &input, nullptr, samplerate, static_cast<unsigned long>(frames_per_buffer),
                        paNoFlag,
                        &PortAudioCallback::on_block, this),
          "unable to open the microphone");
    _stream = stream;
    check(Pa_StartStream(stream), "unable to start the microphone");
}

void PortAudioSource::stop_and_close() {
    if (!_stream) return;
    auto* stream = static_cast<PaStream*>(_stream);
    _stream = nullptr;
    if (Pa_IsStreamStopped(stream) == 0) Pa_StopStream(stream);
    Pa_CloseStream(stream);
}

std::string PortAudioSource::status_text(unsigned long flags) {
    static const std::pair<unsigned long, const char*> names[] = {
        {paInputUnderflow, "input underflow"},   {paInputOverflow, "input overflow"},
        {paOutputUnderflow, "output underflow"}, {paOutputOverflow, "output overflow"},
        {paPrimingOutput, "priming output"},
    };
    std::string text;
    for (const auto& [flag, name] : names) {
        if (!(flags & flag)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

void PortAudioSource::_deliver(const void* input, unsigned long frames, unsigned long status) {
    // Nothing may leave this function: it runs on the audio library's own thread.
    try {
        AudioBlock block(frames * sizeof(std::int16_t));
        if (input) std::memcpy(block.data(), input, block.size());
        _callback(std::move(block), status_text(status));
    } catch (const std::exception& e) {
        std::cerr << "[Speech Module] audio block lost: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "[Speech Module] audio block lost" << std::endl;
    }
}

}  // namespace velquin
