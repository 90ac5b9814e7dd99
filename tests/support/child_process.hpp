#pragma once
// Programs a test starts itself and ends by process id: the command under
// test, a GDB, a server, a sound server, a recorder. Each gets its own
// environment changes, and its standard output and error either go to files
// or a terminal, or are caught through one pipe that a thread drains all
// along (so that a chatty child never blocks on a full pipe) and the test
// reads line by line. Every wait has a limit, so that a stuck child fails the
// test instead of hanging it; the limits are safety nets, not measurements.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench::test {

struct Spawn {
  std::vector<std::string> argv;
  std::map<std::string, std::optional<std::string>> env;  // nullopt removes the variable
  std::string stdout_path = "/dev/null";
  std::string stderr_path = "/dev/null";
  int stderr_fd = -1;    // instead of stderr_path, e.g. a terminal's slave side
  bool capture = false;  // stdout and stderr through one pipe, for read_line and read_rest
};

class ChildProcess {
 public:
  // Throws std::runtime_error if the program cannot be started.
  explicit ChildProcess(const Spawn& spawn);
  // Output caught, environment inherited.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child the test did not wait for is ended, so that no test leaves one behind.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  bool running();
  void kill();

  // The exit status (128 + signal for a killed child), or nullopt if it is
  // still running after `limit`; `while_waiting` runs every 10 ms meanwhile.
  std::optional<int> wait(std::chrono::milliseconds limit, const std::function<void()>& while_waiting = {});
  // The same, but a child still running after `limit` is killed.
  std::optional<int> wait_or_kill(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // From start to the moment its exit was seen (within 10 ms).
  double seconds_run() const { return std::chrono::duration<double>(ended_ - started_).count(); }

  // With output caught: the next whole line, without its newline; nullopt at
  // the end of output or when the limit passes.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Everything not yet read, once the child has closed its output (or the limit passed).
  std::string read_rest(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  bool poll_status();
  void drain();

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point ended_;
  int output_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string buffered_;
  bool output_closed_ = true;
  std::thread reader_;
};

}  // namespace bench::test
