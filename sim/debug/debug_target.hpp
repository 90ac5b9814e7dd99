// What the GDB server needs of the thing it debugs. The server knows nothing
// of the emulator or the run loop: it turns packets into these calls, and a
// target's answers into replies. Registers go by their numbers in
// register_layout.hpp; addresses are the core's 32-bit addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bench::debug {

// GDB's own signal numbers (not the host's), as stop replies carry them.
enum class Signal : std::uint8_t {
  none = 0,
  sigint = 2,
  sigill = 4,
  sigtrap = 5,
  sigabrt = 6,
  sigbus = 10,
  sigsegv = 11,
};

// The five kinds of the Z and z packets, in their order.
enum class BreakpointType : std::uint8_t {
  software = 0,
  hardware = 1,
  write_watch = 2,
  read_watch = 3,
  access_watch = 4,
};

enum class Insertion { inserted, refused, no_comparator };

enum class StopCause {
  initial,      // held where the target was when the client attached
  step_done,    // a single step finished
  breakpoint,   // execution reached a breakpoint (`hit` says which kind)
  watchpoint,   // an access to a watched range completed (`hit`, `data_address`)
  interrupted,  // stopped on the client's request (Ctrl-C)
  end_state,    // the firmware reached a state it cannot leave; `console` says which and why
  exited,       // the run is over (its limit was reached); the target is gone
};

struct StopEvent {
  StopCause cause = StopCause::initial;
  Signal signal = Signal::sigtrap;
  BreakpointType hit = BreakpointType::software;
  std::uint32_t data_address = 0;
  std::string console;  // text for GDB's console, sent before the stop reply
  std::uint8_t exit_code = 0;
};

enum class ResumeMode { step, go };

struct MemoryRegion {
  enum class Kind { ram, rom, flash };
  Kind kind = Kind::ram;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t flash_block_size = 0;  // erase unit, for flash
};

class DebugTarget {
 public:
  virtual ~DebugTarget() = default;

  virtual std::vector<MemoryRegion> memory_regions() const = 0;

  // Nullopt: the value cannot be had now (sent as "xx..").
  virtual std::optional<std::uint64_t> read_register(unsigned gdb_number) = 0;
  virtual bool write_register(unsigned gdb_number, std::uint64_t value) = 0;

  // False, with nothing changed, if any byte of the range is not accessible
  // to the debugger.
  virtual bool read_memory(std::uint32_t address, std::span<std::uint8_t> out) = 0;
  virtual bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;

  // GDB's `load` into flash: erase whole blocks, write, then done (after which
  // the new contents take effect).
  virtual bool flash_erase(std::uint32_t address, std::uint32_t length) = 0;
  virtual bool flash_write(std::uint32_t address, std::span<const std::uint8_t> bytes) = 0;
  virtual bool flash_done() = 0;

  // Refused for a place or length that cannot carry one (an address with no
  // code, a range outside SRAM for a watchpoint); no_comparator when the
  // debug unit's comparators for that kind are all in use.
  virtual Insertion insert_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) = 0;
  virtual bool remove_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) = 0;

  // Sets the core going; execution happens in run_slice.
  virtual void resume(ResumeMode mode) = 0;
  // Executes a bounded amount (short in wall time, so that the server can look
  // for an interrupt between slices); the stop, once there is one.
  virtual std::optional<StopEvent> run_slice() = 0;
  // The client asked a running target to stop.
  virtual StopEvent halt() = 0;

  // `monitor` commands; the text goes to GDB's console.
  virtual std::string monitor(std::string_view command) = 0;

  // The client let go of the target, or killed it. After a detach the target
  // runs on by itself (run_detached) until a client attaches again.
  virtual void detach() = 0;
  virtual void kill() = 0;
  // A detached target's run, a bounded amount at a time; false once the run is over.
  virtual bool run_detached() = 0;
  // A client attaches: a detached target stops where it is; the stop to report.
  virtual StopEvent attach() = 0;
  // Extended-remote `run`: the core starts again from reset, held at its first instruction.
  virtual StopEvent restart() = 0;

 protected:
  // Copied and moved only as a part of the target that implements it.
  DebugTarget() = default;
  DebugTarget(const DebugTarget&) = default;
  DebugTarget& operator=(const DebugTarget&) = default;
  DebugTarget(DebugTarget&&) = default;
  DebugTarget& operator=(DebugTarget&&) = default;
};

}  // namespace bench::debug
