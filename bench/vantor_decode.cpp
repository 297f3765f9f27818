// Decode throughput of the sensor-module stream: a generated recording of mixed
// binary and text lines (as a glove streams them), fed to the decoder in runs of
// 2048 bytes as a reader thread does, with every message dispatched to empty
// closures. Prints MB/s and messages/s, and the CPU time spent per MB: on the feeding
// thread (decoding and handing over) and in the whole process (decoding plus dispatch
// on both threads), which a loaded machine disturbs far less than the rates.
//
// Usage: bench_vantor_decode [megabytes=32] [repeats=5]

#include "vantor/decoder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <time.h>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<std::uint8_t>;
    using namespace vantor::data_messages;

    // Builds the unstuffed line first, then escapes it into the output. The first byte is the
    // letter with its top bit set ('I', 0x49, becomes 0xC9), then come 8 timestamp bytes and 4
    // bytes per value, least significant first. Six values make 1 + 8 + 24 = 33 bytes before
    // stuffing and the terminator.
    void putBinary (Bytes& out, char letter, std::uint64_t timestamp, const std::vector<float>& values)
    {
        Bytes line { (std::uint8_t) (letter | 0x80) };
        for (int i = 0; i < 8; ++i)
            line.push_back ((std::uint8_t) (timestamp >> (8 * i)));
        for (auto v : values)
        {
            std::uint32_t bits;
            // Copying the bits avoids an aliasing violation, and shifting them out fixes the byte
            // order whatever the host's.
            std::memcpy (&bits, &v, 4);
            for (int i = 0; i < 4; ++i)
                line.push_back ((std::uint8_t) (bits >> (8 * i)));
        }

        // A raw 0x0A inside the payload would end the line early, so it is sent as DB DC. The
        // escape byte itself must then be sent as DB DD, or a literal 0xDB could not be told from
        // an escape.
        for (auto b : line)   // byte stuffing
        {
            if (b == 0x0A)       { out.push_back (0xDB); out.push_back (0xDC); }
            else if (b == 0xDB)  { out.push_back (0xDB); out.push_back (0xDD); }
            else                 out.push_back (b);
        }
        // Added after stuffing, so it is the one raw 0x0A in the line.
        out.push_back ('\n');
    }

    void putText (Bytes& out, const std::string& line)
    {
        out.insert (out.end(), line.begin(), line.end());
    }

    /** One second of a module at 400 Hz: inertial, quaternion and linear
        acceleration in binary, magnetometer and Euler angles as text, now and
        then battery, RSSI, temperature, a notification and a command response. */
    Bytes makeRecording (std::size_t targetBytes, std::uint64_t& lines)
    {
        Bytes out;
        // The size is checked only between passes, so the last pass may overshoot the target; the
        // extra 4096 bytes absorb that without a reallocation.
        out.reserve (targetBytes + 4096);
        std::uint64_t t = 1'000'000;
        std::uint32_t seed = 12345;
        // A linear congruential generator that relies on unsigned wrap-around. The top 24 bits,
        // which a float holds exactly, are scaled to the range from -1 up to but not including 1:
        // 8388608 / 16777216 * 2 - 1 = 0. The fixed seed gives every run of one build the same
        // recording.
        auto rnd = [&seed] { seed = seed * 1664525u + 1013904223u; return (float) (seed >> 8) / 16777216.0f * 2.0f - 1.0f; };
        char text[256];

        for (std::uint64_t i = 0; out.size() < targetBytes; ++i, t += 2500)
        {
            putBinary (out, 'I', t, { rnd() * 500, rnd() * 500, rnd() * 500, rnd() * 4, rnd() * 4, rnd() * 4 });
            putBinary (out, 'Q', t, { rnd(), rnd(), rnd(), rnd() });
            putBinary (out, 'L', t, { rnd(), rnd(), rnd(), rnd(), rnd() * 2, rnd() * 2, rnd() * 2 });
            // The count must match the lines really written, because main() compares it with the
            // decoder's message total. Whoever adds a line kind must raise it too.
            lines += 3;

            // Every fourth pass, so 100 times per 400 passes. Pass 0 meets this condition and the
            // next one, so even a tiny recording holds every kind of line.
            if (i % 4 == 0)
            {
                std::snprintf (text, sizeof text, "M,%llu,%.4f,%.4f,%.4f\r\n", (unsigned long long) t, rnd(), rnd(), rnd());
                putText (out, text);
                std::snprintf (text, sizeof text, "A,%llu,%.3f,%.3f,%.3f\r\n", (unsigned long long) t, rnd() * 180, rnd() * 90, rnd() * 180);
                putText (out, text);
                lines += 2;
            }

            if (i % 400 == 0)
            {
                // One string with three complete lines; with the notification and the JSON line
                // below, that makes the 5 added to the count.
                std::snprintf (text, sizeof text, "B,%llu,87.5,3.912,1\r\nW,%llu,64,-61\r\nT,%llu,31.25\r\n",
                               (unsigned long long) t, (unsigned long long) t, (unsigned long long) t);
                putText (out, text);
                std::snprintf (text, sizeof text, "N,%llu,Button pressed\r\n", (unsigned long long) t);
                putText (out, text);
                putText (out, "{\"ping\":{\"interface\":\"USB\",\"deviceName\":\"Left\",\"serialNumber\":\"0123-4567\"}}\r\n");
                lines += 5;
            }
        }

        return out;
    }

    // Hand-over between the end-of-file closure and the waiting run(); finished is read and
    // written only under lock.
    struct Done
    {
        std::mutex lock;
        std::condition_variable cv;
        bool finished = false;
    };

    // Figures of one run. Both wall times count from the same start, so totalSeconds includes
    // decodeSeconds.
    struct RunFigures
    {
        double decodeSeconds = 0;   // on the feeding thread
        double totalSeconds = 0;    // until the last message left the dispatcher
        double feederCpuSeconds = 0, processCpuSeconds = 0;
        std::uint64_t messages = 0, errors = 0;
    };

    // Measures the calling thread only, so both readings of a difference must be taken on the same
    // thread.
    double threadCpuSeconds()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    // User plus system time, summed over all threads of the process.
    double processCpuSeconds()
    {
        rusage u {};
        ::getrusage (RUSAGE_SELF, &u);
        return (double) (u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double) (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    }

    // Uses a new decoder for each run, so closures and statistics do not carry over and the
    // message total can be compared directly with the line count.
    RunFigures run (const Bytes& recording, bool dataClosure)
    {
        vantor::decoder::Decoder decoder;
        auto& d = decoder.dispatcher;

        if (dataClosure)
        {
            d.add_data_closure ([] (std::unique_ptr<DataMessage>) {});
        }
        else
        {
            d.add_inertial_closure ([] (InertialMessage) {});
            d.add_quaternion_closure ([] (QuaternionMessage) {});
            d.add_message_closure<LinearAccelerationMessage> ([] (LinearAccelerationMessage) {});
            d.add_message_closure<MagnetometerMessage> ([] (MagnetometerMessage) {});
            d.add_message_closure<EulerAnglesMessage> ([] (EulerAnglesMessage) {});
            d.add_battery_closure ([] (BatteryMessage) {});
            d.add_message_closure<RssiMessage> ([] (RssiMessage) {});
            d.add_message_closure<TemperatureMessage> ([] (TemperatureMessage) {});
            d.add_notification_closure ([] (NotificationMessage) {});
        }
        d.add_command_closure ([] (vantor::command_message::CommandMessage) {});

        // Shared ownership matters here: run() may wake and return while the closure is still
        // inside notify_all(), and the closure's own reference keeps the mutex and condition
        // variable alive until it is through.
        auto done = std::make_shared<Done>();
        d.add_end_of_file_closure ([done]
        {
            std::lock_guard<std::mutex> l (done->lock);
            done->finished = true;
            done->cv.notify_all();
        });

        // Read after the decoder is built and its closures are registered, so set-up stays out of
        // the figures.
        const auto processCpuStart = processCpuSeconds();
        const auto feederCpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        // Blocks end wherever 2048 bytes run out, usually in the middle of a line, so the totals
        // match only if the decoder carries the partial line into the next call. The last block is
        // the remainder: 5000 bytes go in as 2048, 2048 and 904.
        for (std::size_t offset = 0; offset < recording.size(); offset += 2048)
            decoder.process_bytes (recording.data() + offset, std::min<std::size_t> (2048, recording.size() - offset));
        // Taken before the end marker is sent, so waiting for the dispatcher does not count as
        // decoding.
        const auto decoded = Clock::now();
        const auto feederCpu = threadCpuSeconds() - feederCpuStart;

        // Sent after the last block, so the total time rests on the dispatcher delivering it
        // behind the messages already handed over.
        d.send (vantor::dispatcher::EndOfFile {});
        {
            std::unique_lock<std::mutex> l (done->lock);
            // The predicate covers spurious wake-ups and a closure that finished before this wait
            // began.
            done->cv.wait (l, [&] { return done->finished; });
        }
        const auto end = Clock::now();
        const auto processCpu = processCpuSeconds() - processCpuStart;

        RunFigures r;
        r.feederCpuSeconds = feederCpu;
        r.processCpuSeconds = processCpu;
        r.decodeSeconds = std::chrono::duration<double> (decoded - start).count();
        r.totalSeconds = std::chrono::duration<double> (end - start).count();
        r.messages = decoder.statistics.message_total;
        r.errors = decoder.statistics.error_total;
        return r;
    }
}

