// tm4c-coverage keeps the command-line conventions of tm4c-sim: usage errors
// exit 2 with the command's name and the "Try" line, --version and --help
// exit 0, the help ends with the exit codes and two examples.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int exit_code;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Outcome run(const std::string& arguments) {
  const fs::path folder = fs::temp_directory_path() / ("coverage_command_test_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string command = std::string(COVERAGE_COMMAND) + " " + arguments + " >" + (folder / "out").string() +
                              " 2>" + (folder / "err").string();
  const int status = std::system(command.c_str());
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "out"), slurp(folder / "err")};
  fs::remove_all(folder);
  return outcome;
}

const std::string kTryLine = "Try 'tm4c-coverage --help' for more information.\n";

struct UsageCase {
  const char* name;
  std::string arguments;
  const char* message;  // on the first line of stderr
};

TEST(CoverageCommand, RefusesABadCommandLineAsAUsageError) {
  const std::string image = FIRMWARE_ELF;
  const std::string required = " --ranges . --source-root . --lcov x.info --apart x.txt";
  for (const UsageCase& c :
       {UsageCase{"bare", "", "Usage: tm4c-coverage [OPTIONS] IMAGE"},
        UsageCase{"no_ranges", image + " --source-root . --lcov x.info --apart x.txt",
                  "tm4c-coverage: error: --ranges is required"},
        UsageCase{"unknown_option", image + required + " --lcovv y",
                  "tm4c-coverage: error: unknown option '--lcovv'; did you mean '--lcov'?"},
        UsageCase{"value_is_the_next_option", image + " --lcov --apart x.txt --ranges . --source-root .",
                  "tm4c-coverage: error: --lcov: needs a value, and '--apart' is the next option"},
        UsageCase{"value_missing_at_the_end", image + required + " --unrun",
                  "tm4c-coverage: error: --unrun: needs a value"}}) {
    const Outcome outcome = run(c.arguments);
    EXPECT_EQ(outcome.exit_code, 2) << c.name;
    EXPECT_EQ(outcome.out, "") << c.name;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.name << ": " << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(kTryLine)) << c.name << ": " << outcome.err;
  }
}

TEST(CoverageCommand, GivesItsVersionAndAHelpWithExitCodesAndExamples) {
  const Outcome version = run("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("tm4c-coverage ") + BENCH_VERSION + "\n");
  const Outcome help = run("--help");
  EXPECT_EQ(help.exit_code, 0);
  const std::size_t codes = help.out.find("\nExit codes:\n  0 ");
  const std::size_t examples = help.out.find("\nExamples:\n  tm4c-coverage ");
  EXPECT_NE(codes, std::string::npos) << help.out;
  EXPECT_NE(examples, std::string::npos) << help.out;
  EXPECT_NE(help.out.find("(default: firmware)"), std::string::npos) << help.out;
}

}  // namespace
