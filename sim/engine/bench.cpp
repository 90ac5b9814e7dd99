#include "engine/bench.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "engine/hex.hpp"
#include "engine/memory_map.hpp"

namespace bench {
namespace {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFF;
constexpr std::uint32_t kThumbBit = 1U << 24;
constexpr std::uint32_t kControlFpca = 1U << 2;
// Unicorn stops when the PC equals this; nothing executes there (it is unmapped).
constexpr std::uint64_t kNeverReached = 0xFFFFFFFE;

// Configurable Fault Status Register bits and HardFault Status Register bits.
namespace fault_status {
constexpr std::uint32_t kIbusErr = 1U << 8;
constexpr std::uint32_t kPreciseErr = 1U << 9;
constexpr std::uint32_t kUndefInstr = 1U << 16;
constexpr std::uint32_t kInvState = 1U << 17;
constexpr std::uint32_t kNoCp = 1U << 19;
constexpr std::uint32_t kHfsrVectTbl = 1U << 1;
constexpr std::uint32_t kHfsrForced = 1U << 30;
}  // namespace fault_status

// Coprocessor and floating-point instructions: the first halfword of their
// 32-bit encodings is 111x 11xx xxxx xxxx.
bool is_coprocessor_instruction(std::uint16_t first_halfword) { return (first_halfword & 0xEC00) == 0xEC00; }

}  // namespace

std::string_view stop_reason_word(StopReason reason) {
  switch (reason) {
    case StopReason::time_limit:
      return "time-limit";
    case StopReason::passes:
      return "passes";
    case StopReason::reached_symbol:
      return "reached-symbol";
    case StopReason::returned:
      return "returned";
    case StopReason::halted:
      return "halted";
    case StopReason::lockup:
      return "lockup";
    case StopReason::error:
      return "error";
  }
  return "error";
}

// Why the emulator was stopped from inside a hook.
enum class Event {
  none,
  checkpoint,  // a cycle deadline passed, or something the loop must look at
  halted,      // a branch to itself
  reached_symbol,
  returned,
  passes_done,
  rom_bus_fault,
  rom_error,
  no_coprocessor,  // FP instruction while CPACR denies access
  interrupt,       // an exception the engine raised (SVC, BKPT, ...)
};

struct Bench::Impl final : PinListener {
  explicit Impl(Bench& owner)
      : bench(owner), pin(owner.models_.gpio, owner.models_.pwm, *this), rom(owner.models_, pin) {}

  Bench& bench;
  Pa6Pin pin;
  RomLibrary rom;
  std::vector<TraceSink*> sinks;

  // Where to start (or go on) executing.
  std::uint32_t pc = 0;
  bool started = false;

  // State shared with the hooks for one uc_emu_start.
  Event event = Event::none;
  std::string event_detail;
  std::uint32_t last_address = kNoAddress;
  Cycles next_check = 0;
  Cycles deadline = 0;  // where a delay must be cut: time limit or a due pend
  std::uint32_t interrupt_number = 0;
  std::uint32_t stub_done = kNoAddress;  // the stub whose operation has already run
  Cycles delay_remaining = 0;
  Cycles last_rom_call = 0;
  std::uint32_t melody_address = kNoAddress;
  std::uint32_t until_address = kNoAddress;
  std::optional<std::uint32_t> passes_wanted;
  std::uint32_t melody_entries = 0;
  bool scs_pend_written = false;
  std::uint32_t unmapped_address = 0;
  std::size_t next_pend = 0;
  std::string last_exception_cause;
  bool halted = false;  // the core sits in a branch to itself

  // Execution starts afresh at `address`; whatever the last run stopped in is over.
  void begin_at(std::uint32_t address) {
    pc = address;
    started = true;
    halted = false;
    delay_remaining = 0;
    stub_done = kNoAddress;
  }

  std::string function_name(std::uint32_t address) const {
    if (const auto symbol = bench.image_.function_at(address & ~1U)) return symbol->name;
    return hex_word(address & ~1U);
  }

