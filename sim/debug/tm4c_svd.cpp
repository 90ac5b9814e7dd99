// tm4c-svd: writes the SVD file of the bench's modelled registers (for an
// IDE's peripheral view) to the path given, or with --markdown prints the
// documentation's table of the same registers.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string_view>

#include "core/register_table.hpp"
#include "debug/svd_file.hpp"

int main(int argc, char** argv) {
  try {
    if (argc != 2) {
      std::fputs("usage: tm4c-svd OUTPUT.svd | --markdown\n", stderr);
      return 2;
    }
    const std::string_view target = argv[1];
    if (target == "--markdown") {
      std::fputs(bench::debug::register_markdown(bench::core::modelled_register_tables()).c_str(), stdout);
      return 0;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << bench::debug::svd_document(bench::core::modelled_register_tables());
    out.close();
    if (!out) {
      std::fprintf(stderr, "tm4c-svd: cannot write %s\n", argv[1]);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tm4c-svd: error: %s\n", error.what());
    return 1;
  }
}
