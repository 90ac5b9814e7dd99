#include "trace/output_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trace_test_support.hpp"

namespace bench::test {
namespace {

namespace fs = std::filesystem;

TEST(OutputFileTest, DestroyedWithoutCommitLeavesNothing) {
  ScratchDir dir;
  const fs::path target = dir / "out.txt";
  {
    OutputFile file(target);
    file.write("half a file");
    EXPECT_TRUE(fs::exists(file.temporary_path()));
    // "out.txt.<tag>.partial" beside the target, a name of its own.
    EXPECT_EQ(file.temporary_path().parent_path(), dir.path());
    const std::string name = file.temporary_path().filename().string();
    EXPECT_EQ(name.rfind("out.txt.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("out.txt.12345678.partial").size()) << name;
    EXPECT_TRUE(name.ends_with(".partial")) << name;
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(dir.entries(), 0u);
}

TEST(OutputFileTest, CommitRenamesOntoTheTarget) {
  ScratchDir dir;
  const fs::path target = dir / "out.txt";
  {
    std::ofstream stale(target);
    stale << "an older run";
  }
  OutputFile file(target);
  file.write("line one\n");
  std::fputs("line two\n", file.get());
  file.commit();
  EXPECT_EQ(read_bytes(target), "line one\nline two\n");
  EXPECT_EQ(dir.entries(), 1u);
  EXPECT_THROW(file.commit(), std::runtime_error);
}

struct BadPlace {
  std::string name;
  std::string relative_target;  // under the scratch folder, which holds a regular file "plain"
};

void PrintTo(const BadPlace& c, std::ostream* out) { *out << c.name; }

class OutputFileBadPlaceTest : public testing::TestWithParam<BadPlace> {};

TEST_P(OutputFileBadPlaceTest, ThrowsNamingThePath) {
  ScratchDir dir;
  { std::ofstream plain(dir / "plain"); }
  const fs::path target = dir / GetParam().relative_target;
  try {
    OutputFile file(target);
    FAIL() << "created " << target;
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(target.string()), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Places, OutputFileBadPlaceTest,
                         testing::Values(BadPlace{"missing_folder", "no/such/folder/out.vcd"},
                                         BadPlace{"folder_is_a_file", "plain/out.vcd"}),
                         [](const testing::TestParamInfo<BadPlace>& param_info) { return param_info.param.name; });

TEST(OutputFileTest, FailedRenameThrowsAndLeavesNoTemporary) {
  ScratchDir dir;
  const fs::path target = dir / "taken";
  fs::create_directories(target / "inside");  // a non-empty folder cannot be replaced by a file
  {
    OutputFile file(target);
    file.write("data");
    EXPECT_THROW(file.commit(), std::runtime_error);
  }
  EXPECT_FALSE(fs::exists(dir / "taken.partial"));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST(PendingOutputTest, RemovesWhatALibraryWroteUnderTheTemporaryName) {
  ScratchDir dir;
  const fs::path target = dir / "sound.wav";
  {
    PendingOutput name(target);
    std::ofstream(name.temporary_path()) << "written by someone else";
    EXPECT_FALSE(name.committed());
  }
  EXPECT_EQ(dir.entries(), 0u);

  PendingOutput name(target);
  std::ofstream(name.temporary_path()) << "complete";
  name.commit();
  EXPECT_TRUE(name.committed());
  EXPECT_EQ(read_bytes(target), "complete");
  EXPECT_EQ(dir.entries(), 1u);
}

// Whatever holds the target's name is replaced by the new file as a name:
// neither a file the old one is linked to nor one a symbolic link points at
// is written, and nothing of the old one is left in the folder.
TEST(PendingOutputTest, CommitReplacesTheNameNotWhatItLeadsTo) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& other)> make;
    std::size_t entries_after;  // in the folder, the new file and `other` included
  };
  for (const Case& c : std::vector<Case>{
           {"a regular file", [](const fs::path& target, const fs::path&) { std::ofstream(target) << "old run"; }, 2},
           {"a hard link",
            [](const fs::path& target, const fs::path& other) { fs::create_hard_link(other, target); }, 2},
           {"a symbolic link",
            [](const fs::path& target, const fs::path& other) { fs::create_symlink(other, target); }, 2},
       }) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const fs::path target = dir / "melody.wav";
    const fs::path other = dir / "precious.txt";
    std::ofstream(other) << "precious";
    c.make(target, other);
    PendingOutput name(target);
    std::ofstream(name.temporary_path()) << "this run";
    name.commit();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(read_bytes(target), "this run");
    EXPECT_EQ(read_bytes(other), "precious");
    EXPECT_EQ(fs::hard_link_count(other), 1u);
    EXPECT_EQ(dir.entries(), c.entries_after);
  }
}

TEST(PendingOutputTest, MoveHandsOverTheCleanUp) {
  ScratchDir dir;
  const fs::path target = dir / "moved.txt";
  PendingOutput outer(dir / "unused.txt");
  const fs::path unused_temporary = outer.temporary_path();
  fs::path temporary;
  {
    PendingOutput inner(target);
    temporary = inner.temporary_path();
    std::ofstream(inner.temporary_path()) << "x";
    outer = std::move(inner);
  }
  // The moved-from name went out of scope without removing the file; the
  // temporary that was replaced is gone.
  EXPECT_TRUE(fs::exists(temporary));
  EXPECT_FALSE(fs::exists(unused_temporary));
  outer.commit();
  EXPECT_EQ(read_bytes(target), "x");
}

TEST(PendingOutputTest, EachTemporaryIsANewFileOfItsOwn) {
  ScratchDir dir;
  const fs::path target = dir / "melody.wav";
  std::ofstream(dir / "victim.txt") << "precious";
  // Where an earlier bench put its temporary, a link to a file elsewhere.
  fs::create_symlink(dir / "victim.txt", dir / "melody.wav.partial");
  PendingOutput first(target);
  PendingOutput second(target);
  EXPECT_NE(first.temporary_path(), second.temporary_path());
  for (const PendingOutput* output : {&first, &second}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output->temporary_path())));
    EXPECT_EQ(fs::file_size(output->temporary_path()), 0u);
    EXPECT_GT(output->fd(), 2) << "never one of the standard descriptors";
  }
  OutputFile file(target);
  file.write("new contents");
  file.commit();
  EXPECT_EQ(read_bytes(target), "new contents");
  EXPECT_EQ(read_bytes(dir / "victim.txt"), "precious");
  EXPECT_TRUE(fs::is_symlink(dir / "melody.wav.partial"));
}

