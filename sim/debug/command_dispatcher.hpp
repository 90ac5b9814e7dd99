// Turns one packet's payload into calls on a DebugTarget and the payloads of
// the replies. It keeps no connection state beyond what the client said it
// supports; acknowledgements, no-ack mode and running the target belong to
// the session around it.
//
// Error replies: E01 a request that does not parse, E02 a length or range
// past what the server takes, E03 a request the target refused (a breakpoint
// where none can be, flash outside its blocks), E04 a breakpoint or watchpoint
// for which the debug unit has no comparator left, E0e memory the debugger cannot
// reach, E00 an unknown qXfer object. An empty reply, as the protocol says,
// means the packet is not supported.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_target.hpp"

namespace bench::debug {

// extended: the client asked for extended-remote (`!`); attach: vAttach;
// restart: vRun. The session sends the stop reply of those two.
enum class SessionAction { none, resume, detach, kill, start_no_ack, extended, attach, restart };

struct Dispatch {
  std::vector<std::string> replies;  // payloads in the order they go out; none for `k`
  SessionAction action = SessionAction::none;
  ResumeMode resume_mode = ResumeMode::go;
};

class CommandDispatcher {
 public:
  // packet_size: the largest payload the server accepts (advertised as PacketSize).
  CommandDispatcher(DebugTarget& target, std::size_t packet_size);

  Dispatch dispatch(std::string_view payload, const StopEvent& last_stop);

  // The console text (as O packets) and the stop reply for a stop.
  std::vector<std::string> stop_replies(const StopEvent& stop) const;
  std::string stop_reply(const StopEvent& stop) const;
  // Text for GDB's console as O packets that each fit the packet size.
  std::vector<std::string> console_packets(std::string_view text) const;

  std::size_t packet_size() const { return packet_size_; }

 private:
  Dispatch query_supported(std::string_view payload);
  Dispatch transfer(std::string_view payload);
  Dispatch monitor(std::string_view payload);
  Dispatch vcont(std::string_view payload);
  Dispatch flash_erase(std::string_view payload);
  Dispatch flash_write(std::string_view payload);
  Dispatch read_registers();
  Dispatch write_registers(std::string_view hex);
  Dispatch read_register(std::string_view payload);
  Dispatch write_register(std::string_view payload);
  Dispatch read_memory(std::string_view payload);
  Dispatch write_memory_hex(std::string_view payload);
  Dispatch write_memory_binary(std::string_view payload);
  Dispatch resume(std::string_view payload, ResumeMode mode, bool with_signal);
  Dispatch breakpoint(std::string_view payload, bool insert);

  std::optional<MemoryRegion> flash_region_holding(std::uint32_t address, std::uint64_t length) const;

  DebugTarget& target_;
  std::size_t packet_size_;
  bool client_swbreak_ = false;
  bool client_hwbreak_ = false;
};

}  // namespace bench::debug
