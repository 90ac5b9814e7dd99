// A real GDB (gdb-multiarch, batch mode) against `tm4c-sim --gdb 0` on the
// product image and the fixture images: one table of debugger scripts, each
// with what GDB must print and what the bench must end with.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "debug/tcp_socket.hpp"
#include "engine/bench.hpp"
#include "gdb_batch.hpp"
#include "loader/elf_image.hpp"

namespace bench::debug::testing {
namespace {

// The product's clock after bring-up, its PWM clock divisor and its notes.
constexpr std::uint32_t kClockHz = 40'000'000;
constexpr std::uint32_t kPwmDivisor = 4;
constexpr std::uint32_t kNotesHz[] = {523, 587, 659, 698, 784, 880, 988};

struct Session {
  std::string gdb;    // GDB's console
  std::string bench;  // the bench's stdout and stderr
  std::optional<int> bench_exit;
  std::filesystem::path out;  // the bench's output folder
};

struct DebugScript {
  const char* name;
  std::string image;                      // path of the ELF
  std::vector<std::string> bench_args;    // besides the image, --gdb 0 and --out
  std::string script;                     // GDB commands, one a line
  std::vector<std::string> gdb_prints;    // in GDB's console, in this order
  std::vector<std::string> bench_prints;  // in the bench's output, in this order
  int bench_exit;
  std::vector<std::string> interrupt_after = {};  // Ctrl-C after each of these lines
  std::function<void(const Session&)> check = {};
};

std::string product() { return FIRMWARE_ELF; }
std::string fixture(const char* name) { return std::string(FIXTURE_DIR) + "/fixture_" + name + ".elf"; }

// `nexti` until the instruction at pc satisfies the condition, at most 80 times.
std::string step_until(const std::string& condition) {
  return "set $steps = 0\nwhile $steps < 80 && !(" + condition + ")\n  nexti\n  set $steps = $steps + 1\nend\n";
}
// `blx r3` with r3 in the ROM: how the firmware's ROM wrappers call.
const std::string kBlxIntoRom = "*(unsigned short*)$pc == 0x4798 && $r3 >= 0x01000000 && $r3 < 0x01010000";

std::string any_single_equal(const std::string& value) {
  std::string condition;
  for (int i = 0; i < 32; ++i) condition += (i ? " || $s" : "$s") + std::to_string(i) + " == " + value;
  return condition;
}

struct DeviceTime {
  std::uint64_t ps;
  std::uint64_t cycle;
};
std::vector<DeviceTime> device_times(const std::string& text) {
  std::vector<DeviceTime> times;
  const std::regex line(R"(device time [0-9.]+ s \((\d+) ps\), cycle (\d+))");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), line); m != std::sregex_iterator(); ++m) {
    times.push_back({std::stoull((*m)[1]), std::stoull((*m)[2])});
  }
  return times;
}

nlohmann::json read_trace(const Session& session, const std::string& stem) {
  std::ifstream in(session.out / (stem + ".json"));
  EXPECT_TRUE(in) << "no JSON trace in " << session.out;
  return nlohmann::json::parse(in, nullptr, false);
}

// The cycles from the first entry of playSound to the second on a run
// without a debugger: what breakpoints there must leave exactly as it is.
std::uint64_t cycles_between_play_sounds_plain() {
  engine::Bench bench(board::load_image(FIRMWARE_ELF));
  const std::uint32_t address = bench.image().find_symbol("playSound")->value;
  std::vector<std::uint64_t> entries;
  bench.watch(address, [&]() -> std::optional<engine::WatchStop> {
    entries.push_back(bench.cycles());
    if (entries.size() == 2) return engine::WatchStop{"second", "second entry"};
    return std::nullopt;
  });
  bench.start_from_reset();
  bench.run({});
  return entries.size() == 2 ? entries[1] - entries[0] : 0;
}