TEST(CommitGroupTest, WritersHandOverTheirFilesAndNothingAppearsBeforeTheCommit) {
  ScratchDir dir;
  CommitGroup group;
  {
    OutputFile first(dir / "a.txt", &group);
    first.write("a");
    first.commit();
    OutputFile second(dir / "b.txt", &group);
    second.write("b");
    second.commit();
  }
  EXPECT_EQ(group.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
  EXPECT_FALSE(fs::exists(dir / "b.txt"));
  group.commit();
  EXPECT_EQ(read_bytes(dir / "a.txt"), "a");
  EXPECT_EQ(read_bytes(dir / "b.txt"), "b");
  EXPECT_EQ(dir.entries(), 2u);
}

TEST(CommitGroupTest, DroppedWithoutACommitLeavesNothing) {
  ScratchDir dir;
  {
    CommitGroup group;
    OutputFile file(dir / "a.txt", &group);
    file.write("a");
    file.commit();
  }
  EXPECT_EQ(dir.entries(), 0u);
}

// The run's writers finish on threads of their own, so their files reach the
// group at the same time; every one is kept, committed in the order of its
// name rather than of its arrival.
TEST(CommitGroupTest, FilesHandedOverFromManyThreadsAtOnceAreAllCommitted) {
  ScratchDir dir;
  CommitGroup group;
  constexpr int threads = 8;
  constexpr int files_each = 40;
  {
    std::vector<std::unique_ptr<OutputFile>> files;
    for (int i = 0; i < threads * files_each; ++i) {
      files.push_back(std::make_unique<OutputFile>(dir / ("out" + std::to_string(i) + ".txt"), &group));
      files.back()->write(std::to_string(i));
    }
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&files, t] {
        for (int i = t; i < threads * files_each; i += threads) files[static_cast<std::size_t>(i)]->commit();
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  ASSERT_EQ(group.size(), static_cast<std::size_t>(threads * files_each));
  group.commit();
  EXPECT_EQ(dir.entries(), static_cast<std::size_t>(threads * files_each));
  for (int i = 0; i < threads * files_each; ++i) {
    EXPECT_EQ(read_bytes(dir / ("out" + std::to_string(i) + ".txt")), std::to_string(i));
  }
}

struct GroupFailure {
  std::string name;
  std::size_t blocked;  // which of the three targets is a folder that cannot be replaced
};
void PrintTo(const GroupFailure& c, std::ostream* out) { *out << c.name; }

class CommitGroupFailureTest : public testing::TestWithParam<GroupFailure> {};

// All or none: when one rename fails, the outputs already renamed are taken
// back, so no file of the failed run is left looking complete.
TEST_P(CommitGroupFailureTest, LeavesNoOutputOfTheRun) {
  ScratchDir dir;
  const std::vector<std::string> names = {"run.json", "run.vcd", "run.wav"};
  fs::create_directories(dir / names[GetParam().blocked] / "inside");
  CommitGroup group;
  for (const std::string& name : names) {
    OutputFile file(dir / name, &group);
    file.write("this run's " + name);
    file.commit();
  }
  try {
    group.commit();
    FAIL() << "committed onto a folder";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find((dir / names[GetParam().blocked]).string()), std::string::npos) << message;
    EXPECT_NE(message.find("none of the run's outputs was kept"), std::string::npos) << message;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != GetParam().blocked) {
      EXPECT_FALSE(fs::exists(dir / names[i])) << names[i];
    }
  }
  EXPECT_EQ(dir.entries(), 1u) << "only the folder in the way is left";
}

