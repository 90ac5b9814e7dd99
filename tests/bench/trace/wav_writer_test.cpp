#include "trace/wav_writer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "trace/box_filter.hpp"
#include "trace_test_support.hpp"

namespace bench::test {
namespace {

constexpr Picoseconds clip_ps = 100 * ps_per_ms;

struct SoundFile {
  SF_INFO info{};
  std::vector<float> samples;
};

SoundFile read_sound(const std::filesystem::path& path) {
  SoundFile sound;
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &sound.info), sf_close);
  if (!file) {
    throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  }
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  const sf_count_t read = sf_readf_float(file.get(), sound.samples.data(), sound.info.frames);
  sound.samples.resize(static_cast<std::size_t>(read * sound.info.channels));
  return sound;
}

// Edges of a PWM note from time 0 up to (not including) `length_ps`.
void play_note(TraceSink& sink, std::uint32_t note_hz, Picoseconds length_ps) {
  Burst burst = note_burst(0, note_hz, length_ps);
  burst.periods = static_cast<std::uint32_t>((length_ps + burst.period_ps - 1) / burst.period_ps);
  play(sink, burst);
}

std::filesystem::path write_note(const std::filesystem::path& target, std::uint32_t note_hz) {
  WavWriter writer(target, test::kPa6);
  play_note(writer, note_hz, clip_ps);
  writer.finish(RunEnd{0, clip_ps, "time-limit", "test"});
  return target;
}

