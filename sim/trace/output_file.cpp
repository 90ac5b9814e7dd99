#include "trace/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace bench {
namespace {

std::runtime_error file_error(const std::filesystem::path& path, std::string_view what, int error_number) {
  std::string message = path.string();
  message += ": ";
  message += what;
  message += ": ";
  message += std::strerror(error_number);
  return std::runtime_error(message);
}

// Eight random hex digits; a clash with an existing name only costs a retry.
// cppcheck-suppress constParameter ; std::random_device draws through a non-const call operator
std::string random_tag(std::random_device& random) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::uint32_t bits = random();
  std::string tag(8, '0');
  for (char& c : tag) {
    c = digits[bits & 0xF];
    bits >>= 4;
  }
  return tag;
}

// Puts `temporary` in the place of `target`, so that the target's name always
// holds a complete file: the old one, then the new. Renamed over a file, ext4
// starts writing the new one out at once (its auto_da_alloc safeguard, about
// a millisecond per 600 kB, more while the file replaced is still being
// written out); exchanging the two names costs none of that, and leaves the
// old file under the temporary's name, to be removed once the new one is to
// stay or put back if it is not. Anything but a regular file in the way (a
// folder, a link) is left to rename, as is a file system without exchanges.
// Returns -1 with errno on a failure, 1 when the old file was kept, 0 if not.
int replace(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
    return 1;
  }
  return ::rename(temporary.c_str(), target.c_str());
}

}  // namespace

PendingOutput::PendingOutput(std::filesystem::path target) : target_(std::move(target)) {
  constexpr int kAttempts = 64;
  std::random_device random;
  int error_number = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error_number == EEXIST; ++attempt) {
    std::filesystem::path candidate = target_;
    candidate += "." + random_tag(random) + ".partial";
    // O_EXCL refuses any existing name, a symbolic link included, so nothing
    // already in the folder is ever opened through this name.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open(2) is variadic in the C API (its mode argument)
    const int opened = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (opened >= 0) {
      fd_ = opened;
      temporary_ = std::move(candidate);
      armed_ = true;
      return;
    }
    error_number = errno;
  }
  throw file_error(target_, "cannot create a temporary file beside it", error_number);
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      armed_(std::exchange(other.armed_, false)),
      committed_(other.committed_),
      kept_old_(std::exchange(other.kept_old_, false)) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    fd_ = std::exchange(other.fd_, -1);
    armed_ = std::exchange(other.armed_, false);
    committed_ = other.committed_;
    kept_old_ = std::exchange(other.kept_old_, false);
  }
  return *this;
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (armed_) {
    // Either our unfinished file or, once put in place, the old one it replaced.
    ::unlink(temporary_.c_str());
    armed_ = false;
    kept_old_ = false;
  }
}

int PendingOutput::release_fd() { return std::exchange(fd_, -1); }

void PendingOutput::close() {
  if (fd_ < 0) {
    return;
  }
  // Closing can report a delayed write error, so its result matters.
  if (::close(std::exchange(fd_, -1)) != 0) {
    throw file_error(target_, "write failed", errno);
  }
}

void PendingOutput::put_in_place() {
  if (!armed_) {
    throw std::runtime_error(target_.string() + ": output already committed or discarded");
  }
  close();
  const int replaced = replace(temporary_, target_);
  if (replaced < 0) {
    throw file_error(target_, "cannot rename its temporary file onto it", errno);
  }
  // The old file, if kept, is now ours under the temporary's name; one left
  // behind by a crash is a temporary like any other.
  armed_ = replaced == 1;
  kept_old_ = replaced == 1;
  committed_ = true;
}

void PendingOutput::settle() noexcept {
  if (kept_old_) ::unlink(temporary_.c_str());
  kept_old_ = false;
  armed_ = false;
}

void PendingOutput::take_back() noexcept {
  if (!committed_) return;
  if (kept_old_) {
    // The old file back under the target's name, the new one under the temporary's, removed.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
      ::unlink(target_.c_str());
    }
    ::unlink(temporary_.c_str());
  } else {
    ::unlink(target_.c_str());
  }
  kept_old_ = false;
  armed_ = false;
  committed_ = false;
}

void PendingOutput::commit() {
  put_in_place();
  settle();
}

