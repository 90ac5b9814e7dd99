#include "play/live_player.hpp"

#include "play/sound_server_error.hpp"

#include <limits>
#include <utility>

namespace bench::play {
namespace {


PulseStreamSettings stream_settings(const LivePlayerSettings& player) {
  PulseStreamSettings settings;
  settings.rate_hz = PinAudioRenderer::sample_rate_hz;
  settings.server = player.server;
  settings.interrupt_fd = player.interrupt_fd;
  settings.on_interrupt = player.on_interrupt;
  if (player.on_heard) {
    settings.on_played = [on_heard = player.on_heard](std::uint64_t frames) {
      // Whole seconds first, so that hours of sound do not overflow the product.
      const std::uint64_t rate = PinAudioRenderer::sample_rate_hz;
      on_heard(frames / rate * kPsPerSecond + frames % rate * kPsPerSecond / rate);
    };
  }
  return settings;
}

}  // namespace

LivePlayer::LivePlayer(LivePlayerSettings settings)
    : settings_(std::move(settings)),
      stream_(stream_settings(settings_)),
      renderer_([this](std::span<const float> block) { stream_.write(block); }) {}

template <typename Step>
void LivePlayer::unless_lost(Step step) {
  if (lost_) return;
  try {
    step();
  } catch (const SoundServerError& error) {
    lost_ = error.what();
  }
}

void LivePlayer::on_signal(SignalId signal, Picoseconds at, std::uint32_t level) {
  if (finished_ || signal != settings_.signal) return;
  unless_lost([&] { renderer_.set_level(at, level != 0); });
}

void LivePlayer::advance_to(Picoseconds now) {
  if (finished_) return;
  unless_lost([&] {
    renderer_.render_until(now);
    renderer_.flush();
  });
}

void LivePlayer::finish(const RunEnd& end) {
  if (finished_) return;
  finished_ = true;
  // Whatever happens to the sound, everything the run made counts as heard,
  // so that nothing held back for the listener is lost from the outputs.
  const auto report_all = [this] {
    if (settings_.on_heard) settings_.on_heard(std::numeric_limits<Picoseconds>::max());
  };
  try {
    unless_lost([&] {
      renderer_.render_until(end.at);
      renderer_.flush();
      stream_.drain();
    });
  } catch (...) {
    report_all();
    throw;
  }
  report_all();
}

void HeardToneQueue::push(const ToneRecord& tone) {
  held_.push_back(tone);
  heard_until(heard_);
}

void HeardToneQueue::heard_until(Picoseconds at) {
  heard_ = std::max(heard_, at);
  std::size_t handed = 0;
  while (handed < held_.size() && held_[handed].end <= heard_) hand_on_(held_[handed++]);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(handed));
}

}  // namespace bench::play
