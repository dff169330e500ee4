#pragma once
// Speech made on this machine for the tuning tool, the tests and the benchmark: command phrases
// and everyday talk from espeak-ng's and flite's voices, pink noise and a room reverb from sox,
// and Debian's recorded speech. The corpus has two disjoint parts (voices, speeds, talk, noise
// and recordings): the tuning tool reads only its own, the tests only theirs.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velquin::corpus {

using Samples = std::vector<std::int16_t>;

enum class Part { tuning, test };

struct Voice {
    std::string engine;  // "espeak-ng" or "flite"
    std::string name;    // the engine's voice
    int speed = 100;     // espeak-ng: words per minute; flite: percent of its own pace
    std::string label;   // e.g. "espeak-ng en-gb 185 wpm"
};

// The voices that say the commands (female, male and British among them, both engines).
std::vector<Voice> command_voices(Part part);
// Voices for talk, from both engines.
std::vector<Voice> talk_voices(Part part);
// What a voice is made of, whatever its speed: for espeak-ng its voice and its variant ("none"
// without one), for flite its speaker.
std::vector<std::string> base_voices(const Voice& voice);
// Short everyday phrases that are no command.
std::vector<std::string> talk_phrases(Part part);
// A paragraph of ordinary prose.
std::string paragraph(Part part);
// The keyboard handler's functions whose keys destroy text or close, open or end something.
const std::set<std::string>& destructive_functions();
// Recorded human speech (paths of pocketsphinx-testdata files).
std::vector<std::string> recordings(Part part);

// The tools this needs that are missing (sox, espeak-ng, flite), "" when all are there.
std::string missing_tools();

// Makes sound as 16-bit mono samples at `rate`; empty samples when a tool fails.
class Maker {
public:
    explicit Maker(int rate);
    ~Maker();
    Maker(const Maker&) = delete;
    Maker& operator=(const Maker&) = delete;

    Samples speak(const Voice& voice, const std::string& words) const;
    // A sound file that sox reads, or raw 16 kHz samples (.raw).
    Samples load(const std::string& path) const;
    // Pink noise with the given RMS level; `seed` picks one of many fixed, repeatable stretches,
    // and the two parts never share one.
    Samples pink_noise(double seconds, double dbfs, Part part, int seed) const;
    // `speech` with `pad` seconds of quiet around it, under pink noise `snr_db` below the
    // speech's level.
    Samples with_noise(const Samples& speech, double snr_db, double pad, Part part, int seed) const;
    // `speech` in a room (sox's reverb).
    Samples reverberant(const Samples& speech) const;
    // The part's talk phrases and then its paragraph in `voice`, each with its text ("the
    // paragraph" for the paragraph); `noisy`: each under its own pink noise 15 dB below it.
    std::vector<std::pair<std::string, Samples>> talk(const Voice& voice, Part part, bool noisy) const;

    const int rate;

private:
    Samples sox_to_samples(const std::string& input_args, const std::string& effects) const;
    std::string dir_;
};

// The level of the voiced part of `speech`, in dBFS.
double speech_level(const Samples& speech);
// Seconds from the start of `speech` to the end of its voice: its last 20 ms within 30 dB of the
// loudest, as speech_level counts the voice.
double voice_end(const Samples& speech, int rate);

}  // namespace velquin::corpus
