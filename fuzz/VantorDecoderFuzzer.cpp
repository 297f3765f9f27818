// libFuzzer target: the sensor-module stream decoder with its dispatcher, and
// the JSON command reader.
//
// Each input is decoded twice, once in a single call and once cut into pieces
// whose sizes come from the input itself; both must give the same outcomes,
// and every completed line must count once in exactly one total.

#include "vantor/command_message.h"
#include "vantor/decoder.h"
#include "vantor/json.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    using vantor::decoder::Decoder;

    struct Record
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::vector<std::string> outcomes;

        void add (std::string s)
        {
            std::lock_guard<std::mutex> l (lock);
            outcomes.push_back (std::move (s));
        }
    };

    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    /** A decoder with closures that record every outcome. It lives for the whole
        run (starting a dispatcher thread per input would be most of the cost);
        a newline after each input ends any partial line, so the next input
        starts clean. */
    class Harness
    {
    public:
        Harness()
        {
            auto& d = decoder.dispatcher;
            auto r = record;

            d.add_decode_error_closure ([r] (vantor::decode_error::DecodeError e)
            {
                r->add ("error " + std::to_string ((int) e));
            });
            d.add_command_closure ([r] (vantor::command_message::CommandMessage c)
            {
                check (c.json_line == c.json + "\n");
                r->add ("command " + c.json + " " + c.key + " " + c.value + " " + c.error.value_or ("-"));
            });
            d.add_data_closure ([r] (std::unique_ptr<vantor::data_messages::DataMessage> m)
            {
                auto row = m->to_csv_row();
                check (! row.empty() && row.back() == '\n');
                check (m->clone()->to_csv_row() == row);
                r->add (std::string (m->get_csv_file_name()) + " " + row);
            });
            d.add_end_of_file_closure ([r]
            {
                std::lock_guard<std::mutex> l (r->lock);
                r->finished = true;
                r->done.notify_all();
            });
        }

        std::vector<std::string> decode (const std::uint8_t* data, std::size_t size, bool inPieces,
                                         std::uint64_t& lines)
        {
            const auto before = decoder.statistics;

            if (! inPieces)
            {
                decoder.process_bytes (data, size);
            }
            else
            {
                std::size_t offset = 0, step = size > 0 ? (std::size_t) data[0] % 17 + 1 : 1;
                while (offset < size)
                {
                    const auto n = std::min (step, size - offset);
                    decoder.process_bytes (data + offset, n);
                    offset += n;
                    step = (std::size_t) data[offset % size] % 61 + 1;
                }
            }

            const std::uint8_t newline = '\n';
            decoder.process_bytes (&newline, 1);

            const auto& after = decoder.statistics;
            check (after.data_total - before.data_total == size + 1);
            lines = (after.message_total - before.message_total) + (after.error_total - before.error_total);

            decoder.dispatcher.send (vantor::dispatcher::EndOfFile {});

            std::unique_lock<std::mutex> l (record->lock);
            record->done.wait (l, [this] { return record->finished; });
            record->finished = false;
            std::vector<std::string> outcomes;
            outcomes.swap (record->outcomes);
            return outcomes;
        }

    private:
        std::shared_ptr<Record> record = std::make_shared<Record>();
        Decoder decoder;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness wholeRun, piecesRun;

    std::uint64_t lines1 = 0, lines2 = 0;
    const auto whole = wholeRun.decode (data, size, false, lines1);
    const auto pieces = piecesRun.decode (data, size, true, lines2);

    check (whole == pieces);
    check (lines1 == lines2);
    check (whole.size() == lines1);

    // The JSON reader on its own: what it writes, it reads back the same.
    const std::string_view text (reinterpret_cast<const char*> (data), size);
    if (auto value = vantor::json::parse (text))
    {
        const auto written = vantor::json::write (*value);
        auto again = vantor::json::parse (written);
        check (again.has_value() && vantor::json::write (*again) == written);
    }

    (void) vantor::command_message::CommandMessage::parse_json (text);
    return 0;
}