  void on_pa6(Cycles at, bool level) override {
    const Picoseconds t = bench.models_.clock.to_ps(at);
    for (TraceSink* sink : sinks) sink->on_pa6(t, level);
  }
  void on_generator(Cycles at, bool running) override {
    const Picoseconds t = bench.models_.clock.to_ps(at);
    for (TraceSink* sink : sinks) sink->on_generator(t, running);
  }
  void warn(const std::string& message) {
    bench.warnings_.push_back(message);
    const Picoseconds t = bench.now();
    for (TraceSink* sink : sinks) sink->on_warning(t, message);
  }

  void stop(uc_engine* uc, Event why, std::string detail = {}) {
    event = why;
    event_detail = std::move(detail);
    uc_emu_stop(uc);
  }

  std::string where(std::uint32_t address) const {
    const std::uint32_t code = address & ~1U;
    if (const auto symbol = bench.image_.function_at(code)) {
      const std::uint32_t offset = code - (symbol->value & ~1U);
      return offset == 0 ? symbol->name : symbol->name + "+" + hex_word(offset).substr(6);
    }
    return hex_word(code);
  }

  RunResult result_of(StopReason reason, std::string detail) const;
  RunResult halted_at(std::uint32_t address);
  std::optional<RunResult> take_exception(unsigned number, std::uint32_t return_address, std::string cause);
  std::optional<RunResult> raise_fault(unsigned number, std::uint32_t status, std::uint32_t return_address,
                                       std::string cause);

  // --- hooks -------------------------------------------------------------

  static void on_code(uc_engine* uc, std::uint64_t address, std::uint32_t /*size*/, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const auto pc32 = static_cast<std::uint32_t>(address);
    if (pc32 >= memory_map::kRomBase && pc32 < memory_map::kRomBase + memory_map::kRomSize) {
      // Nothing may unwind through the emulator's C frames: a model or a sink
      // that fails stops the run with its message instead.
      try {
        self.on_rom(uc, pc32);
      } catch (const std::exception& error) {
        self.stop(uc, Event::rom_error, std::string("bench failure at ") + hex_word(pc32) + ": " + error.what());
      }
      return;
    }
    Bench& bench = self.bench;
    // Every stop below comes before the instruction executes, so it is not counted.
    if (pc32 == self.last_address) {
      self.stop(uc, Event::halted);
      return;
    }
    self.last_address = pc32;
    if (!bench.scs_.fpu_accessible()) {
      std::uint16_t first = 0;
      if (uc_mem_read(uc, address, &first, sizeof first) == UC_ERR_OK && is_coprocessor_instruction(first)) {
        self.stop(uc, Event::no_coprocessor);
        return;
      }
    }
    if (pc32 == self.melody_address && self.passes_wanted && self.melody_entries >= *self.passes_wanted) {
      self.stop(uc, Event::passes_done);
      return;
    }
    if (pc32 == self.until_address) {
      self.stop(uc, Event::reached_symbol);
      return;
    }
    if (bench.cycles_ >= self.next_check) {
      self.stop(uc, Event::checkpoint);
      return;
    }
    if (pc32 == self.melody_address) ++self.melody_entries;
    ++bench.cycles_;
  }