INSTANTIATE_TEST_SUITE_P(Places, CommitGroupFailureTest,
                         testing::Values(GroupFailure{"first", 0}, GroupFailure{"middle", 1}, GroupFailure{"last", 2}),
                         [](const testing::TestParamInfo<GroupFailure>& param_info) { return param_info.param.name; });

// The earlier run's files, replaced by this run's only once the commit is
// announced: an announcement that fails (a stdout gone) puts them back.
TEST(CommitGroupTest, AFailedAnnouncementPutsTheEarlierFilesBack) {
  ScratchDir dir;
  std::ofstream(dir / "run.json") << "the earlier run's json";
  CommitGroup group;
  for (const std::string name : {"run.json", "run.vcd"}) {
    OutputFile file(dir / name, &group);
    file.write("this run's " + name);
    file.commit();
  }
  std::vector<fs::path> announced;
  EXPECT_THROW(group.commit([&](const std::vector<fs::path>& targets) {
    announced = targets;
    EXPECT_EQ(read_bytes(dir / "run.json"), "this run's run.json") << "in place when announced";
    throw std::runtime_error("stdout is gone");
  }),
               std::runtime_error);
  EXPECT_EQ(announced, (std::vector<fs::path>{dir / "run.json", dir / "run.vcd"}));
  EXPECT_EQ(read_bytes(dir / "run.json"), "the earlier run's json");
  EXPECT_FALSE(fs::exists(dir / "run.vcd"));
  EXPECT_EQ(dir.entries(), 1u) << "no temporary and no file of the failed run";
}