void check_output_target(const std::filesystem::path& target, const std::filesystem::path& input) {
  // The rename replaces the name itself, never what a symbolic link under it
  // points to, so the target is looked at without following links.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) != 0) {
    return;
  }
  if (S_ISDIR(existing.st_mode)) {
    throw std::runtime_error(target.string() + ": is a folder, so the output cannot be written there");
  }
  struct stat image {};
  if (::stat(input.c_str(), &image) == 0 && image.st_dev == existing.st_dev && image.st_ino == existing.st_ino) {
    throw std::runtime_error(target.string() + ": is the image " + input.string() +
                             " itself; writing this output would destroy it (use another --out folder)");
  }
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = target.filename().string() + ".";
  constexpr std::string_view kSuffix = ".partial";
  constexpr std::size_t kTagLength = 8;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != prefix.size() + kTagLength + kSuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string_view tag = std::string_view(name).substr(prefix.size(), kTagLength);
    if (tag.find_first_not_of("0123456789abcdef") != std::string_view::npos) continue;
    struct stat found {};
    // Only a file: a link or anything else under such a name is not ours.
    if (::lstat(entry.path().c_str(), &found) == 0 && S_ISREG(found.st_mode)) ::unlink(entry.path().c_str());
  }
}

void CommitGroup::add(PendingOutput&& output) {
  const std::lock_guard lock(mutex_);
  outputs_.push_back(std::move(output));
}

std::size_t CommitGroup::size() const {
  const std::lock_guard lock(mutex_);
  return outputs_.size();
}

std::vector<std::filesystem::path> CommitGroup::commit(const Announce& announce) {
  std::vector<PendingOutput> outputs;
  {
    const std::lock_guard lock(mutex_);
    outputs = std::exchange(outputs_, {});
  }
  std::sort(outputs.begin(), outputs.end(),
            [](const PendingOutput& a, const PendingOutput& b) { return a.target_path() < b.target_path(); });
  // The files put in place so far are this run's own: on a failure they are
  // taken back and the earlier ones restored, so that no part of a run that
  // could not be completed looks complete.
  const auto take_back_all = [&] {
    for (PendingOutput& output : outputs) output.take_back();
  };
  for (PendingOutput& output : outputs) {
    try {
      output.put_in_place();
    } catch (const std::runtime_error& error) {
      take_back_all();
      throw std::runtime_error(std::string(error.what()) + "; none of the run's outputs was kept");
    }
  }
  std::vector<std::filesystem::path> targets(outputs.size());
  std::transform(outputs.begin(), outputs.end(), targets.begin(),
                 [](const PendingOutput& output) { return output.target_path(); });
  if (announce) {
    try {
      announce(targets);
    } catch (...) {
      take_back_all();
      throw;
    }
  }
  for (PendingOutput& output : outputs) output.settle();
  return targets;
}

OutputFile::OutputFile(std::filesystem::path target, CommitGroup* group)
    : name_(target), target_(std::move(target)), group_(group) {
  file_.reset(::fdopen(name_.fd(), "wb"));
  if (!file_) {
    throw file_error(target_, "cannot open a stream on its temporary file", errno);
  }
  name_.release_fd();
}

void OutputFile::fail(const std::string& message) {
  failure_ = message;
  throw std::runtime_error(message);
}

void OutputFile::write(std::string_view text) {
  if (!failure_.empty()) {
    throw std::runtime_error(failure_);
  }
  if (!file_) {
    throw std::runtime_error(target_.string() + ": write after commit");
  }
  if (text.empty()) {
    return;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
    fail(file_error(target_, "write failed", errno).what());
  }
}

void OutputFile::commit() {
  if (!failure_.empty()) {
    throw std::runtime_error(failure_);
  }
  if (!file_) {
    throw std::runtime_error(target_.string() + ": output already committed");
  }
  errno = 0;
  const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
  const int flush_errno = errno;
  // Closing can report a delayed write error too, so it is checked on its own.
  errno = 0;
  const bool closed = std::fclose(file_.release()) == 0;
  const int close_errno = errno;
  if (!flushed) {
    fail(file_error(target_, "write failed", flush_errno).what());
  }
  if (!closed) {
    fail(file_error(target_, "close failed", close_errno).what());
  }
  if (group_ != nullptr) {
    group_->add(std::move(name_));
  } else {
    name_.commit();
  }
}

}  // namespace bench
