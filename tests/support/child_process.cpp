#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace bench::test {

namespace {

// posix_spawn's C handles, released on every way out.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};
struct SpawnAttributes {
  posix_spawnattr_t attributes;
  SpawnAttributes() { posix_spawnattr_init(&attributes); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) : ChildProcess(Spawn{argv, {}, {}, {}, -1, true}) {}

ChildProcess::ChildProcess(const Spawn& spawn) : started_(std::chrono::steady_clock::now()) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (spawn.env.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : spawn.env) {
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> args;
  for (const std::string& arg : spawn.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (spawn.capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (spawn.capture) {
    posix_spawn_file_actions_adddup2(&files.actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, pipe_fds[1], STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, spawn.stdout_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (spawn.stderr_fd >= 0) {
      posix_spawn_file_actions_adddup2(&files.actions, spawn.stderr_fd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&files.actions, STDERR_FILENO, spawn.stderr_path.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  // The test's own blocked or ignored signals are not the child's business.
  SpawnAttributes attributes;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes.attributes, &none);
  posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);
  posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int error = posix_spawnp(&pid_, args[0], &files.actions, &attributes.attributes, args.data(), envp.data());
  if (spawn.capture) {
    ::close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
  }
  if (error != 0) {
    if (output_fd_ >= 0) ::close(output_fd_);
    pid_ = -1;
    throw std::runtime_error("cannot start " + spawn.argv.front() + ": " + std::strerror(error));
  }
  if (spawn.capture) {
    output_closed_ = false;
    reader_ = std::thread([this] { drain(); });
  }
}

ChildProcess::~ChildProcess() {
  kill();
  if (reader_.joinable()) reader_.join();
  if (output_fd_ >= 0) ::close(output_fd_);
}

void ChildProcess::signal(int number) const {
  if (pid_ >= 0 && !status_) ::kill(pid_, number);
}

bool ChildProcess::running() { return !poll_status(); }

void ChildProcess::kill() {
  if (pid_ < 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  ::waitpid(pid_, &raw, 0);
  ended_ = std::chrono::steady_clock::now();
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

bool ChildProcess::poll_status() {
  if (status_) return true;
  if (pid_ < 0) return false;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
  ended_ = std::chrono::steady_clock::now();
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit, const std::function<void()>& while_waiting) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!poll_status()) {
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    if (while_waiting) while_waiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::optional<int> ChildProcess::wait_or_kill(std::chrono::milliseconds limit) {
  const std::optional<int> status = wait(limit);
  if (!status) kill();
  return status;
}

void ChildProcess::drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_fd_, buffer, sizeof buffer);
    const std::lock_guard lock(mutex_);
    if (got <= 0) {
      output_closed_ = true;
      changed_.notify_all();
      return;
    }
    buffered_.append(buffer, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t end = std::string::npos;
  changed_.wait_for(lock, limit, [&] {
    end = buffered_.find('\n');
    return end != std::string::npos || output_closed_;
  });
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffered_.substr(0, end);
  buffered_.erase(0, end + 1);
  return line;
}

std::string ChildProcess::read_rest(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return output_closed_; });
  return std::exchange(buffered_, {});
}

}  // namespace bench::test
