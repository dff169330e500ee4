#pragma once
// The microphone through PortAudio: one 16-bit mono input stream on the default input device.
#include <string>

#include "speech_module/ask_lirra.hpp"

namespace velquin {

class PortAudioSource : public AudioSource {
public:
    // RuntimeError when the audio library cannot start.
    PortAudioSource();
    ~PortAudioSource() override;
    PortAudioSource(const PortAudioSource&) = delete;
    PortAudioSource& operator=(const PortAudioSource&) = delete;

    // RuntimeError "[Speech Module] no audio input device found" without a microphone.
    int default_sample_rate() override;
    void open_and_start(int samplerate, int frames_per_buffer, BlockCallback callback) override;
    void stop_and_close() override;

    // Text of a stream's status flags, e.g. "input overflow"; empty when none is set.
    static std::string status_text(unsigned long flags);

private:
    friend struct PortAudioCallback;
    // On the audio library's thread: copies one block and hands it on.
    void _deliver(const void* input, unsigned long frames, unsigned long status);

    void* _stream = nullptr;
    BlockCallback _callback;
};

}  // namespace velquin
