// What an interrupted run leaves: nothing. While a run writes its outputs,
// SIGINT, SIGTERM and SIGHUP are taken by a thread of their own instead of
// killing the process at once; it removes the run's temporaries and its lock
// file, says so on stderr, and then ends the process by the same signal, as
// the shell that sent it expects. A signal that comes while the outputs are
// being renamed waits until the renaming is done, so an interrupted run still
// leaves all of its outputs or none. (SIGKILL cannot be caught: a run killed
// by it leaves its temporaries, which no later run mistakes for outputs, and a
// lock file that holds no lock.)
#pragma once

#include <signal.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench::cli {

class InterruptCleanup {
 public:
  // `output_names` are the file names of the outputs in `folder`, whose
  // temporaries are "<name>.<8 hex digits>.partial" there; the caller holds
  // the lock of `lock_file`, so every such temporary is this run's or a
  // killed run's. Must be constructed before any other thread is started.
  // `leave_sigint`: Ctrl-C is someone else's to answer (a live run completes
  // its outputs on it); SIGTERM and SIGHUP are still watched.
  InterruptCleanup(std::filesystem::path folder, std::vector<std::string> output_names, std::filesystem::path lock_file,
                   bool leave_sigint = false);
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  InterruptCleanup(InterruptCleanup&&) = delete;
  InterruptCleanup& operator=(InterruptCleanup&&) = delete;
  // Stops watching; a signal that arrived meanwhile is acted on now.
  ~InterruptCleanup();

  // Runs `step` (the making of the outputs' temporaries) with interruption
  // held off until it is done, so that a signal's cleaning, which comes
  // after it, finds every temporary it made rather than racing it.
  template <typename Step>
  void holding_off(Step&& step) {
    const std::lock_guard<std::mutex> hold(mutex_);
    step();
  }

  // Runs `step` (the commit of the outputs) with interruption held off until
  // it is done; an interruption after it has succeeded keeps what it made.
  template <typename Step>
  void uninterrupted(Step&& step) {
    const std::lock_guard<std::mutex> hold(mutex_);
    step();
    committed_ = true;
  }

 private:
  void watch();
  // Removes the temporaries and the lock file, then ends the process by `signal_number`.
  [[noreturn]] void clean_up_and_end(int signal_number);

  std::filesystem::path folder_;
  std::vector<std::string> output_names_;
  std::filesystem::path lock_file_;
  sigset_t signals_{};
  sigset_t previous_mask_{};
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::mutex mutex_;
  bool committed_ = false;  // guarded by mutex_
  std::thread watcher_;
};

}  // namespace bench::cli