  void on_rom(uc_engine* uc, std::uint32_t address) {
    last_address = kNoAddress;
    if (address == rom_layout::kReturnTrap) {
      stop(uc, Event::returned);
      return;
    }
    const auto slot = rom_layout::stub_slot(address);
    if (!slot) {
      stop(uc, Event::rom_error, "execution reached ROM address " + hex_word(address) + ", which holds no operation");
      return;
    }
    if (address == stub_done) {
      stub_done = kNoAddress;
      if (delay_remaining > 0) charge_delay(uc, address);
      return;
    }
    const RomOperation* operation = find_rom_operation(slot->table, slot->slot);
    const std::array<std::uint32_t, 4> args = {bench.reg(UC_ARM_REG_R0), bench.reg(UC_ARM_REG_R1),
                                               bench.reg(UC_ARM_REG_R2), bench.reg(UC_ARM_REG_R3)};
    if (operation == nullptr) {
      stop(uc, Event::rom_error,
           "call through slot " + std::to_string(slot->slot) + " of the " + std::string(rom_table_name(slot->table)) +
               " function table, which has no operation in the bench's ROM model (called from " +
               where(bench.reg(UC_ARM_REG_LR)) + ")");
      return;
    }
    last_rom_call = bench.cycles_;
    RomOutcome outcome = rom.call(*operation, args, bench.cycles_);
    const RomCallRecord record{
        bench.cycles_,   bench.now(),     rom_table_name(operation->table),
        operation->slot, operation->name, std::span<const std::uint32_t>(args.data(), operation->arg_count),
        outcome.result};
    for (TraceSink* sink : sinks) sink->on_rom_call(record);
    rom.publish(bench.cycles_);
    if (outcome.warning) warn(*outcome.warning);
    switch (outcome.kind) {
      case RomOutcome::Kind::bus_fault:
        stop(uc, Event::rom_bus_fault, outcome.message);
        return;
      case RomOutcome::Kind::unsupported:
        stop(uc, Event::rom_error, outcome.message);
        return;
      case RomOutcome::Kind::ok:
        break;
    }
    if (outcome.result) bench.engine_.set_reg(UC_ARM_REG_R0, *outcome.result);
    if (outcome.charge_cycles > 0) {
      delay_remaining = outcome.charge_cycles;
      charge_delay(uc, address);
    }
    if (operation->table == RomTable::sysctl && operation->slot == 23 && event == Event::none) {
      // The cycle length changed: deadlines in cycles must be worked out again.
      stub_done = address;
      stop(uc, Event::checkpoint);
    }
  }

  // Spends a delay, cut at the deadline (time limit or a pend that falls due),
  // in which case the rest is spent when execution goes on at the stub.
  void charge_delay(uc_engine* uc, std::uint32_t stub) {
    Bench& b = bench;
    const Cycles end = b.cycles_ + delay_remaining;
    if (end <= deadline) {
      b.cycles_ = end;
      delay_remaining = 0;
      last_rom_call = b.cycles_;
      pin.advance_to(b.cycles_);
      return;
    }
    delay_remaining = end - deadline;
    b.cycles_ = std::max(b.cycles_, deadline);
    pin.advance_to(b.cycles_);
    stub_done = stub;
    stop(uc, Event::checkpoint);
  }

  static bool on_unmapped(uc_engine* /*uc*/, uc_mem_type /*type*/, std::uint64_t address, int /*size*/,
                          std::int64_t /*value*/, void* user) {
    static_cast<Impl*>(user)->unmapped_address = static_cast<std::uint32_t>(address);
    return false;
  }

  static void on_interrupt(uc_engine* uc, std::uint32_t number, void* user) {
    auto& self = *static_cast<Impl*>(user);
    self.interrupt_number = number;
    self.stop(uc, Event::interrupt);
  }

  static std::uint64_t on_scs_read(uc_engine* /*uc*/, std::uint64_t offset, unsigned size, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const auto word_offset = static_cast<std::uint32_t>(offset & ~3ULL);
    const std::uint32_t word = self.bench.scs_.read(word_offset);
    const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
    const std::uint64_t mask = size >= 4 ? 0xFFFFFFFFULL : ((1ULL << (size * 8)) - 1);
    return (word >> shift) & mask;
  }

