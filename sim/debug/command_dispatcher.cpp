#include "debug/command_dispatcher.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "debug/hex_codec.hpp"
#include "debug/packet_framing.hpp"
#include "debug/register_layout.hpp"
#include "debug/target_description.hpp"

namespace bench::debug {
namespace {

// The one thread GDB is shown.
constexpr std::string_view kThreadId = "1";

const std::string kBadRequest = "E01";
const std::string kTooLong = "E02";
const std::string kRefused = "E03";
const std::string kNoMemory = "E0e";
const std::string kUnknownObject = "E00";
const std::string kNoComparator = "E04";

Dispatch reply(std::string payload) { return Dispatch{{std::move(payload)}, SessionAction::none, ResumeMode::go}; }

// "a,b" into its halves at the first separator; nullopt without one.
std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + 1)};
}

struct AddressLength {
  std::uint32_t address;
  std::uint32_t length;
};

// "addr,length" in hex.
std::optional<AddressLength> parse_address_length(std::string_view text) {
  const auto parts = split_at(text, ',');
  if (!parts) return std::nullopt;
  const auto address = parse_hex_u32(parts->first);
  const auto length = parse_hex_u32(parts->second);
  if (!address || !length) return std::nullopt;
  return AddressLength{*address, *length};
}

bool wraps(std::uint32_t address, std::uint64_t length) { return std::uint64_t{address} + length > 0x1'0000'0000ULL; }

// The packet's name: up to its first ':', ',' or ';' (qSupported:..., qRcmd,..., vCont;c).
std::string_view packet_name(std::string_view payload) { return payload.substr(0, payload.find_first_of(":,;")); }

bool thread_matches(std::string_view id) { return id.empty() || id == "-1" || id == "0" || id == kThreadId; }

std::string signal_digits(Signal signal) { return hex_byte(static_cast<std::uint8_t>(signal)); }

std::string_view watch_word(BreakpointType type) {
  switch (type) {
    case BreakpointType::read_watch:
      return "rwatch";
    case BreakpointType::access_watch:
      return "awatch";
    default:
      return "watch";
  }
}

}  // namespace

CommandDispatcher::CommandDispatcher(DebugTarget& target, std::size_t packet_size)
    : target_(target), packet_size_(packet_size) {}

std::vector<std::string> CommandDispatcher::console_packets(std::string_view text) const {
  std::vector<std::string> packets;
  const std::size_t chunk = (packet_size_ - 1) / 2;
  for (std::size_t at = 0; at < text.size(); at += chunk) packets.push_back("O" + hex_text(text.substr(at, chunk)));
  return packets;
}

std::string CommandDispatcher::stop_reply(const StopEvent& stop) const {
  if (stop.cause == StopCause::exited) return "W" + hex_byte(stop.exit_code);
  std::string out = "T" + signal_digits(stop.signal);
  // The registers GDB looks at first, so that a stop costs no further round trip.
  for (const unsigned number : {gdb_register::kR7, gdb_register::kSp, gdb_register::kLr, gdb_register::kPc}) {
    if (const auto value = target_.read_register(number)) {
      out += hex_byte(static_cast<std::uint8_t>(number)) + ":" + hex_le(*value, 4) + ";";
    }
  }
  out += "thread:" + std::string(kThreadId) + ";";
  if (stop.cause == StopCause::breakpoint) {
    if (stop.hit == BreakpointType::software && client_swbreak_) out += "swbreak:;";
    if (stop.hit == BreakpointType::hardware && client_hwbreak_) out += "hwbreak:;";
  } else if (stop.cause == StopCause::watchpoint) {
    out += std::string(watch_word(stop.hit)) + ":" + hex_number(stop.data_address) + ";";
  }
  return out;
}

std::vector<std::string> CommandDispatcher::stop_replies(const StopEvent& stop) const {
  std::vector<std::string> packets = console_packets(stop.console);
  packets.push_back(stop_reply(stop));
  return packets;
}

