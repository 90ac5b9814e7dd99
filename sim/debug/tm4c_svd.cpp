// tm4c-svd: writes the SVD file of the bench's modelled registers (for an
// IDE's peripheral view) to the path given, or with --markdown prints the
// documentation's table of the same registers.
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

#include "core/register_table.hpp"
#include "debug/svd_file.hpp"

int main(int argc, char** argv) {
  try {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() != 2) {
      fmt::print(stderr, "usage: tm4c-svd OUTPUT.svd | --markdown\n");
      return 2;
    }
    const std::string target = args[1];
    if (target == "--markdown") {
      fmt::print("{}", bench::debug::register_markdown(bench::core::modelled_register_tables()));
      return 0;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << bench::debug::svd_document(bench::core::modelled_register_tables());
    out.close();
    if (!out) {
      fmt::print(stderr, "tm4c-svd: cannot write {}\n", target);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "tm4c-svd: error: " << error.what() << '\n';
    return 1;
  }
}
