// A tree for CheckFileOpens.cmake: a file read with fopen outside the gate. Words such as
// fopen ("x", "r") in comments are no calls.
#include <cstdio>

int planted()
{
    /* nor is std::fopen ("x", "r") here */
    std::FILE* f = std::fopen ("/tmp/planted", "r");
    return f != nullptr;
}
