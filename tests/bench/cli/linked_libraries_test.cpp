// What the dynamic loader must load before tm4c-sim's main runs: the
// DT_NEEDED entries of its dynamic section, read through libelf. libpulse
// (and the dozen libraries it pulls in) is loaded only when --play asks for
// it, so it must not be among them; a program that does link it shows that
// the check finds it when it is there.
#include <fcntl.h>
#include <gelf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct ElfEnd {
  void operator()(Elf* elf) const noexcept { elf_end(elf); }
};

// The names of the libraries `path` needs, in the order the loader loads them.
std::vector<std::string> needed_libraries(const std::string& path) {
  if (elf_version(EV_CURRENT) == EV_NONE) throw std::runtime_error("libelf version mismatch");
  const FileDescriptor fd(path);
  const std::unique_ptr<Elf, ElfEnd> elf(elf_begin(fd.get(), ELF_C_READ, nullptr));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) throw std::runtime_error(path + ": not an ELF file");
  std::vector<std::string> needed;
  for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
       section = elf_nextscn(elf.get(), section)) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNAMIC) continue;
    Elf_Data* data = elf_getdata(section, nullptr);
    if (data == nullptr || header.sh_entsize == 0) throw std::runtime_error(path + ": unreadable dynamic section");
    const std::size_t count = header.sh_size / header.sh_entsize;
    for (std::size_t index = 0; index < count; ++index) {
      GElf_Dyn entry;
      if (gelf_getdyn(data, static_cast<int>(index), &entry) == nullptr) {
        throw std::runtime_error(path + ": unreadable dynamic entry");
      }
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      const char* name = elf_strptr(elf.get(), header.sh_link, entry.d_un.d_val);
      if (name == nullptr) throw std::runtime_error(path + ": a needed library without a name");
      needed.emplace_back(name);
    }
  }
  return needed;
}

bool is_libpulse(const std::string& library) { return library.rfind("libpulse", 0) == 0; }

struct Program {
  const char* name;
  std::string path;
  bool links_libpulse;
};
void PrintTo(const Program& program, std::ostream* os) { *os << program.name; }

class LinkedLibraries : public ::testing::TestWithParam<Program> {};

TEST_P(LinkedLibraries, LibpulseIsNeededOnlyByWhatLinksIt) {
  const Program& program = GetParam();
  const std::vector<std::string> needed = needed_libraries(program.path);
  std::string listed;
  for (const std::string& library : needed) listed += library + " ";
  // Both are C++ programs: an empty list would mean the section was not read.
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << listed;
  EXPECT_EQ(std::any_of(needed.begin(), needed.end(), is_libpulse), program.links_libpulse) << listed;
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkedLibraries,
                         ::testing::Values(Program{"tm4c_sim", SIM_COMMAND, false},
                                           Program{"linked_to_libpulse", PULSE_LINKED_PROGRAM, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
