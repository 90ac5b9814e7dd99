#include "harness/tone_analysis.hpp"

#include <stdexcept>

namespace bench::harness {
namespace {

SignalId profile_sound(const engine::Bench& bench, const FirmwareProfile& profile) {
  const auto signal = sound_signal(bench.signals(), profile, std::nullopt);
  if (!signal) throw std::invalid_argument("no signal to find tones in: no pin driven by a PWM generator");
  return *signal;
}

}  // namespace

ToneAnalysis::ToneAnalysis(engine::Bench& bench, SignalId signal, const FirmwareProfile& profile)
    : bus_(bench.trace()),
      analyzer_(signal, [&bus = bench.trace()](const ToneRecord& tone) { bus.on_tone(tone); }, profile.pass_gap_ps) {
  bus_.attach_analyser(analyzer_);
}

ToneAnalysis::ToneAnalysis(engine::Bench& bench, const FirmwareProfile& profile)
    : ToneAnalysis(bench, profile_sound(bench, profile), profile) {}

ToneAnalysis::~ToneAnalysis() { bus_.detach_analyser(analyzer_); }

}  // namespace bench::harness
