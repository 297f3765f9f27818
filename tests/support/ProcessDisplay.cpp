#include "support/ProcessDisplay.h"

#include "support/ChildProcess.h"
#include "support/Leftovers.h"

#include <cstdlib>
#include <X11/Xlib.h>

namespace vorlet::test
{

namespace
{
    struct Server
    {
        Server()
        {
            // Xvfb picks a free display number itself and writes it to standard output.
            if (! process.start ({ "Xvfb", "-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp" }))
                return;

            std::string number;
            for (int i = 0; i < 100 && number.find ('\n') == std::string::npos; ++i)
                if (! process.read (number, 100))
                    break;

            const auto end = number.find ('\n');
            if (end == std::string::npos || end == 0)
                return;

            name = ":" + number.substr (0, end);
            ::setenv ("DISPLAY", name.c_str(), 1);
            keepEnvironmentVariable ("DISPLAY");

            // A fresh server lacks atoms that a desktop has interned long before, and JUCE
            // installs its own X error handler only in a real application: without this
            // one, Xlib's default handler would end the test process on such a request.
            ::XSetErrorHandler ([] (::Display*, ::XErrorEvent*) { return 0; });
        }

        ChildProcess process;   // stopped by its destructor, after main() returned
        std::string name;
    };
}

std::string ProcessDisplay::forThisProcess()
{
    static Server server;
    return server.name;
}

} // namespace vorlet::test
