// The tones of a run, found by the tone analyser on the sounded signal and
// published on the bench's trace bus, so that every sink hears each tone
// before the edge that ended it. Attached by whoever runs the firmware (the
// command, the harness's routine calls, a test): the engine has no analyser
// of its own.
#pragma once

#include "engine/bench.hpp"
#include "harness/firmware_profile.hpp"
#include "trace/tone_analyzer.hpp"

namespace bench::harness {

class ToneAnalysis {
 public:
  // Listens to `signal` with the profile's pass gap from the next event on.
  ToneAnalysis(engine::Bench& bench, SignalId signal, const FirmwareProfile& profile);
  // The profile's own sound signal; std::invalid_argument if the bench has none.
  ToneAnalysis(engine::Bench& bench, const FirmwareProfile& profile);
  ToneAnalysis(const ToneAnalysis&) = delete;
  ToneAnalysis& operator=(const ToneAnalysis&) = delete;
  ToneAnalysis(ToneAnalysis&&) = delete;
  ToneAnalysis& operator=(ToneAnalysis&&) = delete;
  ~ToneAnalysis();

  const ToneAnalyzer& analyzer() const { return analyzer_; }

 private:
  engine::TraceBus& bus_;
  ToneAnalyzer analyzer_;
};

}  // namespace bench::harness
