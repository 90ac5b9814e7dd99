// The bench: the firmware image executing on an emulated Cortex-M4F, with the
// ROM driver library, clock, PWM module and GPIO port standing in as host
// models, device time kept in cycles, and the pin's history handed to sinks.
//
// Time: every executed instruction counts one cycle (an approximation of the
// core's timing), and ROM operations charge what their models say
// (SysCtlDelay: exactly 3 cycles per count). The clock rate turns cycles into
// device time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/elf_image.hpp"
#include "engine/exception_state.hpp"
#include "engine/rom_library.hpp"
#include "engine/system_control_space.hpp"
#include "engine/unicorn_engine.hpp"
#include "trace/trace_sink.hpp"

namespace bench {

// An exception set pending from outside the firmware at a device time.
struct PendRequest {
  unsigned exception;  // exception::kNmi, exception::kSysTick, ...
  Picoseconds at;
};

struct BenchOptions {
  // Runs the device at this rate whatever the firmware configures, and makes
  // SysCtlClockGet report it.
  std::optional<std::uint32_t> clock_hz;
  std::vector<PendRequest> pends;
  // A run that executes this many cycles without calling the ROM is reported
  // as running away. The firmware calls it every few thousand cycles.
  Cycles stall_cycles = 200'000'000;
};

struct RunLimit {
  std::optional<Picoseconds> time = {};          // stop at this device time
  std::optional<std::uint32_t> passes = {};      // stop when this many passes of the tune are complete
  std::optional<std::string> until_symbol = {};  // stop when execution reaches this function
};

enum class StopReason {
  time_limit,      // the device time asked for was reached
  passes,          // the passes asked for were completed
  reached_symbol,  // execution reached the symbol asked for
  returned,        // a routine called directly returned
  halted,          // the core sits in a branch to itself: an end state
  lockup,          // a fault with no way to take it: the core locked up
  error,           // the bench cannot go on: unmodelled or unsupported request
};

std::string_view stop_reason_word(StopReason reason);

struct HaltInfo {
  std::uint32_t address;
  std::string symbol;                 // the function holding the address, or the address in hex
  std::optional<unsigned> exception;  // the active exception; none in Thread mode
  std::string cause;                  // what brought the core there
};

struct RunResult {
  StopReason reason = StopReason::error;
  std::string detail;  // one human line
  Cycles cycles = 0;
  Picoseconds at = 0;
  std::optional<HaltInfo> halt;
  std::uint32_t passes_completed = 0;
};

class Bench {
 public:
  explicit Bench(ElfImage image, BenchOptions options = {});
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Sinks are not owned; they see everything from the next run on.
  void add_sink(TraceSink& sink);

  // Starting points. Throw ImageError for an image the device could not start.
  void start_from_reset();      // SP from word 0 of the table, PC from word 1
  void start_at_entry_point();  // PC from the ELF header, as a loader or debugger would
  // A routine called with up to four arguments in r0..r3, on an empty stack,
  // returning to a trap that ends the run. Throws std::invalid_argument for a
  // name that is not a function of the image.
  void start_call(std::string_view symbol, std::span<const std::uint32_t> args);

  // Runs until a limit, an end state or an error; can be called again to go on.
  RunResult run(const RunLimit& limit);
  // Brings the pin's history up to the present and completes every sink.
  void finish(const RunResult& result);

  // The state bring-up leaves, for calling routines one by one: 40 MHz, PWM
  // clock / 4, port A and PWM module 1 enabled, generator 1 counting down,
  // PA6 routed to output 2, FPU access granted.
  void preset_brought_up();

  DeviceModels& models() { return models_; }
  SystemControlSpace& scs() { return scs_; }
  const ElfImage& image() const { return image_; }
  Cycles cycles() const { return cycles_; }
  Picoseconds now() const;
  std::uint32_t reg(int unicorn_register) const { return engine_.reg(unicorn_register); }
  // For tests that start the core from an unusual state.
  void set_reg(int unicorn_register, std::uint32_t value) { engine_.set_reg(unicorn_register, value); }
  std::uint32_t read_word(std::uint32_t address) const;
  const std::vector<std::string>& warnings() const { return warnings_; }

  struct Impl;

 private:
  ElfImage image_;
  BenchOptions options_;
  UnicornEngine engine_;
  DeviceModels models_;
  SystemControlSpace scs_;
  ExceptionState exceptions_{scs_};
  std::unique_ptr<Impl> impl_;
  Cycles cycles_ = 0;
  std::vector<std::string> warnings_;
};

}  // namespace bench