std::vector<DebugScript> scripts() {
  std::vector<DebugScript> all;

  {
    DebugScript s{"notes_at_play_sound", product(), {}, "break playSound\ncontinue\np $r0\np $r1\nbt\n", {}, {}, 0};
    s.gdb_prints = {"Breakpoint 1, playSound (frequency=523, duration=300)",
                    "$1 = 523",
                    "$2 = 300",
                    "#0  playSound (frequency=523, duration=300)",
                    "in noteC",
                    "in Melody ()",
                    "in main ()"};
    for (std::size_t i = 1; i < std::size(kNotesHz); ++i) {
      s.script += "continue\np $r0\np $r1\n";
      s.gdb_prints.push_back("$" + std::to_string(2 * i + 1) + " = " + std::to_string(kNotesHz[i]));
      s.gdb_prints.push_back("$" + std::to_string(2 * i + 2) + " = " + (i + 1 == std::size(kNotesHz) ? "600" : "300"));
    }
    s.script += "kill\n";
    s.gdb_prints.push_back("[Inferior 1 (Remote target) killed]");
    s.bench_prints = {"debugger attached", "killed by the debugger at playSound", "JSON trace written to"};
    all.push_back(s);
  }
  {
    char period[64];
    std::snprintf(period, sizeof period, "PWMGenPeriodSet(0x40029000, 128, %u)",
                  kClockHz / kPwmDivisor / kNotesHz[0] - 1);
    all.push_back({"finish_then_pwm_period",
                   product(),
                   {},
                   "break playSound\ncontinue\nfinish\nmonitor rom 8\nkill\n",
                   {"Breakpoint 1, playSound (frequency=523, duration=300)", "Melody () at", period, "SysCtlDelay(",
                    "PWMGenDisable(0x40029000, 128)"},
                   {"killed by the debugger"},
                   0});
  }
  all.push_back({"watch_a_stack_slot",
                 product(),
                 {},
                 "break playSound\ncontinue\nset $slot = (unsigned int *)($sp - 4)\nwatch *$slot\ncontinue\n"
                 "info symbol *$slot\nkill\n",
                 {"Hardware watchpoint 2: *$slot", "Hardware watchpoint 2: *$slot",
                  "Old value = ", "New value = ", "in playSound (frequency=523, duration=300)", "Melody + "},
                 {"killed by the debugger"},
                 0});
  all.push_back({"stepi_across_a_rom_call",
                 product(),
                 {},
                 "break playSound\ncontinue\n" + step_until(kBlxIntoRom) +
                     "x/i $pc\nset $call = $pc\nmonitor time\nstepi\np $pc - $call\ninfo symbol $pc\nmonitor rom 1\n"
                     "monitor time\nkill\n",
                 {"blx\tr3", "device time", "$1 = 2", "playSound + ", "PWMGenPeriodSet(", "device time"},
                 {"killed by the debugger"},
                 0,
                 {},
                 [](const Session& session) {
                   // The model's work was done within the one step: the call's cycle lies
                   // between the device times before and after it.
                   const auto times = device_times(session.gdb);
                   ASSERT_EQ(times.size(), 2U) << session.gdb;
                   std::smatch m;
                   ASSERT_TRUE(std::regex_search(session.gdb, m, std::regex(R"(cycle +(\d+) .*PWMGenPeriodSet)")));
                   EXPECT_GE(std::stoull(m[1]), times[0].cycle);
                   EXPECT_LE(std::stoull(m[1]), times[1].cycle);
                   EXPECT_GT(times[1].cycle, times[0].cycle);
                 }});
  all.push_back({"info_float_after_the_fp_computation",
                 product(),
                 {},
                 "break playSound\ncontinue\n" + step_until(any_single_equal(std::to_string(kClockHz / 1000))) +
                     "info float\nkill\n",
                 {"fpscr", "(raw 0x471c4000)"},
                 {"killed by the debugger"},
                 0,
                 {},
                 [](const Session& session) {
                   // numOfCyc = 40 MHz / 1000 in one of s0..s31 (0x471C4000 is 40000.0f).
                   EXPECT_TRUE(std::regex_search(session.gdb, std::regex(R"(\ns\d+ +40000 +\(raw 0x471c4000\))")))
                       << session.gdb;
                 }});
  all.push_back({"interrupt_a_free_running_target",
                 product(),
                 {"--seconds", "100000"},
                 "echo resuming\\n\ncontinue\nbt\nmonitor rom 1\nmonitor time\n"
                 "p $pc == ($lr & ~1)\necho resuming\\n\ncontinue\nmonitor time\nkill\n",
                 {"interrupted inside SysCtlDelay", "Program received signal SIGINT, Interrupt.", "main ()",
                  "SysCtlDelay(", "device time", "$1 = true", "Program received signal SIGINT", "device time",
                  "[Inferior 1 (Remote target) killed]"},
                 {"killed by the debugger"},
                 0,
                 {"resuming", "resuming"},
                 [](const Session& session) {
                   // Stopped at the delay's return, device time where the delay was cut.
                   const std::regex call(R"(cycle +(\d+) +[0-9.]+ s +SysCtlDelay\((0x[0-9A-F]+|\d+)\))");
                   std::smatch m;
                   ASSERT_TRUE(std::regex_search(session.gdb, m, call)) << session.gdb;
                   const std::uint64_t called_at = std::stoull(m[1]);
                   const std::uint64_t count = std::stoull(m[2], nullptr, 0);
                   const auto times = device_times(session.gdb);
                   ASSERT_EQ(times.size(), 2U);
                   EXPECT_GT(times[0].cycle, called_at);
                   EXPECT_LT(times[0].cycle, called_at + 3 * count);
                   EXPECT_GT(times[1].cycle, times[0].cycle);
                 }});
  all.push_back({"fp_instruction_before_the_fpu_is_granted",
                 fixture("fpu_before_access"),
                 {"--seconds", "1"},
                 "continue\nbt\np/x *(unsigned int *)0xE000ED28\ncontinue\nkill\n",
                 {"tm4c-sim: halted in FaultISR",
                  "floating-point instruction at _c_int00_noinit_noargs while CPACR "
                  "denies access to CP10 and CP11",
                  "Program received signal SIGSEGV", "FaultISR ()", "#0  FaultISR ()", "<signal handler called>",
                  "$1 = 0x80000", "Program received signal SIGSEGV"},
                 {"halted in FaultISR"},
                 3});
  all.push_back({"monitor_time_across_one_tone",
                 product(),
                 {},
                 "break playSound\ncontinue\nmonitor time\ncontinue\nmonitor time\ndelete\ndetach\n",
                 {"frequency=523", "device time", "frequency=587", "device time"},
                 {"the run goes on without the debugger"},
                 0,
                 {},
                 [](const Session& session) {
                   const auto times = device_times(session.gdb);
                   ASSERT_EQ(times.size(), 2U) << session.gdb;
                   // Exactly as without a debugger, and exactly the first tone's length.
                   EXPECT_EQ(times[1].cycle - times[0].cycle, cycles_between_play_sounds_plain());
                   const nlohmann::json trace = read_trace(session, "melody");
                   std::optional<std::uint64_t> tone_length;
                   for (const auto& event : trace["events"]) {
                     if (event["type"] == "tone" && event["index"] == 1) {
                       tone_length = event["end_ps"].get<std::uint64_t>() - event["start_ps"].get<std::uint64_t>();
                     }
                   }
                   ASSERT_TRUE(tone_length);
                   EXPECT_EQ(times[1].ps - times[0].ps, *tone_length);
                   EXPECT_EQ(trace["end"]["reason"], "passes");
                 }});
  all.push_back(
      {"load_memory_and_registers",
       product(),
       {},
       "info mem\nload\nx/155wx 0\ndisassemble noteC\ninfo registers\nbreak playSound\ncontinue\nnext\n"
       "next\nbt 1\nuntil\ndetach\n",
       {"0x00000000 0x00040000 flash blocksize 0x400 nocache", "0x20000000 0x20008000 rw nocache",
        "Loading section .intvecs, size 0x26c lma 0x0", "Start address 0x", "0x0 <g_pfnVectors>:\t0x20000200",
        "0x260 <g_pfnVectors+608>:", "b.w\t0x290 <playSound", "End of assembler dump.", "msp ", "primask ", "basepri ",
        "faultmask ", "control ", "frequency=523", "#0  ", "playSound", "[Inferior 1 (Remote target) detached]"},
       {"the run goes on without the debugger", "1 pass(es) of the tune completed", "WAV written to"},
       0,
       {},
       [](const Session& session) {
         const nlohmann::json trace = read_trace(session, "melody");
         EXPECT_EQ(trace["end"]["reason"], "passes");
       }});
  all.push_back({"single_steps_leave_pends_waiting",
                 product(),
                 {},
                 "break playSound\ncontinue\nmonitor pend systick\nstepi\ninfo symbol $pc\n"
                 "monitor mask-steps off\nstepi\ninfo symbol $pc\np $xpsr & 0x1ff\ncontinue\nkill\n",
                 {"SysTick set pending", "(single steps leave it waiting)", "playSound + ",
                  "single steps take pending exceptions", "IntDefaultHandler", "$1 = 15",
                  "tm4c-sim: halted in IntDefaultHandler", "Program received signal SIGTRAP"},
                 {"halted in IntDefaultHandler"},
                 3});
  // GDB keeps the registers it has read until the target runs: after a
  // reset behind its back it must be told to read them again.
  all.push_back({"monitor_tones_reset_and_help",
                 product(),
                 {"--passes", "3"},
                 "break playSound\ncontinue\ncontinue\ncontinue\nmonitor tones\nmonitor time\nmonitor reset\n"
                 "maintenance flush register-cache\ninfo symbol $pc\ncontinue\nmonitor time\nmonitor help\n"
                 "monitor frobnicate\nkill\n",
                 {"frequency=659", "C5", "device time", "core reset: pc 0x", "ResetISR in section .text",
                  "Breakpoint 1, playSound (frequency=523, duration=300)", "device time",
                  "monitor commands of the bench", "mask-steps on|off", "unknown monitor command 'frobnicate'"},
                 {"killed by the debugger"},
                 0,
                 {},
                 [](const Session& session) {
                   // The core starts again; device time does not.
                   const auto times = device_times(session.gdb);
                   ASSERT_EQ(times.size(), 2U) << session.gdb;
                   EXPECT_GT(times[1].ps, times[0].ps);
                   // A tone has ended when the next one begins: at the third note only the first has.
                   EXPECT_EQ(session.gdb.find("D5"), std::string::npos) << session.gdb;
                 }});
  all.push_back({"abort_is_an_end_state",
                 fixture("main_returns"),
                 {"--seconds", "1"},
                 "continue\nbt 1\nkill\n",
                 {"tm4c-sim: halted in abort", "Program received signal SIGABRT", "#0  ", "abort"},
                 {"halted in abort"},
                 3});
  all.push_back({"unmodelled_rom_call_is_an_end_state",
                 fixture("unmodelled_after_tone"),
                 {"--seconds", "5"},
                 "continue\ncontinue\ndetach\n",
                 {"tm4c-sim: error: ROM call through the system control table", "Program received signal SIGABRT",
                  "tm4c-sim: error: ROM call through the system control table", "Program received signal SIGABRT"},
                 {"tm4c-sim: error: ROM call through the system control table"},
                 1});
  return all;
}

