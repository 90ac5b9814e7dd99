#include "gdb_batch.hpp"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>


namespace bench::debug::testing {
namespace {

// The script in a file of its own for the run's length (GDB's -ex takes no
// multi-line commands such as `while`).
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    std::string name = (std::filesystem::temp_directory_path() / "gdb-script-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot make a script file");
    ::close(fd);
    path_ = name;
    std::ofstream(path_) << text << '\n';
  }
  ~ScriptFile() { std::filesystem::remove(path_); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

GdbRun run_gdb(const std::string& image, std::uint16_t port, const std::string& script,
               const std::vector<std::string>& interrupt_after, const std::string& connection) {
  const ScriptFile file(script);
  // Line-buffered, so that a marker line arrives when GDB prints it.
  ChildProcess gdb({"stdbuf", "-oL", GDB_PROGRAM, "-nx", "-batch", "-ex", "set pagination off", "-ex",
                    "set confirm off", "-ex", "set width 0", "-ex", "target " + connection + " 127.0.0.1:" + std::to_string(port),
                    "-x", file.path(), image});
  GdbRun run;
  std::size_t next_marker = 0;
  while (const auto line = gdb.read_line(std::chrono::seconds(120))) {
    run.output += *line + "\n";
    if (next_marker < interrupt_after.size() && line->find(interrupt_after[next_marker]) != std::string::npos) {
      ++next_marker;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ::kill(gdb.pid(), SIGINT);
    }
  }
  run.output += gdb.read_rest(std::chrono::seconds(5));
  run.exit_status = gdb.wait_or_kill(std::chrono::seconds(10)).value_or(-1);
  return run;
}

std::uint16_t read_port_line(ChildProcess& server) {
  const std::regex port_text(R"(port (\d+))");
  for (int lines = 0; lines < 20; ++lines) {
    const auto line = server.read_line();
    if (!line) return 0;
    std::smatch match;
    if (std::regex_search(*line, match, port_text)) return static_cast<std::uint16_t>(std::stoul(match[1]));
  }
  return 0;
}

}  // namespace bench::debug::testing
