#pragma once
// Keeps two runs from writing the outputs of one image into one folder at the
// same time: each run holds an advisory lock (flock) on "<stem>.tm4c-sim.lock"
// in the output folder from before its first temporary is created until its
// outputs are committed or discarded, and a second run fails at once instead
// of mixing its files with the first one's.
//
// The lock file is removed when the lock is released. A file left behind by a
// run that was killed holds no lock (the system drops it with the process), so
// it never blocks the next run, which takes it over and removes it in turn.
// Only an empty regular file is taken as a lock file: anything else under that
// name (a symbolic link, a folder, a file with contents) is refused.

#include <filesystem>
#include <string_view>

namespace bench {

class OutputLock {
 public:
  // Throws std::runtime_error naming the lock file when another run holds it
  // or it cannot be created.
  OutputLock(const std::filesystem::path& folder, std::string_view stem);
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  OutputLock(OutputLock&&) = delete;
  OutputLock& operator=(OutputLock&&) = delete;
  // Removes the lock file and releases the lock.
  ~OutputLock();

  static std::filesystem::path path_for(const std::filesystem::path& folder, std::string_view stem);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace bench
