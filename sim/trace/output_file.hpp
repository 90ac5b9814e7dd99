#pragma once
// Outputs are written to a temporary file beside their target and renamed onto
// it only once complete, so a crashed or aborted run never leaves a file that
// looks finished. The rename is atomic on one file system, which the temporary
// shares with the target because it sits in the same folder.
//
// The temporary is always a new file: created exclusively under a name of its
// own ("<target>.<random>.partial"), so whatever already lies in the folder (a
// symbolic link placed under a likely name, another run's temporary) is never
// opened, followed or truncated. Nothing but the descriptor it was created
// with is used to write it.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A new temporary file for `target`, open for reading and writing, and removed
// on destruction unless committed. For libraries that write through a
// descriptor (libsndfile) and for OutputFile's stdio stream.
class PendingOutput {
 public:
  // Throws std::runtime_error naming the target and the system's reason if no
  // temporary can be created in the target's folder.
  explicit PendingOutput(std::filesystem::path target);
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();

  const std::filesystem::path& target_path() const { return target_; }
  const std::filesystem::path& temporary_path() const { return temporary_; }
  bool committed() const { return committed_; }

  // The temporary's descriptor, or -1 once closed or released.
  int fd() const { return fd_; }
  // Hands the descriptor to a stream that will close it (fdopen).
  int release_fd();
  // Closes the descriptor if still held; throws std::runtime_error naming the
  // target on a delayed write error.
  void close();

  // Closes the temporary if still open and renames it onto the target; throws
  // std::runtime_error naming the target.
  void commit();

  // commit() in two steps, for a group: put_in_place() renames the temporary
  // onto the target (throwing as commit does) and keeps the file it replaced;
  // then settle() lets that old file go, or take_back() restores it (or, if
  // there was none, removes the target again).
  void put_in_place();
  void settle() noexcept;
  void take_back() noexcept;

 private:
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool armed_ = false;  // a temporary of ours exists under temporary_
  bool committed_ = false;
  bool kept_old_ = false;  // put in place over a file that now lies under temporary_
};

// Throws std::runtime_error naming `target` if committing onto it would
// destroy `input` (the same file, however either path is spelt: compared by
// device and inode) or could not succeed (it is a folder). A target that does
// not exist yet passes.
void check_output_target(const std::filesystem::path& target, const std::filesystem::path& input);

// Removes what a killed run left of its temporaries for `target` (regular
// files named "<target>.<eight hex digits>.partial"). For a run that holds
// the outputs' lock, which no live writer of these names can then hold.
void remove_stale_temporaries(const std::filesystem::path& target);

// Complete outputs of one run, renamed onto their targets together: either
// every one is committed, or none is left in place (the ones already renamed
// are removed again when a later rename fails). Temporaries still held when
// the group is destroyed are removed. Writers on threads of their own may
// hand their files over at the same time.
class CommitGroup {
 public:
  CommitGroup() = default;
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;
  CommitGroup(CommitGroup&&) = delete;
  CommitGroup& operator=(CommitGroup&&) = delete;
  ~CommitGroup() = default;

  // Takes a complete temporary to be committed with the others.
  void add(PendingOutput&& output);
  std::size_t size() const;

  // Told the targets once every one is in place, before the files they
  // replaced are let go: what it throws undoes the commit and is rethrown.
  using Announce = std::function<void(const std::vector<std::filesystem::path>& targets)>;

  // Renames every temporary onto its target, in the order of the targets'
  // paths (not of the hand-overs, which threads may make in any order), and
  // returns the targets, committed. On a failure (of a rename, or of
  // `announce`) takes back what this call put in place, restoring the files
  // it replaced, removes every temporary, then throws std::runtime_error
  // with the failure's message.
  std::vector<std::filesystem::path> commit(const Announce& announce = {});

 private:
  mutable std::mutex mutex_;
  std::vector<PendingOutput> outputs_;
};

// A stdio stream on a new temporary.
class OutputFile {
 public:
  // Creates the temporary; throws std::runtime_error naming the target and
  // the system's reason if it cannot be created. With a group, commit() hands
  // the complete file to it instead of renaming it at once.
  explicit OutputFile(std::filesystem::path target, CommitGroup* group = nullptr);

  std::FILE* get() const { return file_.get(); }
  const std::filesystem::path& target_path() const { return target_; }
  const std::filesystem::path& temporary_path() const { return name_.temporary_path(); }

  // Throws std::runtime_error naming the target on a short write. A failure
  // is kept: every later write, and commit, throws the same error.
  void write(std::string_view text);

  // Flushes, closes, checks for write errors and renames onto the target (or
  // hands the file to the group).
  void commit();

 private:
  struct Closer {
    // Only for a file given up: a kept one is closed, and checked, by commit().
    void operator()(std::FILE* file) const noexcept { static_cast<void>(std::fclose(file)); }
  };

  [[noreturn]] void fail(const std::string& message);

  // Declared first so that it is destroyed last: the stream is closed before
  // the temporary is removed.
  PendingOutput name_;
  std::filesystem::path target_;  // kept for messages once name_ has gone to the group
  CommitGroup* group_;
  std::unique_ptr<std::FILE, Closer> file_;
  std::string failure_;  // the first write error, once there has been one
};

}  // namespace bench
