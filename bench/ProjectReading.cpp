// What reading a project file costs: the whole read Open does (vorlet::readRegularFile,
// the XML reader, the project's tree), for a large project as the program writes it, for
// hostile floods of empty elements, attributes and text of the same kind of size, for
// two files of the same size and shape whose attribute names are all different or
// repeat, and for floods made to cost just under the reader's budget for their size.
//
// Prints for each file its size, whether it was read (or the reader's reason, shortened),
// the time of the read, the peak memory of the read above what the process held before
// it (each read runs in a child process of its own, so one peak does not hide the next)
// and that peak as a multiple of the file's size; for a file that was read, the peak
// against the budget the reader gives a file of that size (vorlet::xmlReadBudget). The
// children run under an address space limit of 4 GB, as `ulimit -v 4000000` would: a
// read that needs more aborts.
//
// A project as the program writes it is read at both sizes the reader must take: one of
// 4.5 MB and one of 35 MB.
//
// Usage: bench_ProjectReading [largest flood in MB, default 20] [size of the floods just
//                             under the budget in MB, default 32; 0 for none]

#include "app/ProjectFiles.h"
#include "platform/XmlText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
    /** The resident memory of this process now, in bytes. */
    long residentBytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return resident * sysconf (_SC_PAGESIZE);
    }

    /** A project as the program writes one: devices, and an arrangement of scenes whose
        inputs each carry a mapping, names and notes, until the text passes `bytes`. */
    juce::String largeProject (size_t bytes)
    {
        juce::ValueTree root ("VORLET");
        root.setProperty ("version", "2.0.3", nullptr).setProperty ("GlobalMute", false, nullptr);

        juce::ValueTree devices ("DEVICEMANGER");
        for (int d = 0; d < 8; ++d)
            devices.appendChild (juce::ValueTree ("DEVICE").setProperty ("DeviceUniqueId", 10000 + d, nullptr)
                                                             .setProperty ("DeviceType", "OscInterfaceDevice", nullptr)
                                                             .setProperty ("Name", "Glove " + juce::String (d), nullptr), nullptr);
        root.appendChild (devices, nullptr);

        juce::ValueTree arrangement ("ARRANGEMENT");
        arrangement.setProperty ("Name", "Main", nullptr).setProperty ("CurrentScene", 0, nullptr);
        juce::ValueTree manager ("ARRANGEMENTMANAGER");
        manager.appendChild (arrangement, nullptr);
        root.appendChild (manager, nullptr);

        size_t estimate = 0;
        for (int s = 0; estimate < bytes; ++s)
        {
            juce::ValueTree scene ("SCENE");
            scene.setProperty ("Name", "Scene " + juce::String (s), nullptr)
                 .setProperty ("UniqueId", (juce::int64) 1700000000000 + s, nullptr)
                 .setProperty ("Colour", "ff6ee7b7", nullptr)
                 .setProperty ("Notes", "Verse, then the bridge: left hand opens the filter.", nullptr);

            for (int i = 0; i < 40; ++i)
            {
                juce::ValueTree input ("INPUT");
                input.setProperty ("InputType", 3, nullptr).setProperty ("DeviceUniqueId", 10000 + i % 8, nullptr)
                     .setProperty ("X", 120 + i * 7, nullptr).setProperty ("Y", 40 + i * 11, nullptr)
                     .setProperty ("Name", "Pitch " + juce::String (i), nullptr);
                juce::ValueTree mapping ("MAPPING");
                mapping.setProperty ("Channel", 1 + i % 16, nullptr).setProperty ("Controller", i, nullptr)
                       .setProperty ("Minimum", 0.0, nullptr).setProperty ("Maximum", 1.0, nullptr)
                       .setProperty ("Curve", 0.5, nullptr).setProperty ("Address", "/glove/pitch", nullptr);
                input.appendChild (mapping, nullptr);
                scene.appendChild (input, nullptr);
            }

            arrangement.appendChild (scene, nullptr);
            estimate += 40 * 270 + 200;
        }

        return createProjectFileText (root);
    }

    std::string flood (const std::string& head, const std::string& unit, const std::string& tail, size_t bytes)
    {
        std::string text (head);
        text.reserve (bytes + head.size() + tail.size() + unit.size());
        while (text.size() < bytes)
            text += unit;
        return text + tail;
    }

    /** Reads `file` as Open does, in a child process; prints one line of figures. */
    void measure (const char* name, const juce::File& file)
    {
        std::fflush (stdout);
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
            return;

        const auto child = fork();
        if (child == 0)
        {
            close (pipeEnds[0]);
            rlimit limit { 4000000ull * 1024, 4000000ull * 1024 };
            setrlimit (RLIMIT_AS, &limit);

            malloc_trim (0);   // what the parent freed is not counted as the read's
            const auto before = residentBytes();
            const auto start = std::chrono::steady_clock::now();
            juce::ValueTree tree;
            juce::String problem;
            const bool read = readProjectFile (file, tree, "*.xml", problem);
            const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            rusage usage {};
            getrusage (RUSAGE_SELF, &usage);
            const double peakMb = (double) (usage.ru_maxrss * 1024 - before) / (1024.0 * 1024.0);

            const auto mb = [] (size_t bytes) { return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB"; };
            const auto budget = vorlet::xmlReadBudget ((size_t) file.getSize());
            auto outcome = read ? "read, peak " + juce::String (peakMb * 1024.0 * 1024.0 / (double) budget, 2) + " of its budget, "
                                      + mb (budget)
                                : problem.upToFirstOccurrenceOf (" (", false, false);
            const auto line = juce::String::formatted ("%-22s %9.1f %8.2f %10.0f %7.1fx  ", name,
                                                       (double) file.getSize() / (1024.0 * 1024.0), seconds, peakMb,
                                                       peakMb * 1024.0 * 1024.0 / (double) file.getSize())
                              + outcome.substring (0, 110) + "\n";
            const auto utf8 = line.toStdString();
            [[maybe_unused]] auto written = write (pipeEnds[1], utf8.data(), utf8.size());
            _exit (0);
        }

        close (pipeEnds[1]);
        std::string out;
        char buffer[512];
        for (ssize_t n; (n = read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
            out.append (buffer, (size_t) n);
        close (pipeEnds[0]);

        int status = 0;
        waitpid (child, &status, 0);
        if (out.empty())
            std::printf ("%-22s %9.1f  ended by signal %d (out of memory)\n", name,
                         (double) file.getSize() / (1024.0 * 1024.0), WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        else
            std::printf ("%s", out.c_str());
    }
}

int main (int argc, char** argv)
{
    const size_t floodMb = argc > 1 ? (size_t) std::atoi (argv[1]) : 20;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("project-reading", "");
    folder.createDirectory();

    const auto write = [&] (const char* fileName, const std::string& text)
    {
        auto file = folder.getChildFile (fileName);
        file.replaceWithData (text.data(), text.size());
        return file;
    };

    std::printf ("%-22s %9s %8s %10s %8s  %s\n", "file", "size MB", "time s", "peak MB", "peak", "result");

    const auto project = largeProject (5400 * 1024).toStdString();
    measure ("project, 4.5 MB", write ("project.vorlet", project));

    const std::string head ("<VORLET version=\"2.0.3\">");
    for (size_t mb : { (size_t) 2, floodMb })
    {
        const auto bytes = mb * 1024 * 1024;
        const auto label = [mb] (const char* what) { return std::string (what) + ", " + std::to_string (mb) + " MB"; };
        measure (label ("<A/> flood").c_str(), write ("elements.vorlet", flood (head, "<A/>", "</VORLET>", bytes)));
        measure (label ("attributes flood").c_str(), write ("wide.vorlet", flood (head, "<A a=\"\" b=\"\" c=\"\" d=\"\"/>", "</VORLET>", bytes)));
        measure (label ("text flood").c_str(), write ("text.vorlet", flood (head + "<A>", "text ", "</A></VORLET>", bytes)));
    }

    // 300 elements of 1,000 attributes: every name new and sorting before the last, or
    // the same 1,000 names again in each element.
    const auto names = [&] (bool unique)
    {
        std::string text (head);
        for (int e = 0, k = 0; e < 300; ++e)
        {
            text += "<A";
            for (int a = 0; a < 1000; ++a, ++k)
                text += " n" + std::to_string (999999 - (unique ? k : a)) + "=\"1\"";
            text += "/>";
        }
        return text + "</VORLET>";
    };
    measure ("repeating names, 3.6 MB", write ("repeating.vorlet", names (false)));
    measure ("unique names, 3.6 MB", write ("unique.vorlet", names (true)));

    // Floods whose every unit the reader charges as it holds it, padded with white space
    // (which it drops) so that the whole charge comes to 97 % of the budget.
    const size_t nearMb = argc > 2 ? (size_t) std::atoi (argv[2]) : 32;
    if (nearMb > 0)
    {
        const auto bytes = nearMb * 1024 * 1024;
        const auto room = (double) vorlet::xmlReadBudget (bytes) * 0.97 - (double) vorlet::xmlTextCharge (bytes);

        struct Unit { const char* name; std::string text; size_t charge; };
        const Unit units[] = {
            { "elements", "<A/>", vorlet::xmlCostPerElement },
            { "an attribute each", "<A a=\"\"/>", vorlet::xmlCostPerElement + vorlet::xmlCostPerAttribute + vorlet::xmlPropertyListCost (1) },
            { "attributes", "<A a=\"\" b=\"\" c=\"\" d=\"\"/>",
              vorlet::xmlCostPerElement + 4 * vorlet::xmlCostPerAttribute + vorlet::xmlPropertyListCost (4) },
            { "texts", "<A>x</A>", 2 * vorlet::xmlCostPerElement + vorlet::xmlCostPerAttribute + 1 },
            { "nested", "<A><A><A/></A></A>", 3 * vorlet::xmlCostPerElement + 2 * vorlet::xmlCostPerChildList },
        };

        for (auto& u : units)
        {
            const auto unitBytes = (size_t) std::ceil ((double) u.charge * (double) bytes / room);
            const auto padded = u.text + std::string (unitBytes > u.text.size() ? unitBytes - u.text.size() : 0, ' ');
            const auto label = std::string (u.name) + " near budget, " + std::to_string (nearMb) + " MB";
            measure (label.c_str(), write ("near.vorlet", flood (head, padded, "</VORLET>", bytes - 64)));
        }
    }

    // Last: the text of a project this large, made here, stays in this process's peak.
    measure ("project, 35 MB", write ("project-35.vorlet", largeProject (40 * 1024 * 1024).toStdString()));

    folder.deleteRecursively();
    return 0;
}
