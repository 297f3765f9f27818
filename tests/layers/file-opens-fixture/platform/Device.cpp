// A listed exception, and a read beside it that is not one.
#include <fcntl.h>
#include <fstream>

int port() { return ::open ("/dev/ttyS0", O_RDWR | O_NONBLOCK); }

int settings()
{
    std::ifstream in ("settings.txt");
    return in.good();
}
