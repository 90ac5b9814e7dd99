// TCP for the GDB server: an owned descriptor, a listening socket and a
// connected stream, and a wait for readability on several of them at once.
// Errors that mean the setup cannot work (a host that does not resolve, a port
// in use) throw SocketError with one line naming the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench::debug {

class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one file descriptor; closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // 0: the system picks a free one
};

// "[HOST:]PORT"; "[::1]:3333" for an IPv6 literal. Throws std::invalid_argument.
ListenAddress parse_listen_address(std::string_view text);

enum class SendResult { sent, gone, timed_out };

class TcpStream {
 public:
  explicit TcpStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // The whole buffer in order, however many system calls it takes: gone once
  // the peer is, timed out when it took nothing for `timeout_ms` (negative:
  // no limit) while bytes were waiting to be sent.
  SendResult write_all(std::string_view bytes, int timeout_ms = -1);
  // What is there now, up to the buffer's size: nullopt when nothing is
  // waiting, an empty result when the peer has closed.
  std::optional<std::size_t> read_available(std::span<char> buffer);

  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

class TcpListener {
 public:
  explicit TcpListener(const ListenAddress& address);

  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }
  // Bound to a loopback address only (127.0.0.0/8, ::1): no other machine can connect.
  bool loopback_only() const { return loopback_only_; }
  int fd() const { return fd_.get(); }
  // A waiting connection, or nullopt if none is waiting.
  std::optional<TcpStream> accept();

 private:
  UniqueFd fd_;
  std::string host_;
  std::uint16_t port_ = 0;
  bool loopback_only_ = false;
};

// Waits up to timeout_ms (negative: no limit) until one of the descriptors
// can be read (or has closed); says which.
std::vector<bool> wait_readable(std::span<const int> fds, int timeout_ms);

}  // namespace bench::debug
