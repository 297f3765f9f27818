// The fixture's gate: its own calls are allowed.
#include <cstdio>

std::FILE* gate (const char* path) { return std::fopen (path, "rb"); }