TEST(CommitGroupTest, AFailedRenameIsNeverAnnouncedAndRestoresWhatItReplaced) {
  ScratchDir dir;
  std::ofstream(dir / "a.json") << "earlier";
  fs::create_directories(dir / "b.vcd" / "inside");
  CommitGroup group;
  for (const std::string name : {"a.json", "b.vcd"}) {
    OutputFile file(dir / name, &group);
    file.write("new");
    file.commit();
  }
  bool announced = false;
  EXPECT_THROW(group.commit([&](const std::vector<fs::path>&) { announced = true; }), std::runtime_error);
  EXPECT_FALSE(announced);
  EXPECT_EQ(read_bytes(dir / "a.json"), "earlier");
  EXPECT_EQ(dir.entries(), 2u);
}

TEST(CommitGroupTest, ASuccessfulCommitSaysWhatItCommittedAndKeepsNoOldFile) {
  ScratchDir dir;
  std::ofstream(dir / "run.json") << "earlier";
  CommitGroup group;
  OutputFile file(dir / "run.json", &group);
  file.write("new");
  file.commit();
  EXPECT_EQ(group.commit(), std::vector<fs::path>{dir / "run.json"});
  EXPECT_EQ(read_bytes(dir / "run.json"), "new");
  EXPECT_EQ(dir.entries(), 1u);
}

TEST(StaleTemporariesTest, OnlyTheTaggedFilesOfTheTargetGo) {
  ScratchDir dir;
  const std::vector<std::string> stale = {"run.wav.0123abcd.partial", "run.wav.ffffffff.partial"};
  const std::vector<std::string> kept = {"run.wav.partial",         "run.wav.0123ABCD.partial",
                                         "run.wav.0123abcd.partial.x", "other.run.wav.0123abcd.partial",
                                         "run.wav.json.0123abcd.partial", "run.wav"};
  for (const std::string& name : stale) std::ofstream(dir / name) << "killed run";
  for (const std::string& name : kept) std::ofstream(dir / name) << "someone's";
  fs::create_symlink(dir / "run.wav", dir / "run.wav.00000000.partial");
  remove_stale_temporaries(dir / "run.wav");
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir / "run.wav.00000000.partial")) << "a link is not a temporary of ours";
}

struct TargetCase {
  std::string name;
  // Makes the target for an image at dir/image.elf; returns the target path.
  std::function<fs::path(const ScratchDir& dir)> make;
  bool refused;
  std::string message;
};
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

class OutputTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(OutputTargetTest, IsRefusedOnlyWhereCommittingWouldDestroyTheImageOrFail) {
  ScratchDir dir;
  std::ofstream(dir / "image.elf") << "firmware";
  const fs::path target = GetParam().make(dir);
  if (!GetParam().refused) {
    EXPECT_NO_THROW(check_output_target(target, dir / "image.elf"));
    return;
  }
  try {
    check_output_target(target, dir / "image.elf");
    FAIL() << "accepted " << target;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(target.string()), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OutputTargetTest,
    testing::Values(TargetCase{"absent", [](const ScratchDir& d) { return d / "image.wav"; }, false, ""},
                    TargetCase{"older_output",
                               [](const ScratchDir& d) {
                                 std::ofstream(d / "image.wav") << "older run";
                                 return d / "image.wav";
                               },
                               false, ""},
                    TargetCase{"the_image", [](const ScratchDir& d) { return d / "image.elf"; }, true, "is the image"},
                    TargetCase{"the_image_spelt_otherwise",
                               [](const ScratchDir& d) { return d.path() / "." / "image.elf"; }, true, "is the image"},
                    TargetCase{"hard_link_to_the_image",
                               [](const ScratchDir& d) {
                                 fs::create_hard_link(d / "image.elf", d / "image.vcd");
                                 return d / "image.vcd";
                               },
                               true, "is the image"},
                    // The rename replaces the link, not the image it points to.
                    TargetCase{"link_to_the_image",
                               [](const ScratchDir& d) {
                                 fs::create_symlink(d / "image.elf", d / "image.json");
                                 return d / "image.json";
                               },
                               false, ""},
                    TargetCase{"a_folder",
                               [](const ScratchDir& d) {
                                 fs::create_directories(d / "image.wav");
                                 return d / "image.wav";
                               },
                               true, "is a folder"}),
    [](const testing::TestParamInfo<TargetCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace bench::test
