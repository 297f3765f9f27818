// The gate itself opens files.
#include <cstdio>

std::FILE* openChecked (const char* name)
{
    return std::fopen (name, "r");
}
