#include "debug/tcp_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace bench::debug {
namespace {

std::string system_error_text() { return std::strerror(errno); }

void set_nonblocking(int fd) {
  // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): fcntl(2) is variadic in the C API
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    throw SocketError("cannot make a socket non-blocking: " + system_error_text());
  }
}

std::uint16_t parse_port(std::string_view text, std::string_view whole) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > 65535) {
    throw std::invalid_argument("'" + std::string(whole) + "' is not [HOST:]PORT with a port from 0 to 65535");
  }
  return static_cast<std::uint16_t>(value);
}

struct AddrinfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ListenAddress parse_listen_address(std::string_view text) {
  ListenAddress address;
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    address.port = parse_port(text, text);
    return address;
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) throw std::invalid_argument("'" + std::string(text) + "' has an empty host before the port");
  address.host = std::string(host);
  address.port = parse_port(text.substr(colon + 1), text);
  return address;
}

SendResult TcpStream::write_all(std::string_view bytes, int timeout_ms) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The client's window is full: wait for it to read, up to the limit.
        pollfd entry{fd_.get(), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno != EINTR) return SendResult::gone;
        if (ready == 0) return SendResult::timed_out;
        continue;
      }
      return SendResult::gone;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return SendResult::sent;
}

std::optional<std::size_t> TcpStream::read_available(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return std::size_t{0};  // a reset connection is as gone as a closed one
  }
}

TcpListener::TcpListener(const ListenAddress& address) : host_(address.host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port_text = std::to_string(address.port);
  if (const int status = getaddrinfo(address.host.c_str(), port_text.c_str(), &hints, &found); status != 0) {
    throw SocketError("cannot listen on " + address.host + ":" + port_text + ": " + gai_strerror(status));
  }
  const std::unique_ptr<addrinfo, AddrinfoDeleter> list(found);
  std::string last_error = "no address";
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    UniqueFd socket_fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
    if (!socket_fd.valid()) {
      last_error = system_error_text();
      continue;
    }
    const int yes = 1;
    ::setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(socket_fd.get(), entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(socket_fd.get(), 4) != 0) {
      last_error = system_error_text();
      continue;
    }
    sockaddr_storage bound{};
    socklen_t bound_size = sizeof bound;
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's address types, one storage seen as each
    if (::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
      last_error = system_error_text();
      continue;
    }
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    if (bound.ss_family == AF_INET6) {
      const in6_addr& bound_host = reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_addr;
      loopback_only_ = IN6_IS_ADDR_LOOPBACK(&bound_host) != 0 ||
                       (IN6_IS_ADDR_V4MAPPED(&bound_host) != 0 && bound_host.s6_addr[12] == 127);
    } else {
      loopback_only_ = (ntohl(reinterpret_cast<const sockaddr_in*>(&bound)->sin_addr.s_addr) >> 24) == 127;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)
    set_nonblocking(socket_fd.get());
    fd_ = std::move(socket_fd);
    return;
  }
  throw SocketError("cannot listen on " + address.host + ":" + port_text + ": " + last_error);
}

std::optional<TcpStream> TcpListener::accept() {
  for (;;) {
    UniqueFd accepted(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (accepted.valid()) {
      // Packets are written whole and small; waiting to coalesce them only adds latency.
      const int yes = 1;
      ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      return TcpStream(std::move(accepted));
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return std::nullopt;
  }
}

std::vector<bool> wait_readable(std::span<const int> fds, int timeout_ms) {
  std::vector<pollfd> entries(fds.size());
  std::ranges::transform(fds, entries.begin(), [](int fd) { return pollfd{fd, POLLIN, 0}; });
  int ready = 0;
  do {
    ready = ::poll(entries.data(), entries.size(), timeout_ms);
  } while (ready < 0 && errno == EINTR);
  std::vector<bool> readable(fds.size(), false);
  if (ready <= 0) return readable;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    readable[i] = (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  return readable;
}

}  // namespace bench::debug
