#include "trace/output_file.hpp"

#include <cerrno>
#include <cstring>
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

std::filesystem::path temporary_for(const std::filesystem::path& target) {
  std::filesystem::path temporary = target;
  temporary += ".partial";
  return temporary;
}

}  // namespace

PendingOutput::PendingOutput(std::filesystem::path target)
    : target_(std::move(target)), temporary_(temporary_for(target_)) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      armed_(std::exchange(other.armed_, false)),
      committed_(other.committed_) {}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    armed_ = std::exchange(other.armed_, false);
    committed_ = other.committed_;
  }
  return *this;
}

PendingOutput::~PendingOutput() { discard(); }

void PendingOutput::discard() noexcept {
  if (armed_) {
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    armed_ = false;
  }
}

void PendingOutput::commit() {
  if (!armed_) {
    throw std::runtime_error(target_.string() + ": output already committed or discarded");
  }
  std::error_code error;
  std::filesystem::rename(temporary_, target_, error);
  if (error) {
    throw std::runtime_error(temporary_.string() + ": cannot rename onto " + target_.string() + ": " + error.message());
  }
  armed_ = false;
  committed_ = true;
}

OutputFile::OutputFile(std::filesystem::path target) : name_(std::move(target)) {
  errno = 0;
  file_.reset(std::fopen(name_.temporary_path().c_str(), "wb"));
  if (!file_) {
    throw file_error(name_.temporary_path(), "cannot create", errno);
  }
}

void OutputFile::write(std::string_view text) {
  if (!file_) {
    throw std::runtime_error(name_.temporary_path().string() + ": write after commit");
  }
  if (text.empty()) {
    return;
  }
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) {
    throw file_error(name_.temporary_path(), "write failed", errno);
  }
}

void OutputFile::commit() {
  if (!file_) {
    throw std::runtime_error(name_.temporary_path().string() + ": output already committed");
  }
  errno = 0;
  const bool flushed = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
  const int flush_errno = errno;
  // Closing can report a delayed write error too, so it is checked on its own.
  errno = 0;
  const bool closed = std::fclose(file_.release()) == 0;
  const int close_errno = errno;
  if (!flushed) {
    throw file_error(name_.temporary_path(), "write failed", flush_errno);
  }
  if (!closed) {
    throw file_error(name_.temporary_path(), "close failed", close_errno);
  }
  name_.commit();
}

}  // namespace bench