int main (int argc, char** argv)
{
    const double megabytes = argc > 1 ? std::atof (argv[1]) : 32.0;
    // At least one run, since the median below needs an element; text that is not a number counts
    // as 0 and so becomes 1.
    const int repeats = argc > 2 ? std::max (1, std::atoi (argv[2])) : 5;

    std::uint64_t lines = 0;
    const auto recording = makeRecording ((std::size_t) (megabytes * 1024 * 1024), lines);
    const double mb = (double) recording.size() / (1024.0 * 1024.0);
    std::printf ("recording: %.1f MB, %llu lines (%.1f bytes per line)\n", mb,
                 (unsigned long long) lines, (double) recording.size() / (double) lines);

    for (bool dataClosure : { false, true })
    {
        std::vector<RunFigures> results;
        for (int i = 0; i < repeats; ++i)
            results.push_back (run (recording, dataClosure));

        // Sorts whole runs by end-to-end time, so the printed figures all come from one run rather
        // than being separate medians. Five runs give index 2, the middle one; four also give
        // index 2, the slower of the middle two.
        std::sort (results.begin(), results.end(), [] (auto& a, auto& b) { return a.totalSeconds < b.totalSeconds; });
        const auto& median = results[results.size() / 2];

        // A lost, surplus or rejected message would make the rates meaningless, so a mismatch is
        // printed ahead of them.
        if (median.messages != lines || median.errors != 0)
            std::printf ("  unexpected totals: %llu messages, %llu errors\n",
                         (unsigned long long) median.messages, (unsigned long long) median.errors);

        std::printf ("%s (median of %d):\n", dataClosure ? "one generic data closure (heap copy per message)"
                                                         : "empty typed closures per kind", repeats);
        std::printf ("  decode on the reader thread: %8.1f MB/s  %10.0f messages/s\n",
                     mb / median.decodeSeconds, (double) median.messages / median.decodeSeconds);
        std::printf ("  decode + dispatch, end to end: %6.1f MB/s  %10.0f messages/s\n",
                     mb / median.totalSeconds, (double) median.messages / median.totalSeconds);
        // Seconds become milliseconds per MB: 0.064 s over 32 MB prints as 2.00 ms.
        std::printf ("  CPU per MB: %.2f ms on the feeding thread, %.2f ms in the process (both threads)\n",
                     1000.0 * median.feederCpuSeconds / mb, 1000.0 * median.processCpuSeconds / mb);
    }

    return 0;
}
