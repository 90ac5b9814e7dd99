#include "trace/pin_audio_renderer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "trace/wav_writer.hpp"
#include "trace_test_support.hpp"

namespace bench::test {
namespace {

// A renderer that keeps everything it is handed, and how it was handed over.
struct Rendered {
  std::vector<float> samples;
  std::vector<std::size_t> block_sizes;
  PinAudioRenderer renderer{[this](std::span<const float> block) {
    samples.insert(samples.end(), block.begin(), block.end());
    block_sizes.push_back(block.size());
  }};
};

// Two notes and a silence: steady stretches, edges inside samples, and a
// stretch longer than a block.
std::vector<Burst> two_notes() {
  return {note_burst(3 * ps_per_ms, 523, 120 * ps_per_ms), note_burst(260 * ps_per_ms, 988, 90 * ps_per_ms)};
}

constexpr Picoseconds end_ps = 500 * ps_per_ms;

void render_all(Rendered& out, Picoseconds render_every_ps) {
  Picoseconds next_render = render_every_ps;
  for (const Burst& burst : two_notes()) {
    for (std::uint32_t i = 0; i < burst.periods; ++i) {
      const Picoseconds rise = burst.start + burst.period_ps * i;
      for (; render_every_ps != 0 && next_render <= rise; next_render += render_every_ps) {
        out.renderer.render_until(next_render);
      }
      out.renderer.set_level(rise, true);
      out.renderer.set_level(rise + burst.high_ps, false);
    }
  }
  out.renderer.render_until(end_ps);
  out.renderer.flush();
}

TEST(PinAudioRendererTest, RenderingInStepsGivesTheSameSamplesAsInOneGo) {
  // The live player renders up to the end of every slice of the run as well
  // as at the edges; that must not change a single sample.
  Rendered once;
  render_all(once, 0);
  ASSERT_EQ(once.samples.size(), 22'050u);
  for (const Picoseconds step : {Picoseconds{7 * ps_per_ms}, Picoseconds{22'675'737}, Picoseconds{100 * ps_per_ms}}) {
    Rendered stepped;
    render_all(stepped, step);
    ASSERT_EQ(stepped.samples.size(), once.samples.size()) << step;
    EXPECT_EQ(stepped.samples, once.samples) << "rendered every " << step << " ps";
  }
}

TEST(PinAudioRendererTest, HandsOverFullBlocksThenTheRestOnFlush) {
  Rendered out;
  render_all(out, 0);
  ASSERT_EQ(out.block_sizes.size(), 6u);  // 22050 = 5 * 4096 + 1570
  for (std::size_t i = 0; i + 1 < out.block_sizes.size(); ++i) EXPECT_EQ(out.block_sizes[i], 4096u);
  EXPECT_EQ(out.block_sizes.back(), 1570u);
  out.renderer.flush();
  EXPECT_EQ(out.block_sizes.size(), 6u) << "an empty block is not handed over";
}

TEST(PinAudioRendererTest, WavFileHoldsTheRenderedSamples) {
  ScratchDir dir;
  const std::filesystem::path target = dir / "two_notes.wav";
  {
    WavWriter writer(target, test::kPa6);
    for (const Burst& burst : two_notes()) play(writer, burst);
    writer.finish(RunEnd{0, end_ps, "time-limit", "test"});
  }
  Rendered direct;
  render_all(direct, 0);

  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(target.c_str(), SFM_READ, &info), sf_close);
  ASSERT_TRUE(file);
  ASSERT_EQ(static_cast<std::size_t>(info.frames), direct.samples.size());
  std::vector<float> stored(direct.samples.size());
  ASSERT_EQ(sf_readf_float(file.get(), stored.data(), info.frames), info.frames);
  float worst = 0.0f;
  for (std::size_t n = 0; n < stored.size(); ++n) worst = std::max(worst, std::abs(stored[n] - direct.samples[n]));
  EXPECT_LE(worst, 1.0f / 32768.0f) << "the file is the renderer's output quantised to 16 bits";
  EXPECT_GT(*std::max_element(stored.begin(), stored.end()), 0.3f);
}

}  // namespace
}  // namespace bench::test
