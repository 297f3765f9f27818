#include "platform/CrashReporterClient.h"

#include <atomic>

namespace vorlet
{

namespace
{
    class NoCrashReporterClient final : public CrashReporterClient
    {
    public:
        bool init (const CrashReporterOptions&) override { return true; }
        void close() override {}
    };

    std::atomic<CrashReporterClient*> installed { nullptr };
}

CrashReporterClient& CrashReporterClient::get()
{
    if (auto* c = installed.load())
        return *c;

    static NoCrashReporterClient none;
    return none;
}

void CrashReporterClient::setForTesting (CrashReporterClient* client)
{
    installed.store (client);
}

} // namespace vorlet