void PrintTo(const DebugScript& script, std::ostream* out) { *out << script.name; }

class GdbOnTheBench : public ::testing::TestWithParam<DebugScript> {};

void expect_in_order(const std::string& text, const std::vector<std::string>& pieces, const char* what) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << what << " lacks, at this point: " << piece << "\n--- " << what << " ---\n"
                                        << text;
    if (found == std::string::npos) return;
    at = found + piece.size();
  }
}

TEST_P(GdbOnTheBench, ScriptShowsWhatTheFirmwareDoes) {
  const DebugScript& script = GetParam();
  Session session;
  session.out = std::filesystem::path(::testing::TempDir()) / (std::string("gdb_bench_") + script.name);
  std::filesystem::remove_all(session.out);
  std::filesystem::create_directories(session.out);

  std::vector<std::string> argv = {TM4C_SIM, script.image, "--gdb", "0", "--out", session.out.string()};
  argv.insert(argv.end(), script.bench_args.begin(), script.bench_args.end());
  ChildProcess bench(argv);
  const std::uint16_t port = read_port_line(bench);
  ASSERT_NE(port, 0) << bench.read_rest(std::chrono::seconds(1));

  const GdbRun gdb = run_gdb(script.image, port, script.script, script.interrupt_after);
  session.gdb = gdb.output;
  session.bench_exit = bench.wait(std::chrono::seconds(60));
  session.bench = bench.read_rest(std::chrono::seconds(5));
  EXPECT_EQ(gdb.exit_status, 0) << session.gdb;
  EXPECT_EQ(session.bench_exit, script.bench_exit) << session.bench;
  expect_in_order(session.gdb, script.gdb_prints, "GDB's console");
  expect_in_order(session.bench, script.bench_prints, "the bench's output");
  EXPECT_EQ(session.gdb.find("Remote communication error"), std::string::npos) << session.gdb;
  if (script.check) script.check(session);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GdbOnTheBench, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<DebugScript>& param) { return param.param.name; });

