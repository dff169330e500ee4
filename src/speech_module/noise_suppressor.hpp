#pragma once
// Takes steady background noise (a fan, traffic, a hum) out of one utterance before its command
// is scored: under such noise talk fitted the commands almost as well as the commands did, and
// the bars that kept talk out let few commands through. A Wiener filter (decision-directed, as
// speech enhancement usually has it) over the utterance's short-time spectrum; the noise is the
// mean spectrum of its quietest frames, which the pause before and after a command provides.
// Stretches of exact digital silence are no noise estimate and are left out of it.
#include <cstdint>
#include <vector>

namespace velquin {

// The samples with the noise suppressed, as many as given; sound too short to hold a pause
// (under 0.13 s at 16 kHz) or without any sound comes back unchanged.
std::vector<std::int16_t> suppress_noise(const std::vector<std::int16_t>& samples);

}  // namespace velquin
