#pragma once
// Outputs are written under "<target>.partial" and renamed onto the target only
// once complete, so a crashed or aborted run never leaves a file that looks
// finished. The rename is atomic on one file system, which the temporary shares
// with the target because it sits beside it.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace bench {

// Owns only the temporary's name: for libraries that open files by path
// (libsndfile). Removes the temporary on destruction unless committed.
class PendingOutput {
 public:
  explicit PendingOutput(std::filesystem::path target);
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const std::filesystem::path& target_path() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }
  bool committed() const { return committed_; }

  // Renames the temporary onto the target; throws std::runtime_error naming both.
  void commit();

 private:
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool armed_ = true;  // false once committed or moved from
  bool committed_ = false;
};

// A stdio stream on the temporary.
class OutputFile {
 public:
  // Creates "<target>.partial"; throws std::runtime_error naming it and the
  // system's reason if it cannot be created.
  explicit OutputFile(std::filesystem::path target);

  std::FILE* get() const { return file_.get(); }
  const std::filesystem::path& target_path() const { return name_.target_path(); }
  const std::filesystem::path& temporary_path() const { return name_.temporary_path(); }

  // Throws std::runtime_error naming the temporary on a short write.
  void write(std::string_view text);

  // Flushes, closes, checks for write errors and renames onto the target.
  void commit();

 private:
  struct Closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };

  // Declared first so that it is destroyed last: the stream is closed before
  // the temporary is removed.
  PendingOutput name_;
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace bench