// Pitch from the upward zero crossings, located between samples by linear
// interpolation; nullopt with fewer than two crossings.
std::optional<double> crossing_frequency_hz(const std::vector<float>& samples, double rate_hz) {
  std::optional<double> first;
  double last = 0.0;
  std::size_t crossings = 0;
  for (std::size_t n = 1; n < samples.size(); ++n) {
    const double a = samples[n - 1];
    const double b = samples[n];
    if (a < 0.0 && b >= 0.0) {
      const double at = static_cast<double>(n - 1) + a / (a - b);
      if (!first) {
        first = at;
      }
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) {
    return std::nullopt;
  }
  return static_cast<double>(crossings - 1) * rate_hz / (last - *first);
}

bool near_hz(std::optional<double> measured_hz, double expected_hz, double tolerance_hz) {
  return measured_hz && std::abs(*measured_hz - expected_hz) <= tolerance_hz;
}

template <typename T>
double mean_of_second_half(const std::vector<T>& samples) {
  const auto half = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  return std::accumulate(half, samples.end(), 0.0) / static_cast<double>(samples.end() - half);
}

TEST(WavWriterTest, HundredMillisecondsOfC5ReadBackAsC5) {
  ScratchDir dir;
  const SoundFile sound = read_sound(write_note(dir / "c5.wav", 523));
  EXPECT_EQ(sound.info.samplerate, 44'100);
  EXPECT_EQ(sound.info.channels, 1);
  EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(sound.info.frames, 4'410);
  ASSERT_EQ(sound.samples.size(), 4'410u);

  const double pin_hz = 1e12 / (19'119.0 * ps_per_tick);
  const std::optional<double> measured_hz = crossing_frequency_hz(sound.samples, 44'100.0);
  EXPECT_TRUE(near_hz(measured_hz, pin_hz, 3.0)) << (measured_hz ? *measured_hz : 0.0);
  EXPECT_NEAR(mean_of_second_half(sound.samples), 0.0, 0.01);
  const auto [low, high] = std::minmax_element(sound.samples.begin(), sound.samples.end());
  EXPECT_GT(*high, 0.3f);
  EXPECT_LE(*high, 0.5f);
  EXPECT_LT(*low, 0.0f);
}

TEST(WavWriterTest, FrequencyCheckTellsNeighbouringNotesApart) {
  ScratchDir dir;
  const SoundFile d5 = read_sound(write_note(dir / "d5.wav", 587));
  const std::optional<double> measured_hz = crossing_frequency_hz(d5.samples, 44'100.0);
  EXPECT_FALSE(near_hz(measured_hz, 523.04, 3.0));
  EXPECT_TRUE(near_hz(measured_hz, 1e12 / (17'034.0 * ps_per_tick), 3.0));
  EXPECT_FALSE(crossing_frequency_hz(std::vector<float>(100, 0.25f), 44'100.0).has_value());
}

TEST(WavWriterTest, MeanCheckSeesTheDcThatTheFilterRemoves) {
  // The same pulse train straight out of the box filter still carries its
  // 10 % duty as DC, so the check that passes on the file must fail here.
  BoxFilter box(WavWriter::sample_rate_hz);
  std::vector<double> x;
  struct Collect : TraceSink {
    BoxFilter& box;
    std::vector<double>& x;
    Collect(BoxFilter& b, std::vector<double>& out) : box(b), x(out) {}
    void on_signal(SignalId /*signal*/, Picoseconds at, std::uint32_t level) override {
      while (const auto value = box.take(at)) {
        x.push_back(*value);
      }
      box.set_level(at, level != 0);
    }
  } collect(box, x);
  play_note(collect, 523, clip_ps);
  while (const auto value = box.take(clip_ps)) {
    x.push_back(*value);
  }
  ASSERT_EQ(x.size(), 4'410u);
  EXPECT_GT(std::abs(mean_of_second_half(x)), 0.05);
  EXPECT_NEAR(mean_of_second_half(x), 0.1, 0.005);
}

TEST(WavWriterTest, SilenceBeforeTheFirstEdgeIsRendered) {
  ScratchDir dir;
  const std::filesystem::path target = dir / "silent.wav";
  {
    WavWriter writer(target, test::kPa6);
    writer.finish(RunEnd{0, 10 * ps_per_ms, "halted", "no sound"});
  }
  const SoundFile sound = read_sound(target);
  EXPECT_EQ(sound.info.frames, 441);
  EXPECT_TRUE(std::all_of(sound.samples.begin(), sound.samples.end(), [](float v) { return v == 0.0f; }));
}

TEST(WavWriterTest, LongerThanOneBlockKeepsEverySample) {
  ScratchDir dir;
  const std::filesystem::path target = dir / "long.wav";
  {
    WavWriter writer(target, test::kPa6);
    writer.on_signal(test::kPa6, ps_per_s, true);
    writer.on_signal(test::kPa6, ps_per_s + ps_per_ms, false);
    writer.finish(RunEnd{0, 2 * ps_per_s, "time-limit", "test"});
  }
  const SoundFile sound = read_sound(target);
  ASSERT_EQ(sound.info.frames, 88'200);
  // The pulse lands where its time says, not shifted by the block writes.
  const auto loudest = std::max_element(sound.samples.begin(), sound.samples.end()) - sound.samples.begin();
  EXPECT_GE(loudest, 44'100);
  EXPECT_LE(loudest, 44'100 + 45);
}

TEST(WavWriterTest, SameRunGivesTheSameBytes) {
  ScratchDir dir;
  EXPECT_EQ(read_bytes(write_note(dir / "first.wav", 523)), read_bytes(write_note(dir / "second.wav", 523)));
}

TEST(WavWriterTest, UnfinishedFileLeavesNothing) {
  ScratchDir dir;
  {
    WavWriter writer(dir / "cut.wav", test::kPa6);
    play_note(writer, 523, clip_ps);
  }
  EXPECT_EQ(dir.entries(), 0u);
}

TEST(WavWriterTest, MissingFolderThrowsNamingIt) {
  ScratchDir dir;
  const std::filesystem::path target = dir / "absent" / "out.wav";
  try {
    WavWriter writer(target, test::kPa6);
    FAIL() << "created " << target;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
  }
}

// The RIFF size of a file of max_wav_frames frames fits in 32 bits; one more
// frame would not. Past that, a WAV header can only lie.
static_assert(36 + 2 * WavWriter::max_wav_frames <= 0xFFFF'FFFFULL);
static_assert(36 + 2 * (WavWriter::max_wav_frames + 1) > 0xFFFF'FFFFULL);

std::vector<short> read_pcm(const std::filesystem::path& path, SF_INFO& info) {
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) {
    throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  }
  std::vector<short> samples(static_cast<std::size_t>(info.frames));
  samples.resize(static_cast<std::size_t>(sf_readf_short(file.get(), samples.data(), info.frames)));
  return samples;
}

struct LimitCase {
  std::string name;
  std::uint64_t wav_frame_limit;
  int container;
};
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class WavPastItsSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// The switch to RF64 is tested with the limit lowered, on one second of C5
// (44 100 frames, eleven blocks), instead of 13.5 hours of sound.
TEST_P(WavPastItsSizeLimit, TurnsIntoRf64WithEverySampleKept) {
  const LimitCase& c = GetParam();
  ScratchDir dir;
  const auto write_second = [](const std::filesystem::path& target, std::uint64_t limit, CommitGroup* group) {
    WavWriter writer(target, test::kPa6, group, limit);
    // Whole periods only, so that nothing is rendered past the second.
    Burst burst = note_burst(0, 523, ps_per_s);
    burst.periods = static_cast<std::uint32_t>(ps_per_s / burst.period_ps);
    play(writer, burst);
    writer.finish(RunEnd{0, ps_per_s, "time-limit", "test"});
    return writer.container();
  };
  EXPECT_EQ(write_second(dir / "reference.wav", WavWriter::max_wav_frames, nullptr), SF_FORMAT_WAV);
  CommitGroup group;
  EXPECT_EQ(write_second(dir / "limited.wav", c.wav_frame_limit, &group), c.container);
  EXPECT_FALSE(std::filesystem::exists(dir / "limited.wav")) << "committed with its group only";
  group.commit();

  SF_INFO reference_info{};
  SF_INFO limited_info{};
  const std::vector<short> reference = read_pcm(dir / "reference.wav", reference_info);
  const std::vector<short> limited = read_pcm(dir / "limited.wav", limited_info);
  EXPECT_EQ(limited_info.format, c.container | SF_FORMAT_PCM_16);
  EXPECT_EQ(limited_info.samplerate, 44'100);
  EXPECT_EQ(limited_info.frames, 44'100);
  ASSERT_EQ(reference.size(), 44'100u);
  EXPECT_EQ(limited, reference) << "the samples differ";
  if (c.container == SF_FORMAT_WAV) {
    EXPECT_EQ(read_bytes(dir / "limited.wav"), read_bytes(dir / "reference.wav"));
  }
  EXPECT_EQ(dir.entries(), 2u) << "no temporary is left";
}

INSTANTIATE_TEST_SUITE_P(Limits, WavPastItsSizeLimit,
                         ::testing::Values(LimitCase{"above_the_length", 44'101, SF_FORMAT_WAV},
                                           LimitCase{"at_the_length", 44'100, SF_FORMAT_WAV},
                                           LimitCase{"one_frame_short", 44'099, SF_FORMAT_RF64},
                                           LimitCase{"in_the_middle", 10'000, SF_FORMAT_RF64},
                                           LimitCase{"before_the_first_block", 0, SF_FORMAT_RF64}),
                         [](const ::testing::TestParamInfo<LimitCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace bench::test