Dispatch CommandDispatcher::dispatch(std::string_view payload, const StopEvent& last_stop) {
  if (payload.empty()) return reply("");
  const std::string_view rest = payload.substr(1);
  switch (payload.front()) {
    case '?':
      return reply(stop_reply(last_stop));
    case 'g':
      return read_registers();
    case 'G':
      return write_registers(rest);
    case 'p':
      return read_register(rest);
    case 'P':
      return write_register(rest);
    case 'm':
      return read_memory(rest);
    case 'M':
      return write_memory_hex(rest);
    case 'X':
      return write_memory_binary(rest);
    case 'c':
      return resume(rest, ResumeMode::go, false);
    case 'C':
      return resume(rest, ResumeMode::go, true);
    case 's':
      return resume(rest, ResumeMode::step, false);
    case 'S':
      return resume(rest, ResumeMode::step, true);
    case 'Z':
      return breakpoint(rest, true);
    case 'z':
      return breakpoint(rest, false);
    case 'k':
      return Dispatch{{}, SessionAction::kill, ResumeMode::go};
    case '!':
      return Dispatch{{"OK"}, SessionAction::extended, ResumeMode::go};
    case 'D':
      return Dispatch{{"OK"}, SessionAction::detach, ResumeMode::go};
    case 'H':
      return reply(rest.size() >= 1 && thread_matches(rest.substr(1)) ? "OK" : kBadRequest);
    case 'T':
      return reply(thread_matches(rest) ? "OK" : kBadRequest);
    default:
      break;
  }

  const std::string_view name = packet_name(payload);
  if (name == "qSupported") return query_supported(payload);
  if (name == "qXfer") return transfer(payload);
  if (name == "qRcmd") return monitor(payload);
  if (name == "qAttached") return reply("1");  // the core was there before the client came
  if (name == "qC") return reply("QC" + std::string(kThreadId));
  if (name == "qfThreadInfo") return reply("m" + std::string(kThreadId));
  if (name == "qsThreadInfo") return reply("l");
  if (name == "qSymbol") return reply("OK");  // no symbols wanted
  if (name == "QStartNoAckMode") return Dispatch{{"OK"}, SessionAction::start_no_ack, ResumeMode::go};
  if (name == "vCont?") return reply("vCont;c;C;s;S");
  if (name == "vCont") return vcont(payload);
  if (name == "vKill") return Dispatch{{"OK"}, SessionAction::kill, ResumeMode::go};
  // The one process there is: the core (its id is the thread's).
  if (name == "vAttach") {
    const std::string_view pid = payload.substr(std::min(payload.size(), std::string_view("vAttach;").size()));
    if (!thread_matches(pid)) return reply(kBadRequest);
    return Dispatch{{}, SessionAction::attach, ResumeMode::go};
  }
  if (name == "vRun") return Dispatch{{}, SessionAction::restart, ResumeMode::go};
  if (name == "vFlashErase") return flash_erase(payload);
  if (name == "vFlashWrite") return flash_write(payload);
  if (name == "vFlashDone") return reply(target_.flash_done() ? "OK" : kRefused);
  return reply("");
}

Dispatch CommandDispatcher::query_supported(std::string_view payload) {
  client_swbreak_ = false;
  client_hwbreak_ = false;
  if (const auto features = split_at(payload, ':')) {
    std::string_view list = features->second;
    while (!list.empty()) {
      const auto end = list.find(';');
      const std::string_view feature = list.substr(0, end);
      if (feature == "swbreak+") client_swbreak_ = true;
      if (feature == "hwbreak+") client_hwbreak_ = true;
      list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    }
  }
  std::string out = "PacketSize=" + hex_number(packet_size_) + ";qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;vContSupported+";
  if (client_swbreak_) out += ";swbreak+";
  if (client_hwbreak_) out += ";hwbreak+";
  return reply(out);
}

// qXfer:OBJECT:read:ANNEX:OFFSET,LENGTH
Dispatch CommandDispatcher::transfer(std::string_view payload) {
  std::array<std::string_view, 5> fields;
  std::string_view rest = payload;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto end = i + 1 < fields.size() ? rest.find(':') : std::string_view::npos;
    if (i + 1 < fields.size() && end == std::string_view::npos) return reply(kBadRequest);
    fields.at(i) = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (fields[2] != "read") return reply("");
  const auto range = parse_address_length(fields[4]);
  if (!range) return reply(kBadRequest);

  std::string document;
  if (fields[1] == "features" && fields[3] == "target.xml") {
    document = target_description_xml();
  } else if (fields[1] == "memory-map" && fields[3].empty()) {
    document = memory_map_xml(target_.memory_regions());
  } else if (fields[1] == "features" || fields[1] == "memory-map") {
    return reply(kUnknownObject);
  } else {
    return reply("");
  }
  if (range->address >= document.size()) return reply("l");
  const std::size_t length = std::min({std::size_t{range->length}, packet_size_ - 1, document.size() - range->address});
  const bool last = range->address + length >= document.size();
  return reply((last ? "l" : "m") + escape_binary(std::string_view(document).substr(range->address, length)));
}

Dispatch CommandDispatcher::monitor(std::string_view payload) {
  const auto parts = split_at(payload, ',');
  if (!parts) return reply(kBadRequest);
  const auto command = text_from_hex(parts->second);
  if (!command) return reply(kBadRequest);
  Dispatch out{console_packets(target_.monitor(*command)), SessionAction::none, ResumeMode::go};
  out.replies.push_back("OK");
  return out;
}

