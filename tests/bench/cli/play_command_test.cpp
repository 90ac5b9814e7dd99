// --play against a real sound server: a private PulseAudio daemon with a null
// sink, started and ended by these tests, whose monitor is recorded with
// parec while the command plays into it. Also the command without a server,
// and the progress line on a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/command_run.hpp"
#include "trace/note_names.hpp"

namespace bench::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr double rate_hz = 44'100.0;
const std::string kImage = FIRMWARE_ELF;

// Whatever the command has written to its terminal so far, without waiting.
void drain_terminal(int master, std::string& terminal) {
  std::array<char, 4096> buffer{};
  while (true) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n <= 0) return;
    terminal.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// The daemon: no configuration file, only the protocol on a socket of its own
// and one null sink that takes the stream's format unchanged (mono float at
// 44.1 kHz), so that its monitor hands back exactly the samples played.
class PulseDaemon {
 public:
  explicit PulseDaemon(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all);
    daemon_ = std::make_unique<ChildProcess>(
        Spawn{{"pulseaudio", "-n", "-F", "/dev/null", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr",
               "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket().string(),
               "--load=module-null-sink sink_name=bench format=float32le rate=44100 channels=1"},
              environment(),
              "/dev/null",
              (folder_ / "daemon.log").string()});
    // Ready once a client gets an answer; bounded, so a daemon that cannot start fails the test.
    for (int attempt = 0; attempt < 100; ++attempt) {
      ChildProcess probe(Spawn{{"pactl", "info"}, environment()});
      if (probe.wait(milliseconds(2000)) == 0) return;
      if (!daemon_->running()) break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    throw std::runtime_error("the PulseAudio daemon did not start: " + slurp(folder_ / "daemon.log"));
  }
  ~PulseDaemon() {
    if (!daemon_->running()) return;
    daemon_->signal(SIGTERM);
    daemon_->wait(milliseconds(5000));
  }
  // Ends the daemon as a crash would, at once.
  void kill() {
    daemon_->signal(SIGKILL);
    daemon_->wait(milliseconds(5000));
  }

  fs::path socket() const { return folder_ / "runtime" / "native"; }
  std::string server() const { return "unix:" + socket().string(); }
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"PULSE_SERVER", server()},
            {"HOME", (folder_ / "home").string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"PULSE_RUNTIME_PATH", std::nullopt}};
  }

 private:
  fs::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
};

// parec on the sink's monitor. Its low latency also keeps the null sink
// rendering in small blocks, so that a new stream starts at once.
class MonitorRecording {
 public:
  MonitorRecording(const PulseDaemon& daemon, fs::path file)
      : file_(std::move(file)),
        parec_(Spawn{{"parec", "--device=bench.monitor", "--format=float32le", "--rate=44100", "--channels=1", "--raw",
                      "--latency-msec=20"},
                     daemon.environment(),
                     file_.string()}) {
    // Recording has begun once samples arrive.
    for (int attempt = 0; attempt < 250 && samples_so_far() < 4'410; ++attempt) {
      std::this_thread::sleep_for(milliseconds(20));
    }
    if (samples_so_far() < 4'410) throw std::runtime_error("parec recorded nothing");
  }
  std::size_t samples_so_far() const {
    std::error_code ignored;
    const auto bytes = fs::file_size(file_, ignored);
    return ignored ? 0 : static_cast<std::size_t>(bytes / sizeof(float));
  }
  // Stops the recorder (by its process id) and reads what it recorded.
  std::vector<float> stop() {
    std::this_thread::sleep_for(milliseconds(200));  // the monitor's own latency
    parec_.signal(SIGINT);
    parec_.wait(milliseconds(5000));
    const std::string bytes = slurp(file_);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

 private:
  fs::path file_;
  ChildProcess parec_;
};

std::vector<float> read_wav(const fs::path& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(sf_open(path.c_str(), SFM_READ, &info), sf_close);
  if (!file) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  std::vector<float> samples(static_cast<std::size_t>(info.frames));
  sf_readf_float(file.get(), samples.data(), info.frames);
  return samples;
}

constexpr float kSound = 0.01f;  // louder than this is sound

std::size_t first_sound(const std::vector<float>& x) {
  const auto at = std::find_if(x.begin(), x.end(), [](float v) { return std::abs(v) > kSound; });
  return static_cast<std::size_t>(at - x.begin());
}
std::size_t last_sound(const std::vector<float>& x) {
  const auto at = std::find_if(x.rbegin(), x.rend(), [](float v) { return std::abs(v) > kSound; });
  return x.size() - static_cast<std::size_t>(at - x.rbegin());
}

// The tones in a recording, from its upward crossings (with hysteresis,
// located between samples): a run of crossings whose intervals agree within
// 3 % is a tone. Notes of the scale lie at least 5.9 % apart.
struct HeardTone {
  double start_s;
  double frequency_hz;
};
std::vector<HeardTone> tones_in(const std::vector<float>& x) {
  std::vector<double> crossings;
  bool armed = false;
  for (std::size_t n = 1; n < x.size(); ++n) {
    if (x[n] < -0.05f) armed = true;
    if (armed && x[n - 1] < 0.0f && x[n] >= 0.0f) {
      crossings.push_back(static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]));
      armed = false;
    }
  }
  std::vector<HeardTone> tones;
  std::size_t begin = 0;
  const auto close = [&](std::size_t end) {
    if (end - begin >= 20) {
      tones.push_back({crossings[begin] / rate_hz,
                       static_cast<double>(end - begin - 1) * rate_hz / (crossings[end - 1] - crossings[begin])});
    }
  };
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    const double interval = crossings[i] - crossings[i - 1];
    const double first = i - begin >= 2 ? crossings[begin + 1] - crossings[begin] : interval;
    if (std::abs(interval - first) > 0.03 * first) {
      close(i);
      begin = i;
    }
  }
  if (!crossings.empty()) close(crossings.size());
  return tones;
}

class PlayCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { daemon_ = new PulseDaemon(scratch("play_daemon")); }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static PulseDaemon* daemon_;
};
PulseDaemon* PlayCommand::daemon_ = nullptr;

TEST_F(PlayCommand, TwoPassesSoundAsTheTuneInDeviceTime) {
  const fs::path folder = scratch("play_two_passes");
  MonitorRecording recording(*daemon_, folder / "monitor.raw");
  ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--passes", "2", "--out", folder.string()},
                          daemon_->environment(),
                          (folder / "stdout").string(),
                          (folder / "stderr").string()});
  const std::optional<int> status = play.wait(milliseconds(60'000));
  ASSERT_TRUE(status) << "still playing after a minute";
  const std::vector<float> heard = recording.stop();
  EXPECT_EQ(*status, 0) << slurp(folder / "stderr");
  EXPECT_EQ(slurp(folder / "stderr"), "");
  const std::string table = slurp(folder / "stdout");
  // Two passes from reset: the delays (3 cycles a count) and the code's cycles
  // by the core's timing model.
  EXPECT_NE(table.find("-- 14 tones, 2 passes; run ended at 10.800186 s (passes)"), std::string::npos) << table;

  // What was heard is the WAV, sample for sample, with no gap anywhere.
  const std::vector<float> wav = read_wav(folder / "melody.wav");
  ASSERT_GT(wav.size(), 10 * 44'100U);
  const std::size_t wav_start = first_sound(wav);
  const std::size_t heard_start = first_sound(heard);
  ASSERT_LT(heard_start, heard.size()) << "nothing was heard";
  ASSERT_GE(heard.size() - heard_start, wav.size() - wav_start) << "the recording ends before the sound does";
  float worst = 0.0f;
  for (std::size_t n = wav_start; n < wav.size(); ++n) {
    worst = std::max(worst, std::abs(heard[heard_start + (n - wav_start)] - wav[n]));
  }
  EXPECT_LE(worst, 1.5f / 32768.0f) << "the sound differs from the WAV's";

  // The notes, by pitch, in order.
  const std::vector<HeardTone> tones = tones_in(heard);
  std::vector<std::string> names;
  for (const HeardTone& tone : tones) {
    const NearestNote note = nearest_note(tone.frequency_hz);
    names.push_back(note.name);
    EXPECT_LT(std::abs(note.cents), 5.0) << note.name << " at " << tone.start_s << " s";
  }
  const std::vector<std::string> scale = {"C5", "D5", "E5", "F5", "G5", "A5", "B5"};
  std::vector<std::string> two_passes = scale;
  two_passes.insert(two_passes.end(), scale.begin(), scale.end());
  EXPECT_EQ(names, two_passes);
  ASSERT_EQ(tones.size(), 14U);
  EXPECT_NEAR(tones[7].start_s - tones[0].start_s, 3.9, 0.002) << "one pass, heard";

  // Paced by the server's clock: as long on the wall as on the device.
  const double device_s = 10.800186;
  EXPECT_NEAR(play.seconds_run() / device_s, 1.0, 0.04) << play.seconds_run() << " s of wall time";
}

TEST_F(PlayCommand, CtrlCStopsTheSoundAtOnceAndCompletesTheOutputs) {
  const fs::path folder = scratch("play_interrupted");
  MonitorRecording recording(*daemon_, folder / "monitor.raw");
  const std::size_t before = recording.samples_so_far();
  ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--out", folder.string()},
                          daemon_->environment(),
                          (folder / "stdout").string(),
                          (folder / "stderr").string()});
  // Without a limit it plays on; Ctrl-C comes half a second into the first note.
  const std::size_t at_first_note = before + static_cast<std::size_t>(3.5 * rate_hz);
  for (int wait = 0; wait < 1'000 && recording.samples_so_far() < at_first_note && play.running(); ++wait) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  play.signal(SIGINT);
  const std::optional<int> status = play.wait(milliseconds(5'000));
  ASSERT_TRUE(status) << "Ctrl-C did not end the run";
  const std::vector<float> heard = recording.stop();
  EXPECT_EQ(*status, 130);
  const std::string err = slurp(folder / "stderr");
  EXPECT_EQ(count_lines(err), 1U) << err;
  EXPECT_NE(err.find("interrupted by Ctrl-C at "), std::string::npos) << err;

  // The outputs are complete up to where the run stopped.
  const std::string json = slurp(folder / "melody.json");
  EXPECT_NE(json.find("\"detail\":\"interrupted by Ctrl-C at "), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 3), "}}\n");
  EXPECT_NE(slurp(folder / "stdout").find("-- 0 warnings --"), std::string::npos);
  for (const char* name : {"melody.json", "melody.vcd", "melody.wav"}) {
    EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".partial"))) << name;
  }
  // What the server still held was dropped: the WAV, which covers all that
  // was emulated, goes on beyond the last sound heard (the emulation runs a
  // buffer's length ahead), and what was heard is the WAV up to there.
  const std::vector<float> wav = read_wav(folder / "melody.wav");
  const std::size_t wav_start = first_sound(wav);
  const std::size_t heard_start = first_sound(heard);
  ASSERT_LT(wav_start, wav.size());
  ASSERT_LT(heard_start, heard.size());
  const double wav_sound_s = static_cast<double>(last_sound(wav) - wav_start) / rate_hz;
  const double heard_sound_s = static_cast<double>(last_sound(heard) - heard_start) / rate_hz;
  EXPECT_GT(heard_sound_s, 0.2);
  EXPECT_GT(wav_sound_s - heard_sound_s, 0.05) << "the buffered sound was played out instead of dropped";
  const std::size_t heard_length = last_sound(heard) - heard_start;
  float worst = 0.0f;
  for (std::size_t n = 0; n + 1'000 < heard_length; ++n) {
    worst = std::max(worst, std::abs(heard[heard_start + n] - wav[wav_start + n]));
  }
  EXPECT_LE(worst, 1.5f / 32768.0f);
}