// Not a GDB: a client that is refused because one is attached, and one that
// goes away in the middle of a packet. The bench keeps serving the first, then
// runs on without it and writes whole outputs.
TEST(GdbServerOnTheBench, RefusesASecondClientAndSurvivesOneThatVanishesMidPacket) {
  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "gdb_bench_vanishing_client";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  ChildProcess bench({TM4C_SIM, FIRMWARE_ELF, "--gdb", "0", "--out", out.string()});
  const std::uint16_t port = read_port_line(bench);
  ASSERT_NE(port, 0);

  const auto connect_to_bench = [port] {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const auto exchange = [](int fd, std::string_view request, std::size_t reply_bytes) {
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string reply;
    while (reply.size() < reply_bytes) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 10'000) <= 0) break;
      char buffer[256];
      const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, reply_bytes - reply.size()), 0);
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply;
  };

  UniqueFd first = connect_to_bench();
  EXPECT_EQ(exchange(first.get(), "+$qC#b4", 8), "+$QC1#c5");
  const UniqueFd second = connect_to_bench();
  EXPECT_EQ(exchange(second.get(), "+$qC#b4", 8), "") << "a second debugger is turned away";
  EXPECT_EQ(exchange(first.get(), "$p0f#06", 13), "+$6c040000#bd") << "the first is still served";
  ::send(first.get(), "$m0,", 4, 0);
  first.reset();

  EXPECT_EQ(bench.wait(std::chrono::seconds(60)), 0);
  const std::string said = bench.read_rest();
  EXPECT_EQ(said.find("warning:"), std::string::npos) << "on loopback only, nothing to warn of:\n" << said;
  expect_in_order(said,
                  {"refused a second debugger connection", "lost in the middle of a packet",
                   "the run goes on without the debugger", "JSON trace written to"},
                  "the bench's output");
  std::ifstream trace(out / "melody.json");
  const nlohmann::json json = nlohmann::json::parse(trace, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << "the trace is whole";
  EXPECT_EQ(json["end"]["reason"], "passes");
}

