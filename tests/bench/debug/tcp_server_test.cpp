// The listener and the server over real loopback sockets: free ports, address
// parsing, a second client refused while the first is served, Ctrl-C reaching
// a running target, and a client that vanishes in the middle of a packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "debug/gdb_server.hpp"
#include "debug/packet_framing.hpp"
#include "fake_target.hpp"

namespace bench::debug {
namespace {

struct AddressCase {
  const char* text;
  const char* host;
  std::uint16_t port;
};

TEST(ListenAddress, HostDefaultsToLoopback) {
  const AddressCase cases[] = {
      {"3333", "127.0.0.1", 3333},           {"0", "127.0.0.1", 0},       {"0.0.0.0:1234", "0.0.0.0", 1234},
      {"localhost:2331", "localhost", 2331}, {"[::1]:2000", "::1", 2000},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    const ListenAddress address = parse_listen_address(c.text);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
  for (const char* bad : {"", "host:", ":12", "65536", "abc", "12x", "-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_listen_address(bad), std::invalid_argument);
  }
}

// A plain blocking client, as GDB is one. Reads give up after ten seconds so
// that a broken server fails the test instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A small window, so that a client that does not read fills it soon.
    const int window = 4096;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    connected_ = ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }
  // Reads until `count` bytes have come, or the peer closed: what came.
  std::string read(std::size_t count) {
    std::string got;
    while (got.size() < count) {
      pollfd entry{fd_.get(), POLLIN, 0};
      if (::poll(&entry, 1, 10'000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::recv(fd_.get(), buffer, std::min(sizeof buffer, count - got.size()), 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One packet: up to its '#' and the two checksum digits.
  std::string read_packet() {
    std::string got;
    while (got.size() < 3 || got[got.size() - 3] != '#') {
      const std::string byte = read(1);
      if (byte.empty()) break;
      got += byte;
    }
    return got;
  }
  bool closed_by_peer() {
    pollfd entry{fd_.get(), POLLIN, 0};
    if (::poll(&entry, 1, 10'000) <= 0) return false;
    char byte = 0;
    return ::recv(fd_.get(), &byte, 1, 0) == 0;
  }
  void close() { fd_.reset(); }
  // Sends what the peer takes of `bytes` within `limit`, without blocking on
  // a full window; returns how much went.
  std::size_t send_what_fits(std::string_view bytes, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::size_t sent = 0;
    while (sent < bytes.size() && std::chrono::steady_clock::now() < until) {
      const ssize_t n = ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        break;  // the peer is gone
      }
    }
    return sent;
  }

 private:
  UniqueFd fd_;
  bool connected_ = false;
};

TEST(TcpListener, PortZeroPicksAFreePortAndReportsIt) {
  TcpListener first(parse_listen_address("0"));
  TcpListener second(parse_listen_address("127.0.0.1:0"));
  EXPECT_NE(first.port(), 0);
  EXPECT_NE(first.port(), second.port());
  EXPECT_FALSE(first.accept()) << "nobody is waiting";
  Client client(first.port());
  ASSERT_TRUE(client.connected());
}

TEST(TcpListener, KnowsWhenItListensBeyondThisMachine) {
  struct Case {
    const char* address;
    bool loopback_only;
  };
  for (const Case& c : {Case{"127.0.0.1:0", true}, Case{"127.0.0.2:0", true}, Case{"localhost:0", true},
                        Case{"0.0.0.0:0", false}, Case{"[::1]:0", true}, Case{"[::]:0", false}}) {
    SCOPED_TRACE(c.address);
    std::optional<TcpListener> listener;
    try {
      listener.emplace(parse_listen_address(c.address));
    } catch (const SocketError& error) {
      // A machine without IPv6 cannot listen on its addresses at all.
      if (std::string(c.address).front() == '[') continue;
      FAIL() << error.what();
    }
    EXPECT_EQ(listener->loopback_only(), c.loopback_only);
  }
}

TEST(TcpListener, PortInUseOrUnknownHostIsOneClearError) {
  TcpListener taken(parse_listen_address("0"));
  try {
    TcpListener again(ListenAddress{"127.0.0.1", taken.port()});
    FAIL() << "a port in use was taken twice";
  } catch (const SocketError& error) {
    EXPECT_NE(std::string(error.what()).find("127.0.0.1:" + std::to_string(taken.port())), std::string::npos);
  }
  EXPECT_THROW(TcpListener(ListenAddress{"no-such-host.invalid", 0}), SocketError);
}

TEST(GdbServer, ServesOneClientRefusesASecondAndSeesCtrlC) {
  TcpListener listener(parse_listen_address("0"));
  testing::FakeTarget target;
  SessionEnd end = SessionEnd::none;
  std::thread server([&] { end = GdbServer(listener).serve(target); });

  Client gdb(listener.port());
  ASSERT_TRUE(gdb.connected());
  gdb.send("+$QStartNoAckMode#b0");
  EXPECT_EQ(gdb.read(7), "+$OK#9a");

  Client intruder(listener.port());
  ASSERT_TRUE(intruder.connected()) << "the kernel completes the handshake";
  gdb.send("$qC#b4");
  EXPECT_EQ(gdb.read_packet(), "$QC1#c5");
  EXPECT_TRUE(intruder.closed_by_peer()) << "a second debugger is turned away";

  // The fake runs until halted; Ctrl-C must reach it between slices.
  gdb.send("$c#63");
  gdb.send("\x03");
  const std::string stop = gdb.read_packet();
  EXPECT_EQ(stop.substr(0, 4), "$T02") << stop;

  // Gone in the middle of a packet: the session ends, the target is let go.
  gdb.send("$m0,");
  gdb.close();
  server.join();
  EXPECT_EQ(end, SessionEnd::disconnected);
  EXPECT_EQ(target.halts, 1);
  EXPECT_EQ(target.detaches, 1);
}

// A client that asks and asks but never reads: once its window is full the
// server waits no longer than its send timeout, then ends the session (the
// target is let go and the run can go on), never blocking for ever.
TEST(GdbServer, EndsTheSessionWithAClientThatStopsReading) {
  TcpListener listener(parse_listen_address("0"));
  testing::FakeTarget target;
  std::vector<std::string> said;
  ServeOptions options;
  options.send_timeout_ms = 200;
  options.log = [&](const std::string& line) { said.push_back(line); };
  std::atomic<bool> served{false};
  SessionEnd end = SessionEnd::none;
  std::thread server([&] {
    end = GdbServer(listener, options).serve(target);
    served = true;
  });

  Client gdb(listener.port());
  ASSERT_TRUE(gdb.connected());
  gdb.send("+$QStartNoAckMode#b0");
  EXPECT_EQ(gdb.read(7), "+$OK#9a");
  const std::string request = frame_packet("m0,400");  // 2 KiB of reply each
  std::string requests;
  for (int i = 0; i < 8000; ++i) requests += request;
  gdb.send_what_fits(requests, std::chrono::seconds(10));

  for (int wait = 0; wait < 1000 && !served; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(served) << "the server is still blocked sending to a client that does not read";
  gdb.close();  // lets a blocked server go, so that the test ends either way
  server.join();
  EXPECT_EQ(end, SessionEnd::disconnected);
  EXPECT_EQ(target.detaches, 1);
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.back().find("read nothing for 0.2 s"), std::string::npos) << said.back();
}

// Many clients turned away while one is attached: the first is told at once,
// the rest counted in one line at the end of the session.
TEST(GdbServer, TellsTheFirstRefusalAndCountsTheRest) {
  TcpListener listener(parse_listen_address("0"));
  testing::FakeTarget target;
  std::vector<std::string> said;
  ServeOptions options;
  options.log = [&](const std::string& line) { said.push_back(line); };
  std::thread server([&] { GdbServer(listener, options).serve(target); });

  Client gdb(listener.port());
  ASSERT_TRUE(gdb.connected());
  gdb.send("+$qC#b4");
  EXPECT_EQ(gdb.read(8), "+$QC1#c5");
  constexpr int kIntruders = 200;
  for (int i = 0; i < kIntruders; ++i) {
    Client intruder(listener.port());
    ASSERT_TRUE(intruder.connected());
    EXPECT_TRUE(intruder.closed_by_peer()) << "intruder " << i;
  }
  gdb.send("$D#44");
  EXPECT_EQ(gdb.read(7), "+$OK#9a");
  server.join();
  const auto count = [&](const std::string& part) {
    return std::count_if(said.begin(), said.end(),
                         [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_EQ(count("refused a second debugger connection"), 1);
  EXPECT_EQ(count("refused " + std::to_string(kIntruders - 1) + " more debugger connections"), 1);
  EXPECT_LE(said.size(), 5U) << "not one line per refusal";
}

}  // namespace
}  // namespace bench::debug