// vCont;ACTION[:THREAD][;ACTION[:THREAD]]...: the first action that names
// this thread, or all threads, is the one taken.
Dispatch CommandDispatcher::vcont(std::string_view payload) {
  std::string_view actions = payload.substr(std::string_view("vCont").size());
  while (!actions.empty() && actions.front() == ';') {
    actions.remove_prefix(1);
    const auto end = actions.find(';');
    const std::string_view action = actions.substr(0, end);
    actions = end == std::string_view::npos ? std::string_view{} : actions.substr(end);
    const auto colon = action.find(':');
    const std::string_view verb = action.substr(0, colon);
    const std::string_view thread = colon == std::string_view::npos ? std::string_view{} : action.substr(colon + 1);
    if (verb.empty()) return reply(kBadRequest);
    const char letter = verb.front();
    const bool takes_signal = letter == 'C' || letter == 'S';
    if ((letter != 'c' && letter != 's' && !takes_signal) || (takes_signal ? verb.size() != 3 : verb.size() != 1)) {
      return reply(kBadRequest);
    }
    if (takes_signal && !parse_hex_u32(verb.substr(1))) return reply(kBadRequest);
    if (!thread_matches(thread)) continue;
    const ResumeMode mode = letter == 's' || letter == 'S' ? ResumeMode::step : ResumeMode::go;
    return Dispatch{{}, SessionAction::resume, mode};
  }
  return reply(kBadRequest);
}

std::optional<MemoryRegion> CommandDispatcher::flash_region_holding(std::uint32_t address, std::uint64_t length) const {
  for (const MemoryRegion& region : target_.memory_regions()) {
    if (region.kind != MemoryRegion::Kind::flash) continue;
    if (address >= region.start && std::uint64_t{address} + length <= std::uint64_t{region.start} + region.length) {
      return region;
    }
  }
  return std::nullopt;
}

// vFlashErase:ADDR,LENGTH, whole blocks of one flash region.
Dispatch CommandDispatcher::flash_erase(std::string_view payload) {
  const auto parts = split_at(payload, ':');
  const auto range = parts ? parse_address_length(parts->second) : std::nullopt;
  if (!range) return reply(kBadRequest);
  const auto region = flash_region_holding(range->address, range->length);
  if (!region || range->length == 0) return reply(kRefused);
  const std::uint32_t block = region->flash_block_size == 0 ? 1 : region->flash_block_size;
  if ((range->address - region->start) % block != 0 || range->length % block != 0) return reply(kRefused);
  return reply(target_.flash_erase(range->address, range->length) ? "OK" : kRefused);
}

// vFlashWrite:ADDR:BINARY
Dispatch CommandDispatcher::flash_write(std::string_view payload) {
  const auto parts = split_at(payload, ':');
  const auto data = parts ? split_at(parts->second, ':') : std::nullopt;
  const auto address = data ? parse_hex_u32(data->first) : std::nullopt;
  if (!address) return reply(kBadRequest);
  if (!flash_region_holding(*address, data->second.size())) return reply(kRefused);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the packet's binary payload, its chars seen as bytes
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->second.data());
  return reply(target_.flash_write(*address, {bytes, data->second.size()}) ? "OK" : kRefused);
}

Dispatch CommandDispatcher::read_registers() {
  std::string out;
  const auto& table = register_table();
  for (unsigned number = 0; number < table.size(); ++number) {
    const unsigned bytes = register_bytes(table.at(number));
    if (const auto value = target_.read_register(number)) {
      out += hex_le(*value, bytes);
    } else {
      out.append(std::size_t{2} * bytes, 'x');
    }
  }
  return reply(out);
}

// G: the registers in `g` order; a shorter packet writes the leading ones.
Dispatch CommandDispatcher::write_registers(std::string_view hex) {
  const auto& table = register_table();
  std::vector<std::uint64_t> values;
  std::size_t at = 0;
  for (unsigned number = 0; number < table.size() && at < hex.size(); ++number) {
    const unsigned digits = 2U * register_bytes(table.at(number));
    const auto value = parse_hex_le(hex.substr(at, digits), register_bytes(table.at(number)));
    if (!value) return reply(kBadRequest);
    values.push_back(*value);
    at += digits;
  }
  if (at != hex.size()) return reply(kBadRequest);
  for (unsigned number = 0; number < values.size(); ++number) {
    if (!target_.write_register(number, values[number])) return reply(kRefused);
  }
  return reply("OK");
}

Dispatch CommandDispatcher::read_register(std::string_view payload) {
  const auto number = parse_hex_u32(payload);
  const auto info = number ? register_info(*number) : std::nullopt;
  if (!info) return reply(kBadRequest);
  if (const auto value = target_.read_register(*number)) return reply(hex_le(*value, register_bytes(*info)));
  return reply(std::string(std::size_t{2} * register_bytes(*info), 'x'));
}

