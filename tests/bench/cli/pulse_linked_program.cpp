// Links libpulse the ordinary way, for the check of what a program needs to
// have a case that must find it.
#include <pulse/version.h>

#include <cstdio>

int main() { std::puts(pa_get_library_version()); }
