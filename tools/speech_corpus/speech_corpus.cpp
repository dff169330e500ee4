/*
 * Makes the sound material for a speech recogniser's tuning and test parts: spoken commands and
 * talk, noise, reverberation and level measures. Sound comes from command-line programs run
 * through the shell: speak() has a synthesiser write a file in the Maker's temporary folder,
 * load() has sox turn it into 16-bit mono at the Maker's rate, and with_noise() or reverberant()
 * works on those samples. A command that fails yields empty samples, not an exception, so
 * missing_tools() belongs before a Maker's first use. The two parts are kept apart in voices,
 * phrases, recordings and noise channels, and a change to either list must keep that.
 */
#include "speech_corpus.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velquin::corpus {

namespace {

// Asks the shell, whose exit status is 0 when it can resolve the name. The name goes in unquoted,
// so it must be a plain word like the literals in missing_tools().
bool has_command(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes for the shell; the corpus' texts hold none, but a user's might.
std::string quoted(const std::string& s) {
    // A quote inside the text closes the quoted string, adds an escaped quote and opens a new
    // string, since nothing can be escaped within single quotes: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Takes the bytes as 16-bit samples in the machine's own byte order. A file that cannot be opened
// reads as empty.
Samples read_raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Rounds down, so an odd last byte is dropped: 5 bytes give 2 samples, and the copy below
    // takes 4 bytes.
    Samples samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Root mean square in sample units, 0 for no samples. The squares are summed as double, because an
// integer sum would overflow within a few loud samples; 3 and -4 give the root of 12.5, about
// 3.54.
double rms(const std::int16_t* s, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

// Rounds to the nearest sample value and holds it in the 16-bit range. Without the clamp a sum of
// 40000 would wrap to -25536, a loud click, where it now becomes 32767.
std::int16_t clipped(double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

// The third value of a voice is a speed whose unit depends on the engine: words per minute for
// espeak-ng, a percentage of the normal pace for flite. speak() makes the conversion.
std::vector<Voice> command_voices(Part part) {
    if (part == Part::test)
        return {{"espeak-ng", "en-us+f3", 125, "espeak-ng en-us+f3 (female) 125 wpm"},
                {"espeak-ng", "en-us+f3", 185, "espeak-ng en-us+f3 (female) 185 wpm"},
                {"espeak-ng", "en-gb", 125, "espeak-ng en-gb (British male) 125 wpm"},
                {"espeak-ng", "en-gb", 185, "espeak-ng en-gb (British male) 185 wpm"},
                {"flite", "slt", 80, "flite slt (female) slow"},
                {"flite", "slt", 120, "flite slt (female) fast"},
                {"flite", "rms", 80, "flite rms (male) slow"},
                {"flite", "rms", 120, "flite rms (male) fast"}};
    // None of the test part's base voices: no espeak-ng voice or variant of it (its "en" is its
    // British voice), no flite speaker (kal16 is kal at 16 kHz).
    return {{"espeak-ng", "en-us-nyc+m7", 150, "espeak-ng en-us-nyc+m7 (male) 150 wpm"},
            {"espeak-ng", "en-us-nyc+m7", 170, "espeak-ng en-us-nyc+m7 (male) 170 wpm"},
            {"espeak-ng", "en-gb-x-rp+m3", 150, "espeak-ng en-gb-x-rp+m3 (British male) 150 wpm"},
            {"espeak-ng", "en-gb-scotland+f2", 165, "espeak-ng en-gb-scotland+f2 (female) 165 wpm"},
            {"espeak-ng", "en-029+f4", 150, "espeak-ng en-029+f4 (female) 150 wpm"},
            {"flite", "awb", 90, "flite awb (Scottish male) 90 %"},
            {"flite", "awb", 110, "flite awb (Scottish male) 110 %"},
            {"flite", "kal16", 100, "flite kal16 (male) 100 %"}};
}

// The test part's talk uses two of the voices that also say its commands, at speeds between those
// of the commands (160 between 125 and 185, 100 between 80 and 120).
std::vector<Voice> talk_voices(Part part) {
    if (part == Part::test)
        return {{"espeak-ng", "en-us+f3", 160, "espeak-ng en-us+f3 (female) 160 wpm"},
                {"flite", "rms", 100, "flite rms (male)"}};
    // Voices of their own, none of which says the commands (flite's kal is the one speaker left
    // beside the test part's), and none of the test part's base voices.
    return {{"espeak-ng", "en-gb-x-gbclan+f1", 140, "espeak-ng en-gb-x-gbclan+f1 (female) 140 wpm"},
            {"espeak-ng", "en-gb-x-gbcwmd+m2", 150, "espeak-ng en-gb-x-gbcwmd+m2 (male) 150 wpm"},
            {"espeak-ng", "en-gb-x-rp+f4", 175, "espeak-ng en-gb-x-rp+f4 (female) 175 wpm"},
            {"espeak-ng", "en-us-nyc+f5", 160, "espeak-ng en-us-nyc+f5 (female) 160 wpm"},
            {"espeak-ng", "en-029+m4", 155, "espeak-ng en-029+m4 (male) 155 wpm"},
            {"espeak-ng", "en-gb-scotland+m6", 145, "espeak-ng en-gb-scotland+m6 (male) 145 wpm"},
            {"espeak-ng", "en-us-nyc+m1", 140, "espeak-ng en-us-nyc+m1 (male) 140 wpm"},
            {"espeak-ng", "en-gb-x-gbclan+m5", 170, "espeak-ng en-gb-x-gbclan+m5 (male) 170 wpm"},
            {"espeak-ng", "en-029+f1", 165, "espeak-ng en-029+f1 (female) 165 wpm"},
            {"flite", "kal", 100, "flite kal (male, telephone quality)"}};
}

// Reduces a voice to the strings that identify its sound, whatever its speed; two voices are
// related when they have one of these strings in common. This is the measure by which the lists
// above keep the parts apart.
std::vector<std::string> base_voices(const Voice& voice) {
    if (voice.engine == "flite") {
        std::string speaker = voice.name.substr(0, voice.name.find('_'));
        // kal16 becomes kal, so the same speaker at two sample rates counts as one. The size test
        // keeps a name that is nothing but "16" from ending up empty.
        if (speaker.size() > 2 && speaker.compare(speaker.size() - 2, 2, "16") == 0) speaker.resize(speaker.size() - 2);
        return {"flite speaker " + speaker};
    }
    // espeak-ng names are a voice and an optional variant: en-us+f3 gives voice en-us and variant
    // f3. Without a plus sign, find() returns npos, substr() takes the whole name, and the variant
    // is "none", so two plain voices share that string.
    const std::size_t plus = voice.name.find('+');
    std::string name = voice.name.substr(0, plus);
    if (name == "en") name = "en-gb";
    return {voice.engine + " voice " + name,
            voice.engine + " variant " + (plus == std::string::npos ? "none" : voice.name.substr(plus + 1))};
}

// talk() speaks these in order and numbers the noise by position, so a phrase inserted in the
// middle changes the noise under each phrase after it. Append new ones at the end to keep earlier
// noisy samples comparable.
std::vector<std::string> talk_phrases(Part part) {
    if (part == Part::test)
        return {"okay",
                "yes please",
                "turn it off",
                "no thanks",
                "what time is it",
                "hang on a second",
                "that looks good",
                "where did I put my glasses",
                "can you hear me",
                "let me think",
                "sounds great",
                "I will be right back",
                "not now",
                "maybe later",
                "how are you doing",
                "put the kettle on",
                "it is raining again",
                "the meeting starts at ten",
                "hello there",
                "see you tomorrow",
                "I am hungry",
                "that is funny",
                "one moment please",
                "are you sure",
                "I think so",
                "open the door",
                "pass me the salt",
                "good morning",
                "thank you very much",
                "really",
                "oh no",
                "never mind",
                "come here",
                "wait for me",
                "the cat is asleep",
                "did you call",
                "I forgot my keys",
                "what a nice day",
                "keep going",
                "all right"};
    // Single words may occur in both parts, but no whole phrase of the test part stands here. A
    // phrase in both would be tested against bars that it had helped to set.
    return {"sure",
            "no way",
            "right",
            "I guess so",
            "good night",
            "what is for dinner",
            "that was close",
            "call me later",
            "the bus is late",
            "hold on",
            "I do not know",
            "nice to meet you",
            "let us go",
            "it is cold outside",
            "where are you",
            "this is great",
            "how much is it",
            "please sit down",
            "I like it",
            "me too",
            "excuse me",
            "who is there",
            "what happened",
            "take care",
            "the phone is ringing",
            "I am tired",
            "turn left here",
            "it is over there",
            "well done",
            "my head hurts",
            "can I have some water",
            "the shop is closed",
            "I will try",
            "what do you mean",
            "look at that",
            "almost there",
            "not bad",
            "fine thanks",
            "have a good day",
            "of course",
            "open the window",
            "close the curtains please",
            "next week maybe",
            "switch the light on",
            "run for the bus",
            "the dog ran away",
            "mind the gap",
            "speak up please",
            "who is calling",
            "put it down",
            "pick it up",
            "turn around",
            "sit down please",
            "come in",
            "no problem",
            "thanks a lot",
            "you are welcome",
            "I am sorry",
            "excuse me please",
            "bless you",
            "what is the matter",
            "how was your day",
            "it was fine",
            "see you soon",
            "bye for now",
            "talk to you later",
            "let me see",
            "just a minute",
            "hold on a moment",
            "give me a second",
            "wait a bit",
            "almost done",
            "it is working now",
            "it does not work",
            "try it again",
            "that is strange",
            "what was that",
            "did you hear that",
            "I cannot find it",
            "where is the remote",
            "the coffee is cold",
            "make some tea",
            "I am going out",
            "lunch is ready",
            "dinner is in the oven",
            "wash your hands",
            "feed the cat",
            "walk the dog",
            "the train is delayed",
            "my phone is dead",
            "charge the battery",
            "it is too dark in here",
            "keep it down",
            "my back hurts",
            "I need a break",
            "time for bed",
            "wake up",
            "good evening",
            "happy birthday",
            "congratulations",
            "well played",
            "nice one",
            "oh dear",
            "oops",
            "hmm",
            "uh huh",
            "yeah",
            "nope",
            "yes",
            "no",
            "maybe",
            "sure thing",
            "absolutely",
            "not really",
            "I suppose",
            "probably",
            "definitely not",
            "I hope so",
            "what a mess",
            "clean it up",
            "put it away",
            "leave it there",
            "bring it here",
            "take it back",
            "no help at all",
            // A word of a command in talk, where none of the above has one, so that talk near each
            // command sets its bars; but none for stopping dictation, whose bar is best loose.
            "press the button",
            "the prisoners tried to escape",
            "keep the volume low",
            "I heard a click",
            "you cannot undo the past",
            "print it on both sides",
            "he gave the command",
            "be prompt please",
            "glue and paste",
            "double the recipe",
            "I cut my finger",
            "a good selection of wines",
            "the glass is full",
            "the screen is cracked",
            "a mouse ran past",
            "in holiday mode",
            "follow the arrow",
            "turn the page",
            "there is no space left",
            "the dialog was funny",
            "save your energy",
            "file it under letters",
            "start again",
            "the menu looks good",
            "pay the tab",
            "make a copy for me",
            // More of the short replies and everyday sentences that any talk is full of, some with a
            // word of a command.
            "uh oh",
            "wow",
            "cool",
            "great",
            "fine",
            "indeed",
            "exactly",
            "of course not",
            "why not",
            "come on",
            "go on",
            "hurry up",
            "look out",
            "watch out",
            "calm down",
            "cheers",
            "sorry",
            "pardon",
            "what",
            "huh",
            "got it",
            "I see",
            "me neither",
            "good idea",
            "same here",
            "not yet",
            "too bad",
            "how come",
            "so what",
            "whatever",
            "hi",
            "hey you",
            "bye",
            "what is the weather like",
            "the kettle is boiling",
            "I am on my way",
            "could you pass the milk",
            "my feet are cold",
            "we ran out of sugar",
            "let us watch a film",
            "the baby is sleeping",
            "my train was cancelled",
            "put on your coat",
            "did you lock the door",
            "who wants pizza",
            "it smells nice",
            "I have a headache",
            "tell me a story",
            "where is my wallet",
            "the bin needs emptying",
            "it is half past four",
            "turn the heating up",
            "the car will not start",
            "press harder",
            "page two is missing",
            "a double espresso please",
            "right on time",
            "cut it out",
            "full moon tonight",
            "screen the call",
            "next please",
            "mode of transport",
            "help yourself",
            "open sesame",
            "close the door",
            "start from the top",
            "run along now",
            "save me a seat",
            "file a complaint",
            "a space in the car",
            "the arrow missed",
            "volume two of the book",
            "up and down",
            "down the road",
            "menu please",
            "the mouse is broken",
            "selection day",
            "a dialog box",
            // Short replies, which under noise fit short commands, and talk with a word of the
            // longer phrases.
            "yes thank you",
            "no thank you",
            "okay then",
            "yes of course",
            "alright then",
            "thanks",
            "please",
            "yes sir",
            "no worries",
            "sounds good",
            "that is fine",
            "okay thanks",
            "sure why not",
            "thank you",
            "please do",
            "go ahead",
            "not at all",
            "yes I did",
            "no I did not",
            "I would love to",
            "go to bed",
            "go to the shop",
            "next to the door",
            "show me the way",
            "this window is dirty",
            "text me later",
            "the selected few",
            "copy that",
            "help me please",
            "close enough",
            "switch to the other one",
            "cut it short",
            "the help desk"};
}

// Continuous speech of several sentences, against the short phrases above. The adjacent literals
// join into one string, so each piece but the last ends in a space to keep its last word apart
// from the next.
std::string paragraph(Part part) {
    if (part == Part::test)
        return "Yesterday we walked along the river until the sun went down. The water was calm, and a few "
               "boats were still out. My brother told a long story about his first job, and we laughed so "
               "much that people turned to look at us. Later we had soup in a small place near the bridge, "
               "and then we took the last train home.";
    return "The garden needs some work this weekend. The roses have grown over the fence, and the grass is "
           "far too long. I want to plant tomatoes near the wall where they get the most light. If the "
           "weather stays dry, my neighbour will lend me his ladder, and we can finally clean the gutters "
           "before the autumn storms arrive.";
}

// The set is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::set<std::string>& destructive_functions() {
    static const std::set<std::string> functions = {"cut", "close", "escape", "windows_run", "macros", "windows_key"};
    return functions;
}

// Human speech beside the synthetic voices. Only the paths are put together here; whether a file
// exists shows when load() returns empty samples for it. The .raw names matter, as load() tells
// headerless files by that extension.
std::vector<std::string> recordings(Part part) {
    const std::string d = POCKETSPHINX_TEST_DATA;
    if (part == Part::test)
        return {d + "/goforward.raw",
                d + "/librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
                d + "/librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
                d + "/librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
                d + "/librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
                d + "/librivox/sense_and_sensibility_01_austen_64kb-0930.wav"};
    return {d + "/numbers.raw",     d + "/something.raw",   d + "/cards/001.wav", d + "/cards/002.wav",
            d + "/cards/003.wav",   d + "/cards/004.wav",   d + "/cards/005.wav"};
}

// Returns the first tool the shell cannot find, or an empty string when the three are there.
// Others after the returned one may be missing as well.
std::string missing_tools() {
    for (const char* tool : {"sox", "espeak-ng", "flite"})
        if (!has_command(tool)) return tool;
    return "";
}

// The rate given here is the sample rate of whatever this Maker returns.
Maker::Maker(int rate) : rate(rate) {
    // mkdtemp() writes the unique name over the six X's, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/velquin-corpus-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder for the speech corpus");
    dir_ = pattern;
}

// Takes the intermediate sound files along with the folder. The error_code form is used because an
// exception leaving a destructor would end the program; a folder that cannot be removed is left
// behind.
Maker::~Maker() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// The one way from a sound source to samples: sox converts to the Maker's rate, mono, 16 bits.
// input_args goes into the command as it is, so callers quote their paths; effects follow the
// output file, as sox expects. -R makes sox's random parts the same on each run. The output file
// has a fixed name and is read back at once, so one Maker must not be used by two threads at a
// time, const methods included.
Samples Maker::sox_to_samples(const std::string& input_args, const std::string& effects) const {
    const std::string raw = dir_ + "/out.raw";
    const std::string command = "sox -R " + input_args + " -r " + std::to_string(rate) +
                                " -c 1 -b 16 -e signed-integer -t raw " + quoted(raw) + " " + effects +
                                " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    return read_raw(raw);
}

// Has the engine write a WAV file at its own sample rate, which load() then converts. Flite takes
// a stretch of duration, the inverse of speed: 80 becomes 1.25, a quarter longer, and 120 about
// 0.83. Each call overwrites the file of the one before.
Samples Maker::speak(const Voice& voice, const std::string& words) const {
    const std::string wav = dir_ + "/words.wav";
    std::string command;
    if (voice.engine == "flite")
        command = "flite -voice " + quoted(voice.name) + " --setf duration_stretch=" +
                  std::to_string(100.0 / voice.speed) + " -t " + quoted(words) + " -o " + quoted(wav);
    else
        command = "espeak-ng -v " + quoted(voice.name) + " -s " + std::to_string(voice.speed) + " -w " + quoted(wav) +
                  " " + quoted(words);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return {};
    return load(wav);
}

// A .raw file has no header to say what it holds, so sox is told: 16 kHz, signed 16 bits, mono.
// For other files sox reads the format from the header. Either way the result is at the Maker's
// rate.
Samples Maker::load(const std::string& path) const {
    bool headerless = std::filesystem::path(path).extension() == ".raw";
    return sox_to_samples(std::string(headerless ? "-t raw -r 16000 -e signed -b 16 -c 1 " : "") + quoted(path), "");
}

// Noise of the given length whose RMS is dbfs decibels relative to full scale. The same part,
// seed, length and level give the same noise again.
Samples Maker::pink_noise(double seconds, double dbfs, Part part, int seed) const {
    // sox's repeatable mode gives fixed noise, a different stream in each channel: a seed is a
    // channel, and the two parts never share one.
    const int channel = 1 + (part == Part::tuning ? 0 : 16) + seed % 16;
    // The null input (-n) is given 32 channels, synth fills each with a stream of its own, and
    // remix keeps one. Tuning takes channels 1 to 16 and test 17 to 32: seed 20 leaves 4 after the
    // modulo, so channel 5 or 21. Seeds 16 apart get the same stream.
    Samples noise = sox_to_samples("-c 32 -r " + std::to_string(rate) + " -n",
                                   "synth " + std::to_string(seconds) + " pinknoise remix " + std::to_string(channel));
    double level = rms(noise.data(), noise.size());
    // Empty or silent noise, as after a failed sox command, has no level to scale from, and the
    // division below would be by zero.
    if (level <= 0) return noise;
    // Brings the measured RMS to the wanted one: -20 dB is a tenth of full scale, 3276.7, so noise
    // measured at 655 is multiplied by about 5.
    double gain = 32767.0 * std::pow(10.0, dbfs / 20) / level;
    for (auto& s : noise) s = clipped(s * gain);
    return noise;
}

// Puts pad seconds of silence before and after the speech and lays noise over the whole, so the
// noise is already there when the voice begins. The result is longer than the input by twice the
// pad: 0.2 s at 16 kHz adds 3200 samples at each end.
Samples Maker::with_noise(const Samples& speech, double snr_db, double pad, Part part, int seed) const {
    const auto quiet = static_cast<std::size_t>(pad * rate);
    Samples out(quiet, 0);
    out.insert(out.end(), speech.begin(), speech.end());
    out.insert(out.end(), quiet, 0);
    // The level comes from the speech without its padding, which holds no voice: speech at -20 dB
    // with a ratio of 15 gets noise at -35 dB. The extra 0.1 s keeps rounding of the length from
    // leaving the last samples without noise.
    Samples noise = pink_noise(static_cast<double>(out.size()) / rate + 0.1, speech_level(speech) - snr_db, part, seed);
    // The second bound covers noise shorter than the speech; if sox made none, the padded speech
    // comes back unmixed. The sum is taken as double and then clipped, so loud peaks flatten and
    // do not wrap.
    for (std::size_t i = 0; i < out.size() && i < noise.size(); ++i) out[i] = clipped(double(out[i]) + noise[i]);
    return out;
}

// Speaks each phrase of the part and then the paragraph, and returns them in that order, named by
// their text. Clean samples have no padding; noisy ones have 0.2 s at each end. A clean text the
// engine failed to speak stays in the list with empty samples.
std::vector<std::pair<std::string, Samples>> Maker::talk(const Voice& voice, Part part, bool noisy) const {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& phrase : talk_phrases(part)) texts.emplace_back(phrase, phrase);
    texts.emplace_back("the paragraph", paragraph(part));
    std::vector<std::pair<std::string, Samples>> out;
    int seed = 0;
    for (const auto& [name, text] : texts) {
        Samples said = speak(voice, text);
        // Each text takes the next seed, so neighbours lie under different noise; the seventeenth
        // text is back on the channel of the first.
        out.emplace_back(name, noisy ? with_noise(said, 15, 0.2, part, seed++) : said);
    }
    return out;
}

Samples Maker::reverberant(const Samples& speech) const {
    // Not the out.raw that sox_to_samples() writes, since sox reads this file while it writes the
    // other.
    const std::string raw = dir_ + "/dry.raw";
    // The stream is a temporary, closed at the end of this statement, so the samples are on disk
    // before sox starts. Each sample is two bytes, hence the doubled size.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(speech.data()), static_cast<std::streamsize>(speech.size() * 2));
    return sox_to_samples("-t raw -r " + std::to_string(rate) + " -e signed -b 16 -c 1 " + quoted(raw),
                          "reverb 50 50 70 100 20");
}

namespace {

// The RMS of each 20 ms of `speech` (at 16 kHz; as long in samples at other rates), and the level
// (30 dB below the loudest) above which a frame is voice.
std::vector<double> frame_levels(const Samples& speech, double& voiced) {
    const std::size_t frame = 320;
    std::vector<double> levels;
    // Only whole frames count: 1000 samples give 3 frames, and the last 40 are left out. Fewer
    // than 320 samples give no frame at all.
    for (std::size_t at = 0; at + frame <= speech.size(); at += frame) levels.push_back(rms(&speech[at], frame));
    // 31.6 is 30 dB as a ratio of amplitudes, 10 to the power 30/20. A loudest frame of 3160 puts
    // the bar at 100. The bar follows the recording's own loudness, so quiet and loud speech are
    // cut alike.
    voiced = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end()) / 31.6;
    return levels;
}

}  // namespace

// The time in seconds at which the last voiced frame ends. The search runs backwards from the end,
// so pauses between words do not matter.
double voice_end(const Samples& speech, int rate) {
    double voiced = 0;
    const std::vector<double> levels = frame_levels(speech, voiced);
    // Frames equal to the bar are dropped too. In pure silence the bar and each level are 0, so
    // the count runs down to 0 and the voice ends at 0 s.
    std::size_t last = levels.size();
    while (last > 0 && levels[last - 1] <= voiced) --last;
    // The end of that frame in samples, divided by the rate: 50 frames at 16 kHz are 16000
    // samples, 1 s. The result is exact to one frame only.
    return static_cast<double>(last * 320) / rate;
}

// Decibels relative to 32767, the same full scale as in pink_noise(), which is what lets
// with_noise() subtract a ratio from it. -120 stands for no measurable voice: input shorter than a
// frame, or silence.
double speech_level(const Samples& speech) {
    // Over 20 ms frames within 30 dB of the loudest: the voice, not the pauses.
    double voiced = 0;
    const std::vector<double> levels = frame_levels(speech, voiced);
    if (levels.empty()) return -120;
    double sum = 0;
    int n = 0;
    for (double l : levels)
        if (l > voiced) sum += l * l, ++n;
    // Averages the energy of the voiced frames, not their decibels, so louder frames weigh more.
    // In silence no frame passes the bar; the divisor of 1 then gives level 0 where 0/0 would give
    // NaN, and the next line avoids the logarithm of 0.
    double level = std::sqrt(sum / std::max(n, 1));
    return level > 0 ? 20 * std::log10(level / 32767.0) : -120;
}

}  // namespace velquin::corpus