Dispatch CommandDispatcher::write_register(std::string_view payload) {
  const auto parts = split_at(payload, '=');
  const auto number = parts ? parse_hex_u32(parts->first) : std::nullopt;
  const auto info = number ? register_info(*number) : std::nullopt;
  if (!info) return reply(kBadRequest);
  const auto value = parse_hex_le(parts->second, register_bytes(*info));
  if (!value) return reply(kBadRequest);
  return reply(target_.write_register(*number, *value) ? "OK" : kRefused);
}

Dispatch CommandDispatcher::read_memory(std::string_view payload) {
  const auto range = parse_address_length(payload);
  if (!range) return reply(kBadRequest);
  if (range->length == 0 || range->length > packet_size_ / 2 || wraps(range->address, range->length)) {
    return reply(kTooLong);
  }
  std::vector<std::uint8_t> bytes(range->length);
  if (!target_.read_memory(range->address, bytes)) return reply(kNoMemory);
  return reply(hex_bytes(bytes));
}

Dispatch CommandDispatcher::write_memory_hex(std::string_view payload) {
  const auto parts = split_at(payload, ':');
  const auto range = parts ? parse_address_length(parts->first) : std::nullopt;
  if (!range) return reply(kBadRequest);
  if (wraps(range->address, range->length)) return reply(kTooLong);
  const auto bytes = bytes_from_hex(parts->second);
  if (!bytes || bytes->size() != range->length) return reply(kBadRequest);
  if (bytes->empty()) return reply("OK");
  return reply(target_.write_memory(range->address, *bytes) ? "OK" : kNoMemory);
}

Dispatch CommandDispatcher::write_memory_binary(std::string_view payload) {
  const auto parts = split_at(payload, ':');
  const auto range = parts ? parse_address_length(parts->first) : std::nullopt;
  if (!range) return reply(kBadRequest);
  if (wraps(range->address, range->length)) return reply(kTooLong);
  if (parts->second.size() != range->length) return reply(kBadRequest);
  // A zero-length X is GDB asking whether binary writes work at all.
  if (range->length == 0) return reply("OK");
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the packet's binary payload, its chars seen as bytes
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(parts->second.data());
  return reply(target_.write_memory(range->address, {bytes, parts->second.size()}) ? "OK" : kNoMemory);
}

// c[ADDR], s[ADDR], Csig[;ADDR], Ssig[;ADDR]. A signal cannot be delivered to
// the core, so it is accepted and dropped.
Dispatch CommandDispatcher::resume(std::string_view payload, ResumeMode mode, bool with_signal) {
  std::string_view address_text = payload;
  if (with_signal) {
    const auto signal_end = payload.find(';');
    if (!parse_hex_u32(payload.substr(0, signal_end))) return reply(kBadRequest);
    address_text = signal_end == std::string_view::npos ? std::string_view{} : payload.substr(signal_end + 1);
  }
  if (!address_text.empty()) {
    const auto address = parse_hex_u32(address_text);
    if (!address) return reply(kBadRequest);
    if (!target_.write_register(gdb_register::kPc, *address)) return reply(kRefused);
  }
  return Dispatch{{}, SessionAction::resume, mode};
}

// Z/zTYPE,ADDR,KIND[;conditions]: for breakpoints KIND is 2 (16-bit Thumb),
// 3 (32-bit Thumb-2) or 4; for watchpoints the length in bytes.
Dispatch CommandDispatcher::breakpoint(std::string_view payload, bool insert) {
  const std::string_view head = payload.substr(0, payload.find(';'));
  const auto type_end = head.find(',');
  if (type_end != 1 || head.front() < '0' || head.front() > '9') return reply(kBadRequest);
  const int type_number = head.front() - '0';
  if (type_number > 4) return reply("");
  const auto range = parse_address_length(head.substr(2));
  if (!range) return reply(kBadRequest);
  const auto type = static_cast<BreakpointType>(type_number);
  std::uint32_t length = range->length;
  if (type == BreakpointType::software || type == BreakpointType::hardware) {
    if (length < 2 || length > 4) return reply(kBadRequest);
    length = length == 2 ? 2 : 4;
  } else if (length == 0 || wraps(range->address, length)) {
    return reply(kBadRequest);
  }
  if (!insert) return reply(target_.remove_breakpoint(type, range->address, length) ? "OK" : kRefused);
  switch (target_.insert_breakpoint(type, range->address, length)) {
    case Insertion::inserted:
      return reply("OK");
    case Insertion::no_comparator:
      return reply(kNoComparator);
    case Insertion::refused:
      break;
  }
  return reply(kRefused);
}

}  // namespace bench::debug
