// A unit with nothing for clang-tidy to find.
#include "clean.hpp"

int clean_twice(int value) { return value * 2; }
