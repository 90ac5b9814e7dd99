#include "firmware_run.hpp"

namespace bench::firmware {

::testing::AssertionResult played_tones(const RecordedRun& run, std::size_t count, std::vector<ToneCalls>& tones) {
  if (run.result.reason != StopReason::returned) {
    return ::testing::AssertionFailure() << "the routine did not return: " << stop_reason_word(run.result.reason)
                                         << " (" << run.result.detail << ")";
  }
  ToneParse parse = parse_tones(run.record.rom_calls);
  if (!parse.ok()) return ::testing::AssertionFailure() << parse.error;
  if (parse.tones.size() != count) {
    return ::testing::AssertionFailure() << "expected " << count << " tone(s), the routine played "
                                         << parse.tones.size();
  }
  tones = std::move(parse.tones);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult played_one_tone(const RecordedRun& run, ToneCalls& tone) {
  std::vector<ToneCalls> tones;
  ::testing::AssertionResult played = played_tones(run, 1, tones);
  if (played) tone = tones.front();
  return played;
}

}  // namespace bench::firmware
