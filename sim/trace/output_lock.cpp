#include "trace/output_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

std::runtime_error lock_error(const std::filesystem::path& path, std::string_view what) {
  std::string message = path.string();
  message += ": ";
  message += what;
  return std::runtime_error(message);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::filesystem::path OutputLock::path_for(const std::filesystem::path& folder, std::string_view stem) {
  std::string name(stem);
  name += ".tm4c-sim.lock";
  return folder / name;
}

OutputLock::OutputLock(const std::filesystem::path& folder, std::string_view stem) : path_(path_for(folder, stem)) {
  // A holder removes the file while it still holds the lock, so a lock taken
  // on a file that is no longer the one under the name is stale: try again.
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // O_NONBLOCK: a FIFO placed under the name must not hang the open.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) is variadic in the C API (its mode argument)
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error_number = errno;
      if (error_number == ELOOP) throw lock_error(path_, "is a symbolic link, not the bench's lock file");
      throw lock_error(path_, std::string("cannot create the lock file: ") + std::strerror(error_number));
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_size != 0) {
      ::close(fd);
      throw lock_error(path_, "exists and is not the bench's lock file (an empty file); remove it");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error_number = errno;
      ::close(fd);
      if (error_number == EWOULDBLOCK) {
        throw lock_error(path_, "another run is writing these outputs in the same folder");
      }
      throw lock_error(path_, std::string("cannot lock: ") + std::strerror(error_number));
    }
    struct stat named {};
    if (::lstat(path_.c_str(), &named) == 0 && same_file(held, named)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw lock_error(path_, "the lock file keeps being replaced by another run");
}

OutputLock::~OutputLock() {
  // Removed before the lock is released, so that no other run can lock this
  // file once it has gone from the folder.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace bench
