#pragma once
// Plays one signal (the run's sound) through the sound server while the firmware runs, in device
// time: the samples are rendered exactly as for the WAV (one
// PinAudioRenderer), and the stream's blocking writes hold the emulation
// back whenever it is a buffer's length ahead of the speaker, so memory stays
// flat however long it plays. It reports how far the listener has heard, so
// that what belongs to a moment can be printed when that moment sounds.

#include <functional>
#include <optional>
#include <string>

#include "play/pulse_stream.hpp"
#include "trace/pin_audio_renderer.hpp"
#include "trace/trace_sink.hpp"

namespace bench::play {

struct LivePlayerSettings {
  std::optional<std::string> server;  // none: libpulse's default
  int interrupt_fd = -1;              // see PulseStreamSettings
  std::function<bool()> on_interrupt;
  std::function<void(Picoseconds heard_until)> on_heard;
  SignalId signal = 0;  // the signal played
};

class LivePlayer : public TraceSink {
 public:
  // Connects to the server; throws SoundServerError.
  explicit LivePlayer(LivePlayerSettings settings);
  LivePlayer(const LivePlayer&) = delete;
  LivePlayer& operator=(const LivePlayer&) = delete;
  LivePlayer(LivePlayer&&) = delete;
  LivePlayer& operator=(LivePlayer&&) = delete;
  ~LivePlayer() override = default;

  void on_signal(SignalId signal, Picoseconds at, std::uint32_t level) override;
  // Sends everything up to the device time `now`; between edges (a pause)
  // this is what keeps the sound, and the wait for it, going.
  void advance_to(Picoseconds now);
  // Plays out the rest and waits for it, unless stopped; then reports the
  // whole run as heard.
  void finish(const RunEnd& end) override;

  // Stopped by an interrupt: the sound has ended, later samples are dropped.
  bool stopped() const { return stream_.stopped(); }
  // The sound server went away (killed, restarted) while playing: why. The
  // sound has ended, later samples are dropped; the run itself, and the
  // outputs it writes, are not the player's to end.
  const std::optional<std::string>& lost() const { return lost_; }

 private:
  // Runs a step of the stream, turning the server's loss into lost_.
  template <typename Step>
  void unless_lost(Step step);

  LivePlayerSettings settings_;
  PulseStream stream_;
  PinAudioRenderer renderer_;
  bool finished_ = false;
  std::optional<std::string> lost_;
};

// Holds tones until the listener has heard them end, then hands them on.
class HeardToneQueue {
 public:
  explicit HeardToneQueue(std::function<void(const ToneRecord&)> hand_on) : hand_on_(std::move(hand_on)) {}
  void push(const ToneRecord& tone);
  void heard_until(Picoseconds at);

 private:
  std::function<void(const ToneRecord&)> hand_on_;
  std::vector<ToneRecord> held_;  // a buffer's worth at most, in order
  Picoseconds heard_ = 0;
};

}  // namespace bench::play
