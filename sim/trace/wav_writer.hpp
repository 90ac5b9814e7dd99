#pragma once
// What one signal (the run's sound, PA6 for the melody player) sounds like through a speaker: 16-bit mono PCM at 44.1 kHz through
// libsndfile, rendered by PinAudioRenderer (the box-filtered pin level, DC
// removed, at half amplitude). The file covers the whole run from time 0, so
// its length is the run's device time.
//
// A RIFF WAV file counts its size in 32 bits, which 16-bit mono at 44.1 kHz
// outgrows after about 13.5 hours. A run that gets there is written as RF64
// (the 64-bit form of WAV, which libsndfile and common players read): the
// samples written so far are copied into an RF64 file once, at the moment the
// limit would be passed, and the rest follow there. Shorter runs give plain
// WAV files, byte for byte as before.

#include <sndfile.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "trace/pin_audio_renderer.hpp"
#include "trace/output_file.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

class WavWriter : public TraceSink {
 public:
  static constexpr std::uint32_t sample_rate_hz = PinAudioRenderer::sample_rate_hz;
  // The most frames a plain WAV file holds: its RIFF size, 36 header bytes
  // plus two bytes a frame, must fit in 32 bits.
  static constexpr std::uint64_t max_wav_frames = (0xFFFF'FFFFULL - 36) / 2;

  // Throws std::runtime_error naming the file if it cannot be created. With a
  // group, finish() hands the complete file to it instead of renaming it.
  // `wav_frame_limit` is where the file turns into RF64 (tests lower it).
  // Sounds `signal`; the other signals are ignored.
  WavWriter(std::filesystem::path target, SignalId signal, CommitGroup* group = nullptr,
            std::uint64_t wav_frame_limit = max_wav_frames);

  // A write failure is kept: it is thrown again by every later call.
  void on_signal(SignalId signal, Picoseconds at, std::uint32_t level) override;
  // Renders up to the end time (the last partial sample is dropped), closes
  // and commits the file.
  void finish(const RunEnd& end) override;

  // SF_FORMAT_WAV, or SF_FORMAT_RF64 once the sound has outgrown WAV.
  int container() const { return rf64_ ? SF_FORMAT_RF64 : SF_FORMAT_WAV; }

 private:
  struct Closer {
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
  };

  void check_not_failed() const;
  void write_block(std::span<const float> block);
  void switch_to_rf64();
  [[noreturn]] void fail(const std::string& what, SNDFILE* file);

  // Declared first so that it is destroyed last: the file is closed before
  // the temporary is removed.
  PendingOutput name_;
  std::filesystem::path target_;  // kept for messages once name_ has gone to the group
  CommitGroup* group_;
  SignalId signal_;
  std::unique_ptr<SNDFILE, Closer> file_;
  std::uint64_t wav_frame_limit_;
  std::uint64_t frames_written_ = 0;
  bool rf64_ = false;
  std::string failure_;  // the first failure, once there has been one
  PinAudioRenderer renderer_{[this](std::span<const float> block) { write_block(block); }};
};

}  // namespace bench