  static void on_scs_write(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
    auto& self = *static_cast<Impl*>(user);
    const auto word_offset = static_cast<std::uint32_t>(offset & ~3ULL);
    const unsigned shift = static_cast<unsigned>(offset & 3) * 8;
    std::uint32_t word = self.bench.scs_.read(word_offset);
    const std::uint32_t mask =
        size >= 4 ? 0xFFFFFFFFU : static_cast<std::uint32_t>(((1ULL << (size * 8)) - 1) << shift);
    word = (word & ~mask) | (static_cast<std::uint32_t>(value << shift) & mask);
    const std::uint32_t pends = self.bench.scs_.write(word_offset, word);
    if (pends != 0) {
      if ((pends & SystemControlSpace::kIcsrNmiPendSet) != 0) self.bench.exceptions_.pend(exception::kNmi);
      if ((pends & SystemControlSpace::kIcsrPendSvSet) != 0) self.bench.exceptions_.pend(exception::kPendSv);
      if ((pends & SystemControlSpace::kIcsrPendStSet) != 0) self.bench.exceptions_.pend(exception::kSysTick);
      self.stop(uc, Event::checkpoint);
    }
  }
};

RunResult Bench::Impl::result_of(StopReason reason, std::string detail) const {
  RunResult result;
  result.reason = reason;
  result.detail = std::move(detail);
  result.cycles = bench.cycles_;
  result.at = bench.now();
  // Melody's entry starts a pass; the pass in progress is not complete.
  result.passes_completed =
      reason == StopReason::passes ? melody_entries : (melody_entries == 0 ? 0 : melody_entries - 1);
  return result;
}

RunResult Bench::Impl::halted_at(std::uint32_t address) {
  halted = true;
  RunResult result = result_of(StopReason::halted, {});
  HaltInfo halt;
  halt.address = address;
  halt.symbol = function_name(address);
  halt.exception = bench.exceptions_.current();
  halt.cause = halt.exception ? last_exception_cause : "no exception: Thread mode";
  result.detail =
      "halted in " + where(address) + " (a branch to itself) at " + hex_word(address) +
      (halt.exception ? ", in " + exception_name(*halt.exception) + " after " + halt.cause : ", in Thread mode");
  result.halt = halt;
  return result;
}

// Exception entry: pushes the frame, sets SP, LR, CONTROL and IPSR, and takes
// the handler from the vector table as it is now. Returns a stop result if the
// core cannot take the exception.
std::optional<RunResult> Bench::Impl::take_exception(unsigned number, std::uint32_t return_address, std::string cause) {
  const std::uint32_t sp = bench.engine_.reg(UC_ARM_REG_SP);
  const std::uint32_t control = bench.engine_.reg(UC_ARM_REG_CONTROL);
  const bool extended = (control & kControlFpca) != 0;
  const std::uint32_t frame_bytes = extended ? 0x68 : 0x20;
  const std::uint32_t frame = (sp - frame_bytes) & ~7U;
  std::uint32_t xpsr = bench.engine_.reg(UC_ARM_REG_XPSR) & ~(1U << 9);
  if ((sp & 4U) != 0) xpsr |= 1U << 9;  // the frame was realigned to 8 bytes
  std::array<std::uint32_t, 26> words{};
  const int basic[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (std::size_t i = 0; i < 6; ++i) words[i] = bench.engine_.reg(basic[i]);
  words[6] = return_address & ~1U;
  words[7] = xpsr;
  if (extended) {
    for (int i = 0; i < 16; ++i) words[8 + static_cast<std::size_t>(i)] = bench.engine_.reg(UC_ARM_REG_S0 + i);
    words[24] = bench.engine_.reg(UC_ARM_REG_FPSCR);
  }
  const std::string stacking = exception_name(number) + " after " + cause;
  if (!memory_map::in_sram(frame, frame_bytes) || !bench.engine_.try_write(frame, words.data(), frame_bytes)) {
    return result_of(StopReason::lockup, "locked up: cannot push the exception frame for " + stacking + " at " +
                                             hex_word(frame) + " (stack pointer " + hex_word(sp) +
                                             " is outside SRAM: stack overflow?)");
  }
  std::uint32_t vector = 0;
  if (!bench.engine_.try_read(bench.scs_.vtor() + 4 * number, &vector, sizeof vector)) {
    bench.scs_.record_fault_status(0, fault_status::kHfsrVectTbl);
    return result_of(StopReason::lockup, "locked up: cannot read the vector of " + exception_name(number));
  }
  const bool in_handler = bench.exceptions_.in_handler();
  bench.engine_.set_reg(UC_ARM_REG_SP, frame);
  bench.engine_.set_reg(UC_ARM_REG_LR,
                        extended ? (in_handler ? 0xFFFFFFE1 : 0xFFFFFFE9) : (in_handler ? 0xFFFFFFF1 : 0xFFFFFFF9));
  bench.engine_.set_reg(UC_ARM_REG_CONTROL, control & ~kControlFpca);
  bench.engine_.set_reg(UC_ARM_REG_IPSR, number);
  bench.exceptions_.activate(number);
  last_exception_cause = cause;
  warn(exception_name(number) + " taken at " + where(return_address) + ": " + cause);
  if ((vector & 1U) == 0) {
    return raise_fault(exception::kUsageFault, fault_status::kInvState, vector,
                       "vector " + hex_word(vector) + " of " + exception_name(number) + " is not a Thumb address");
  }
  pc = vector & ~1U;
  return std::nullopt;
}

// A synchronous fault: taken as itself, escalated to HardFault, or a lockup.
std::optional<RunResult> Bench::Impl::raise_fault(unsigned number, std::uint32_t status, std::uint32_t return_address,
                                                  std::string cause) {
  const bool primask = (bench.engine_.reg(UC_ARM_REG_PRIMASK) & 1U) != 0;
  const ExceptionState::FaultRoute route = bench.exceptions_.route_fault(number, primask);
  if (route.lockup) {
    return result_of(StopReason::lockup, "locked up: " + exception_name(number) + " (" + cause + ") at " +
                                             where(return_address) + " while in " +
                                             exception_name(bench.exceptions_.current().value_or(0)));
  }
  bench.scs_.record_fault_status(status, route.escalated ? fault_status::kHfsrForced : 0);
  const std::string what = route.escalated ? exception_name(number) + " escalated: " + cause : cause;
  return take_exception(route.number, return_address, what);
}

Bench::Bench(ElfImage image, BenchOptions options)
    : image_(std::move(image)), options_(std::move(options)), impl_(std::make_unique<Impl>(*this)) {
  if (options_.clock_hz) {
    if (*options_.clock_hz == 0) throw std::invalid_argument("clock rate must be above 0 Hz");
    models_.sysctl.force_rate(*options_.clock_hz);
    models_.clock = DeviceClock(*options_.clock_hz);
  }
  std::stable_sort(options_.pends.begin(), options_.pends.end(),
                   [](const PendRequest& a, const PendRequest& b) { return a.at < b.at; });

  using memory_map::kFlashBase, memory_map::kFlashSize, memory_map::kSramBase, memory_map::kSramSize;
  // Flash and ROM are read-only to the core: a store there is a bus fault.
  engine_.map(kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC);
  engine_.map(kSramBase, kSramSize, UC_PROT_ALL);
  engine_.map(memory_map::kRomBase, memory_map::kRomSize, UC_PROT_READ | UC_PROT_EXEC);
  engine_.write(memory_map::kRomBase, rom_layout::contents(memory_map::kRomSize));
  for (const ImageSegment& segment : image_.segments()) engine_.write(segment.address, segment.bytes);
  check_uc(uc_mmio_map(engine_.get(), memory_map::kScsBase, memory_map::kScsSize, &Impl::on_scs_read, impl_.get(),
                       &Impl::on_scs_write, impl_.get()),
           "cannot map the system control space");

  engine_.add_hook(UC_HOOK_CODE, reinterpret_cast<void*>(&Impl::on_code), impl_.get());
  engine_.add_hook(UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&Impl::on_unmapped), impl_.get());
  engine_.add_hook(UC_HOOK_INTR, reinterpret_cast<void*>(&Impl::on_interrupt), impl_.get());

  if (const auto melody = image_.find_symbol("Melody"); melody && melody->is_function) {
    impl_->melody_address = melody->value & ~1U;
  }
}

Bench::~Bench() = default;

void Bench::add_sink(TraceSink& sink) { impl_->sinks.push_back(&sink); }

Picoseconds Bench::now() const { return models_.clock.to_ps(cycles_); }

std::uint32_t Bench::read_word(std::uint32_t address) const {
  std::uint32_t word = 0;
  if (!engine_.try_read(address, &word, sizeof word)) throw std::out_of_range("no memory at " + hex_word(address));
  return word;
}

void Bench::start_from_reset() {
  const std::uint32_t stack = image_.read_word(0);
  const std::uint32_t reset = image_.read_word(4);
  if ((reset & 1U) == 0) {
    throw ImageError(image_.label() + ": reset vector " + hex_word(reset) + " is even, not a Thumb code address");
  }
  if (!memory_map::in_flash(reset & ~1U, 2)) {
    throw ImageError(image_.label() + ": reset vector " + hex_word(reset) + " points outside flash");
  }
  engine_.set_reg(UC_ARM_REG_MSP, stack);
  engine_.set_reg(UC_ARM_REG_SP, stack);
  engine_.set_reg(UC_ARM_REG_LR, 0xFFFFFFFF);  // the architecture's reset value
  impl_->begin_at(reset & ~1U);
}

void Bench::start_at_entry_point() {
  const std::uint32_t entry = image_.entry_point();
  if ((entry & 1U) == 0 || !memory_map::in_flash(entry & ~1U, 2)) {
    throw ImageError(image_.label() + ": entry point " + hex_word(entry) + " is not a Thumb address in flash");
  }
  // A loader leaves the stack pointer as reset set it.
  engine_.set_reg(UC_ARM_REG_MSP, image_.read_word(0));
  engine_.set_reg(UC_ARM_REG_SP, image_.read_word(0));
  impl_->begin_at(entry & ~1U);
}

void Bench::start_call(std::string_view symbol, std::span<const std::uint32_t> args) {
  const auto function = image_.find_symbol(symbol);
  if (!function || !function->is_function) {
    throw std::invalid_argument(image_.label() + ": no function named '" + std::string(symbol) +
                                "' in the symbol table");
  }
  if (args.size() > 4) throw std::invalid_argument("at most four arguments can be passed in registers");
  static constexpr int kArgRegisters[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3};
  for (std::size_t i = 0; i < args.size(); ++i) engine_.set_reg(kArgRegisters[i], args[i]);
  const std::uint32_t stack_top = memory_map::kSramBase + 0x200;
  engine_.set_reg(UC_ARM_REG_MSP, stack_top);
  engine_.set_reg(UC_ARM_REG_SP, stack_top);
  engine_.set_reg(UC_ARM_REG_LR, rom_layout::kReturnTrap | 1U);
  impl_->begin_at(function->value & ~1U);
}

void Bench::preset_brought_up() {
  const Cycles now = cycles_;
  impl_->pin.advance_to(now);
  models_.sysctl.clock_set(SYSCTL_CLOCK_40MHZ_CONFIG);
  models_.sysctl.pwm_clock_set(SYSCTL_PWMDIV_4);
  if (models_.sysctl.rate_hz() != models_.clock.rate_hz()) models_.clock.change_rate(now, models_.sysctl.rate_hz());
  models_.sysctl.peripheral_enable(SYSCTL_PERIPH_GPIOA);
  models_.sysctl.peripheral_enable(SYSCTL_PERIPH_PWM1);
  models_.pwm.generator1().configure(PWM_GEN_MODE_DOWN | PWM_GEN_MODE_NO_SYNC);
  models_.gpio.pin_configure(GPIO_PA6_M1PWM2);
  models_.gpio.pin_type_pwm(GPIO_PIN_6);
  scs_.set_cpacr(scs_.cpacr() | SystemControlSpace::kCpacrFpuFullAccess);
  impl_->pin.refresh(now);
}

RunResult Bench::run(const RunLimit& limit) {
  Impl& s = *impl_;
  if (!s.started) throw std::logic_error("the bench must be started before it runs");
  s.until_address = kNoAddress;
  if (limit.until_symbol) {
    const auto symbol = image_.find_symbol(*limit.until_symbol);
    if (!symbol) throw std::invalid_argument(image_.label() + ": no symbol named '" + *limit.until_symbol + "'");
    s.until_address = symbol->value & ~1U;
  }
  s.passes_wanted = limit.passes;
  if (limit.passes && s.melody_address == kNoAddress) {
    throw std::invalid_argument(image_.label() + ": has no Melody routine, so passes of the tune cannot be counted");
  }

  // The first cycle at which the run must look up again: the time limit or
  // the next pend from outside.
  const auto next_deadline = [&] {
    Cycles deadline = std::numeric_limits<Cycles>::max();
    if (limit.time) deadline = std::min(deadline, models_.clock.first_cycle_at_or_after(*limit.time));
    if (s.next_pend < options_.pends.size()) {
      deadline = std::min(deadline, models_.clock.first_cycle_at_or_after(options_.pends[s.next_pend].at));
    }
    return deadline;
  };

  for (;;) {
    // Pends from outside that are due now.
    while (s.next_pend < options_.pends.size() && options_.pends[s.next_pend].at <= now()) {
      exceptions_.pend(options_.pends[s.next_pend].exception);
      ++s.next_pend;
    }
    if (limit.time && now() >= *limit.time) return s.result_of(StopReason::time_limit, "device time limit reached");
    if (!s.halted && cycles_ - s.last_rom_call >= options_.stall_cycles) {
      return s.result_of(StopReason::error, "runaway: " + std::to_string(options_.stall_cycles) +
                                                " cycles without a call into the ROM, now at " + s.where(s.pc));
    }
    const bool primask = (engine_.reg(UC_ARM_REG_PRIMASK) & 1U) != 0;
    if (const auto number = exceptions_.next_to_take(primask)) {
      // The interrupted delay, if any, is abandoned: exception return is not modelled.
      s.delay_remaining = 0;
      s.stub_done = kNoAddress;
      s.halted = false;
      if (auto stopped = s.take_exception(*number, s.pc, exception_name(*number) + " set pending")) return *stopped;
      continue;
    }
    if (s.halted) {
      // A core in a branch to itself only spins: device time passes to the
      // next thing that could move it, a pend falling due or the time limit.
      const Cycles wake = next_deadline();
      if (wake == std::numeric_limits<Cycles>::max()) return s.halted_at(s.pc);
      cycles_ = std::max(cycles_, wake);
      s.pin.advance_to(cycles_);
      if (limit.time && now() >= *limit.time) return s.halted_at(s.pc);
      continue;
    }

    // A delay cut short by a deadline goes on when the stub is reached again.
    s.deadline = next_deadline();
    s.next_check = std::min(s.deadline, s.last_rom_call + options_.stall_cycles);
    s.event = Event::none;
    s.last_address = kNoAddress;

    const uc_err error = uc_emu_start(engine_.get(), s.pc | 1U, kNeverReached, 0, 0);
    const std::uint32_t stopped_pc = engine_.reg(UC_ARM_REG_PC);
    // After a memory error Unicorn's PC may be stale; the code hook saw the culprit.
    const std::uint32_t culprit = s.last_address != kNoAddress ? s.last_address : stopped_pc;

    if (error != UC_ERR_OK) {
      std::optional<RunResult> stopped;
      switch (error) {
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_READ_PROT:
        case UC_ERR_WRITE_PROT: {
          const bool write = error == UC_ERR_WRITE_UNMAPPED || error == UC_ERR_WRITE_PROT;
          const std::string access = std::string(write ? "write to " : "read of ") +
                                     (error == UC_ERR_WRITE_PROT ? "read-only memory at " : "unmapped address ") +
                                     hex_word(s.unmapped_address);
          const bool below_sram = s.unmapped_address < memory_map::kSramBase &&
                                  s.unmapped_address >= memory_map::kSramBase - 0x1000 && write;
          stopped = s.raise_fault(
              exception::kBusFault, fault_status::kPreciseErr, culprit,
              "BusFault: " + access + " by " + s.where(culprit) + (below_sram ? " (stack overflow below SRAM)" : ""));
          break;
        }
        case UC_ERR_FETCH_UNMAPPED:
        case UC_ERR_FETCH_PROT:
          stopped =
              s.raise_fault(exception::kBusFault, fault_status::kIbusErr, stopped_pc,
                            "BusFault: instruction fetch from " + hex_word(stopped_pc) + ", where nothing is mapped");
          break;
        case UC_ERR_INSN_INVALID:
          if ((engine_.reg(UC_ARM_REG_XPSR) & kThumbBit) == 0) {
            stopped = s.raise_fault(
                exception::kUsageFault, fault_status::kInvState, stopped_pc,
                "UsageFault: branch to " + hex_word(stopped_pc) + " without the Thumb bit (invalid state)");
          } else {
            stopped = s.raise_fault(exception::kUsageFault, fault_status::kUndefInstr, culprit,
                                    "UsageFault: undefined instruction at " + s.where(culprit));
          }
          break;
        default:
          return s.result_of(StopReason::error,
                             std::string("emulator error at ") + s.where(culprit) + ": " + uc_strerror(error));
      }
      if (stopped) return *stopped;
      continue;
    }

    s.pc = stopped_pc;
    switch (s.event) {
      case Event::none:
        // Only a WFI ends emulation by itself: with nothing to wake it, it sleeps for ever.
        return s.halted_at(culprit);
      case Event::checkpoint:
        continue;
      case Event::halted:
        return s.halted_at(stopped_pc);
      case Event::reached_symbol:
        return s.result_of(StopReason::reached_symbol, "reached " + *limit.until_symbol);
      case Event::returned:
        return s.result_of(StopReason::returned, "returned");
      case Event::passes_done:
        return s.result_of(StopReason::passes, std::to_string(*limit.passes) + " pass(es) of the tune completed");
      case Event::rom_error:
        return s.result_of(StopReason::error, s.event_detail);
      case Event::rom_bus_fault:
        if (auto stopped = s.raise_fault(exception::kBusFault, fault_status::kPreciseErr, stopped_pc,
                                         "BusFault: " + s.event_detail)) {
          return *stopped;
        }
        continue;
      case Event::no_coprocessor:
        if (auto stopped = s.raise_fault(exception::kUsageFault, fault_status::kNoCp, stopped_pc,
                                         "UsageFault: floating-point instruction at " + s.where(stopped_pc) +
                                             " while CPACR denies access to CP10 and CP11")) {
          return *stopped;
        }
        continue;
      case Event::interrupt: {
        const std::uint32_t number = s.interrupt_number;
        std::optional<RunResult> stopped;
        if (number == 2) {  // SVC: the PC is already past the instruction
          exceptions_.pend(exception::kSvCall);
          continue;
        }
        if (number == 7) {
          // With no debugger attached and DebugMonitor disabled, BKPT escalates.
          stopped = s.raise_fault(exception::kHardFault, 0, stopped_pc,
                                  "BKPT at " + s.where(stopped_pc) + " with no debugger");
        } else if (number == 8) {
          return s.result_of(StopReason::error, "exception return to " + hex_word(stopped_pc) +
                                                    ": returning from a handler is not modelled by the bench");
        } else if (number == 18) {
          stopped = s.raise_fault(exception::kUsageFault, fault_status::kInvState, stopped_pc,
                                  "UsageFault: execution at " + hex_word(stopped_pc) + " without the Thumb bit");
        } else {
          stopped = s.raise_fault(
              exception::kUsageFault, fault_status::kUndefInstr, culprit,
              "UsageFault: exception " + std::to_string(number) + " raised by the core at " + s.where(culprit));
        }
        if (stopped) return *stopped;
        continue;
      }
    }
  }
}

void Bench::finish(const RunResult& result) {
  impl_->pin.advance_to(cycles_);
  const RunEnd end{cycles_, now(), std::string(stop_reason_word(result.reason)), result.detail};
  for (TraceSink* sink : impl_->sinks) sink->finish(end);
}

}  // namespace bench