// The sound server killed in the middle of the tune: one line, exit 1, and
// outputs complete up to where the sound went away, as after Ctrl-C.
TEST(PlayCommandLosingTheServer, KeepsTheOutputsOfTheRunUpToThere) {
  const fs::path folder = scratch("play_server_lost");
  PulseDaemon doomed(folder / "doomed_server");
  MonitorRecording recording(doomed, folder / "monitor.raw");  // keeps the sink taking sound at once
  ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--seconds", "20", "--out", folder.string()},
                          doomed.environment(),
                          (folder / "stdout").string(),
                          (folder / "stderr").string()});
  // A second after the stream opened (its temporaries then exist): the sound plays.
  const auto playing = [&] {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".partial") return true;
    }
    return false;
  };
  for (int wait = 0; wait < 1'000 && !playing() && play.running(); ++wait) std::this_thread::sleep_for(milliseconds(10));
  std::this_thread::sleep_for(milliseconds(1'000));
  ASSERT_TRUE(play.running()) << slurp(folder / "stderr");
  doomed.kill();
  const std::optional<int> status = play.wait(milliseconds(10'000));
  ASSERT_TRUE(status) << "still running after its sound server died";
  EXPECT_EQ(*status, 1);
  const std::string err = slurp(folder / "stderr");
  EXPECT_EQ(count_lines(err), 1U) << err;
  EXPECT_EQ(err.rfind("tm4c-sim: error: cannot play: ", 0), 0U) << err;
  EXPECT_NE(err.find("; the outputs cover the run up to there"), std::string::npos) << err;

  const std::string json = slurp(folder / "melody.json");
  ASSERT_GE(json.size(), 3U) << "no trace was kept";
  EXPECT_NE(json.find("\"reason\":\"sound-server-lost\""), std::string::npos) << json.substr(0, 300);
  EXPECT_EQ(json.substr(json.size() - 3), "}}\n") << "the trace is whole";
  EXPECT_GT(read_wav(folder / "melody.wav").size(), 44'100U / 2) << "the sound of the run up to there";
  for (const char* name : {"melody.json", "melody.vcd", "melody.wav", "melody.html"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_NE(entry.path().extension(), ".partial") << entry.path();
  }
}

TEST_F(PlayCommand, OnATerminalAProgressLineIsDrawnAndWipedAndTheOutputsDoNotChange) {
  const fs::path on_terminal = scratch("play_progress_terminal");
  const fs::path in_pipe = scratch("play_progress_pipe");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string terminal;
  {
    // Paced by the server, 2.5 s of device time last 2.5 s: past the second before the line shows.
    // A terminal that can erase, whatever the test's own environment says.
    auto environment = daemon_->environment();
    environment["TERM"] = "xterm";
    environment["NO_COLOR"] = std::nullopt;
    ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--seconds", "2.5", "--out", on_terminal.string()},
                            environment,
                            (on_terminal / "stdout").string(),
                            "",
                            slave});
    close(slave);
    const auto drain = [&] { drain_terminal(master, terminal); };
    const std::optional<int> status = play.wait(milliseconds(30'000), drain);
    drain();
    ASSERT_EQ(status, 0) << terminal;
  }
  close(master);
  EXPECT_GE(std::count(terminal.begin(), terminal.end(), '\r'), 3) << terminal;
  EXPECT_NE(terminal.find("\rtm4c-sim: "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find(" of 2.5 s device time, 0 passes, "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("x real time, "), std::string::npos) << terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - 4), "\r\x1b[K") << "the line is wiped at the end";
  // Nothing but the line and its wiping reached the terminal.
  for (std::size_t at = terminal.find('\r'); at != std::string::npos; at = terminal.find('\r', at + 1)) {
    const std::string piece = terminal.substr(at + 1, 10);
    EXPECT_TRUE(piece.rfind("tm4c-sim: ", 0) == 0 || piece.rfind("\x1b[K", 0) == 0) << piece;
  }
  EXPECT_EQ(terminal.find('\r'), 0U);

  ChildProcess piped(Spawn{{SIM_COMMAND, kImage, "--play", "--seconds", "2.5", "--out", in_pipe.string()},
                           daemon_->environment(),
                           (in_pipe / "stdout").string(),
                           (in_pipe / "stderr").string()});
  ASSERT_EQ(piped.wait(milliseconds(30'000)), 0);
  EXPECT_EQ(slurp(in_pipe / "stderr"), "") << "no progress line in a pipe";
  for (const char* name : {"melody.wav", "melody.vcd", "melody.json"}) {
    EXPECT_EQ(slurp(on_terminal / name), slurp(in_pipe / name)) << name;
  }
}

// TERM=dumb cannot erase, and NO_COLOR asks for no escape sequences: the line
// is then redrawn with carriage returns and spaces alone, and still wiped.
TEST_F(PlayCommand, OnADumbTerminalOrWithNoColorTheProgressLineHasNoEscapeSequence) {
  const std::map<std::string, std::optional<std::string>> settings[] = {{{"TERM", "dumb"}, {"NO_COLOR", std::nullopt}},
                                                                        {{"TERM", "xterm"}, {"NO_COLOR", "1"}}};
  for (const auto& setting : settings) {
    const fs::path folder = scratch("play_progress_plain");
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    auto environment = daemon_->environment();
    environment.insert(setting.begin(), setting.end());
    std::string terminal;
    {
      ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--seconds", "1.8", "--out", folder.string()},
                              environment,
                              (folder / "stdout").string(),
                              "",
                              slave});
      close(slave);
      const auto drain = [&] { drain_terminal(master, terminal); };
      const std::optional<int> status = play.wait(milliseconds(30'000), drain);
      drain();
      ASSERT_EQ(status, 0) << terminal;
    }
    close(master);
    const std::string term = *setting.at("TERM");
    EXPECT_NE(terminal.find("\rtm4c-sim: "), std::string::npos) << term << ": " << terminal;
    EXPECT_EQ(terminal.find('\x1b'), std::string::npos) << term << ": " << terminal;
    // Wiped: the last line's place is blanked by spaces between two carriage returns.
    const std::size_t wipe = terminal.rfind('\r', terminal.size() - 2);
    ASSERT_NE(wipe, std::string::npos) << terminal;
    EXPECT_EQ(terminal.back(), '\r') << term;
    EXPECT_EQ(terminal.find_first_not_of(' ', wipe + 1), terminal.size() - 1) << term << ": " << terminal;
  }
}

struct NoServer {
  const char* name;
  std::string server;  // PULSE_SERVER, or empty for none set
  std::string named;   // what the error line names
};
void PrintTo(const NoServer& c, std::ostream* os) { *os << c.name; }

class PlayWithoutServer : public ::testing::TestWithParam<NoServer> {};

TEST_P(PlayWithoutServer, FailsAtOnceWithOneLineAndLeavesNoFile) {
  const NoServer& c = GetParam();
  const fs::path folder = scratch(std::string("play_no_server_") + c.name);
  const fs::path home = scratch(std::string("play_no_server_home_") + c.name);  // empty: no socket, no cookie
  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", home.string()}, {"XDG_RUNTIME_DIR", home.string()}, {"PULSE_RUNTIME_PATH", std::nullopt}};
  env["PULSE_SERVER"] = c.server.empty() ? std::nullopt : std::optional<std::string>(c.server);
  ChildProcess play(Spawn{{SIM_COMMAND, kImage, "--play", "--out", folder.string()},
                          env,
                          (folder / "stdout").string(),
                          (folder / "stderr").string()});
  const std::optional<int> status = play.wait(milliseconds(10'000));
  ASSERT_TRUE(status) << "hangs without a server";
  EXPECT_EQ(*status, 1);
  std::string named = c.named;
  for (std::size_t at; (at = named.find("{home}")) != std::string::npos;) named.replace(at, 6, home.string());
  const std::string err = slurp(folder / "stderr");
  EXPECT_EQ(count_lines(err), 1U) << err;
  EXPECT_EQ(err.rfind("tm4c-sim: error: cannot play: cannot connect to " + named, 0), 0U) << err;
  EXPECT_EQ(slurp(folder / "stdout"), "");
  EXPECT_EQ(output_files(folder), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PlayWithoutServer,
    ::testing::Values(
        NoServer{"no_socket", "unix:/nonexistent/pulse/native", "unix:/nonexistent/pulse/native (from PULSE_SERVER): "},
        NoServer{"default_places", "",
                 "the default sound server (unix:{home}/pulse/native, then the system-wide "
                 "one; set PULSE_SERVER to choose another): "},
        NoServer{"refused_port", "tcp:127.0.0.1:1", "tcp:127.0.0.1:1 (from PULSE_SERVER): Connection refused"},
        // Whatever the variable holds reaches the terminal escaped, on the one line.
        NoServer{"control_characters", "unix:/nonexistent/\x1b[2J\nhidden\x9b",
                 "unix:/nonexistent/\\x1b[2J\\x0ahidden\\x9b (from PULSE_SERVER): "}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace bench::test
