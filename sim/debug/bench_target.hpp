// The bench as a GDB target: registers and memory of the emulated core,
// breakpoints, single steps and data watchpoints through the run loop's
// instruction gate, and the run itself in slices of device time so that the
// server can look for Ctrl-C in between.
//
// What the debugger sees, and why:
// - Device time stands still while the core is halted: nothing runs.
// - A call into the ROM is one instruction: the ROM has no code to show, and
//   a step over `blx` into it comes back with the model's effect done.
// - A single step leaves pending exceptions waiting by default (as the peers'
//   "mask interrupts while stepping"), so that a step stays in the code being
//   stepped; `monitor mask-steps off` lets them be taken.
// - Every instruction the core executes is a step, those of an IT block
//   included (one whose condition fails executes as a no-op, and is a step
//   too); a breakpoint inside an IT block stops whether its condition passes
//   or not, as the device's breakpoint unit matches on the address.
// - A breakpoint on a ROM function stops at its entry, before the call; a
//   step from there, as from the `blx` into it, runs the whole call.
// - The debug unit's comparators are the device's: six for breakpoints in the
//   code region (flash and the ROM; GDB uses them for read-only memory) and
//   four for watchpoints; breakpoints in SRAM are software ones, as many as
//   wanted. `monitor limits off` lifts the two limits.
// - A detach lets the core run on; a client that connects later attaches
//   again and stops it where it is. In extended-remote, `run` restarts the
//   core from reset.
// - Ctrl-C while the firmware waits in a ROM delay stops at the call's
//   return, device time where the delay was cut; the rest of the delay is not
//   spent.
// - An end state (a handler's or abort's branch to itself, a lockup, a
//   request the bench cannot model) stops the target there with its reason on
//   GDB's console; going on from one lets device time pass only if a pend from
//   outside or the run's time limit lies ahead, as a plain run would.
// - The run's own limits hold: reaching the passes or the time asked for
//   ends the run, which GDB sees as the program's exit.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "debug/debug_target.hpp"
#include "debug/rom_call_log.hpp"
#include "debug/rsp_session.hpp"
#include "engine/bench.hpp"
#include "engine/instruction_gate.hpp"
#include "trace/note_table.hpp"

namespace bench::debug {

struct BenchTargetSettings {
  engine::RunLimit limit;                  // the run's own limits, as without a debugger
  std::vector<engine::PendRequest> pends;  // the pends from outside the run was given
  Picoseconds slice = 10'000'000'000;      // device time run between looks at the connection (10 ms)
};

class BenchTarget final : public DebugTarget, private engine::InstructionGate {
 public:
  // The bench must have been started (it is held where it starts until the client resumes it).
  BenchTarget(engine::Bench& bench, BenchTargetSettings settings);
  ~BenchTarget() override;
  BenchTarget(const BenchTarget&) = delete;
  BenchTarget& operator=(const BenchTarget&) = delete;
  BenchTarget(BenchTarget&&) = delete;
  BenchTarget& operator=(BenchTarget&&) = delete;

  std::vector<MemoryRegion> memory_regions() const override;
  std::optional<std::uint64_t> read_register(unsigned gdb_number) override;
  bool write_register(unsigned gdb_number, std::uint64_t value) override;
  bool read_memory(std::uint32_t address, std::span<std::uint8_t> out) override;
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool flash_erase(std::uint32_t address, std::uint32_t length) override;
  bool flash_write(std::uint32_t address, std::span<const std::uint8_t> bytes) override;
  bool flash_done() override;
  Insertion insert_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) override;
  bool remove_breakpoint(BreakpointType type, std::uint32_t address, std::uint32_t length) override;
  void resume(ResumeMode mode) override;
  std::optional<StopEvent> run_slice() override;
  StopEvent halt() override;
  std::string monitor(std::string_view command) override;
  void detach() override;
  void kill() override;
  bool run_detached() override;
  StopEvent attach() override;
  StopEvent restart() override;

  // The debug unit's comparators, as on the device.
  static constexpr std::size_t kCodeComparators = 6;
  static constexpr std::size_t kWatchComparators = 4;

  // Once the session is over: the run's result, for the outputs. After a
  // detach (or a lost connection) the run first goes on to its own limits, as
  // a board runs on when the probe lets go; after a kill it ends where it is.
  engine::RunResult conclude(SessionEnd end);

 private:
  struct Watchpoint {
    BreakpointType type;
    std::uint32_t address;
    std::uint32_t length;
  };
  // Why the gate stopped the run.
  struct GateStop {
    StopCause cause;
    BreakpointType hit = BreakpointType::software;
    std::uint32_t data_address = 0;
  };

  std::optional<engine::WatchStop> before_instruction(std::uint32_t address) override;
  bool may_stop_within(std::uint32_t begin, std::uint32_t end) const override;
  static void on_data_access(void* user, core::Access access, std::uint32_t address, unsigned size);
  StopEvent stop_for(const engine::RunResult& result) const;
  bool pends_still_to_come() const;
  std::string reset_core();
  std::string pend(std::string_view name);
  std::string limits(std::string_view setting);
  std::size_t code_comparators_in_use() const;
  // Whether a run in an end state can still move (a pend or the time limit ahead).
  bool end_state_can_move() const;

  engine::Bench& bench_;
  BenchTargetSettings settings_;
  RomCallLog rom_calls_;
  std::ostringstream tone_text_;
  NoteTable tone_table_{tone_text_};

  std::set<std::pair<std::uint32_t, BreakpointType>> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  bool memory_hooks_added_ = false;

  // The resumed run.
  bool stepping_ = false;
  bool step_started_ = false;    // the stepped instruction has been let through
  std::uint32_t resume_pc_ = 0;  // where it resumed: a breakpoint there was stopped at already
  bool at_resume_instruction_ = false;
  bool repeat_stop_ = false;          // resumed from an end state nothing can change: the same stop again
  bool running_ = false;              // inside the bench's run: data accesses count
  std::optional<GateStop> data_hit_;  // a watched access, reported before the next instruction
  std::optional<GateStop> gate_stop_;

  bool mask_steps_ = true;
  bool in_end_state_ = false;  // the last stop was an end state
  engine::RunResult last_result_;
  StopEvent last_stop_;
  bool ran_ = false;  // the client has let the core run at least once
  bool limited_ = true;    // the device's numbers of comparators hold
  bool detached_ = false;  // running on by itself, no client attached
  bool run_over_ = false;  // the run reached its end while detached
};

}  // namespace bench::debug