// Listening on every interface is allowed (a board farm wants it), with a
// warning; a flood of refused clients is one line and a count, not a line each.
TEST(GdbServerOnTheBench, WarnsOfAPortOpenToAllAndCountsTheClientsItTurnsAway) {
  const std::filesystem::path out = std::filesystem::path(::testing::TempDir()) / "gdb_bench_open_port";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  ChildProcess bench({TM4C_SIM, FIRMWARE_ELF, "--gdb", "0.0.0.0:0", "--out", out.string()});
  const std::uint16_t port = read_port_line(bench);
  ASSERT_NE(port, 0);
  const auto connect_to_bench = [port] {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const auto reply_to = [](int fd, std::string_view request, std::size_t reply_bytes) {
    EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string reply;
    while (reply.size() < reply_bytes) {
      pollfd entry{fd, POLLIN, 0};
      if (::poll(&entry, 1, 10'000) <= 0) break;
      char buffer[256];
      const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, reply_bytes - reply.size()), 0);
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
    return reply;
  };

  const UniqueFd gdb = connect_to_bench();
  EXPECT_EQ(reply_to(gdb.get(), "+$qC#b4", 8), "+$QC1#c5");
  constexpr int kIntruders = 300;
  for (int i = 0; i < kIntruders; ++i) {
    const UniqueFd intruder = connect_to_bench();
    pollfd entry{intruder.get(), POLLIN, 0};
    char byte = 0;
    ASSERT_TRUE(::poll(&entry, 1, 5'000) == 1 && ::recv(intruder.get(), &byte, 1, 0) == 0)
        << "intruder " << i << " is not turned away";
  }
  EXPECT_EQ(reply_to(gdb.get(), "$D#44", 7), "+$OK#9a");
  EXPECT_EQ(bench.wait(std::chrono::seconds(60)), 0);
  const std::string said = bench.read_rest();
  const auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = said.find(part); at != std::string::npos; at = said.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("warning: the GDB port is open beyond this machine: anyone who can reach 0.0.0.0 port " +
                  std::to_string(port) + " controls the run"),
            1U)
      << said;
  EXPECT_EQ(count("refused a second debugger connection"), 1U) << said;
  EXPECT_EQ(count("refused " + std::to_string(kIntruders - 1) + " more debugger connections"), 1U) << said;
  EXPECT_EQ(count("refused"), 2U) << "a line per refused client:\n" << said;
}

}  // namespace
}  // namespace bench::debug::testing
