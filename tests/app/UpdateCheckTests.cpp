/*
 * Checks the update check from its host setting to the box or callback at its end, along with the
 * job thread it runs on. A host becomes an endpoint address, a job asks it for a version text, and
 * the answer is compared with a current version; a small local server plays the other side and
 * logs what it was asked. The manager is a singleton and its test host is static, so the fixture
 * clears both after each test. Tests that queue work call drain() before they look at results,
 * because callbacks arrive through the message loop.
 */
#include "app/ApplicationSettings.h"
#include "app/WebCommunicationManager.h"
#include "platform/AppPaths.h"
#include "platform/Network.h"
#include "support/Leftovers.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    using pexa::WebCommunicationManager;
    using vorlet::test::ScriptedPrompts;

    /** A real HTTP server on 127.0.0.1 (Python's http.server) that answers every GET
        with the text of `body.txt` and logs the request paths into `requests.log`. */
    class LoopbackHttpServer
    {
        vorlet::test::ScopedEnvironment environment;   // first: put back after the server is gone

    public:
        // Returns with port still 0 when Python cannot be started or reports no port within 30
        // seconds. Tests that need answers assert on the port first.
        explicit LoopbackHttpServer (const juce::File& folder)
            : dir (folder)
        {
            // Requests to the loopback server must never go through a proxy.
            environment.set ("no_proxy", "127.0.0.1,localhost");
            // Both spellings are set because programs differ in which one they read.
            environment.set ("NO_PROXY", "127.0.0.1,localhost");

            // Port 0 lets the system pick a free port, which the script then prints. body.txt is
            // read anew for each request, so setBody() works while the server runs. The path is
            // logged before the answer is sent, so a client that has its answer will find its
            // request in the log.
            static const char* script = R"PY(
import http.server, os, sys
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(root, 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        with open(os.path.join(root, 'body.txt'), 'rb') as f:
            body = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html' if body.startswith(b'<') else 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
            // The file has to exist before the first request, as the handler opens it without
            // checking.
            setBody ("");
            // Only standard output is captured, so a warning on the error stream cannot get mixed
            // into the port line.
            if (! process.start (juce::StringArray { "python3", "-u", "-c", script, dir.getFullPathName() },
                                 juce::ChildProcess::wantStdOut))
                return;

            // The first line is the port. A read may come back empty when a signal
            // interrupts it (a server of an earlier test ending), so keep reading.
            juce::String line;
            auto deadline = juce::Time::getMillisecondCounter() + 30000;
            while (! line.endsWithChar ('\n') && juce::Time::getMillisecondCounter() < deadline)
            {
                char c = 0;
                // Reads a byte at a time so as not to wait for more than the line. An empty read
                // ends the loop only if the process has gone; otherwise it tries again after 5 ms.
                if (process.readProcessOutput (&c, 1) == 1)
                    line += c;
                else if (! process.isRunning())
                    break;
                else
                    juce::Thread::sleep (5);
            }
            // Without the line end the number may be cut short, "431" of "43127" for example, so
            // port then stays 0.
            if (line.endsWithChar ('\n'))
                port = line.trim().getIntValue();
        }

        // The script serves until it is stopped from outside.
        ~LoopbackHttpServer()   { process.kill(); }

        void setBody (const char* bytes)
        {
            auto file = dir.getChildFile ("body.txt");
            file.replaceWithText ({});   // (replaceWithData of nothing would delete the file)
            // Writes the bytes as they are, which a case with invalid UTF-8 needs. The length
            // comes from strlen, so a body cannot contain a zero byte.
            file.appendData (bytes, strlen (bytes));
        }
        juce::String origin() const                 { return "http://127.0.0.1:" + juce::String (port); }
        // Before the first request there is no log file; that reads as an empty text and gives an
        // empty list.
        juce::StringArray requests() const
        {
            juce::StringArray lines;
            lines.addLines (dir.getChildFile ("requests.log").loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        int port = 0;

    private:
        juce::File dir;
        juce::ChildProcess process;
    };

    class UpdateCheckTest : public vorlet::test::VorletTest
    {
    protected:
        void TearDown() override
        {
            // The manager goes first: its thread works off its queue while the test host is still
            // set, and no job is left running when the base cleans up.
            WebCommunicationManager::deleteInstance();
            WebCommunicationManager::setVersionHostForTesting ({});
            VorletTest::TearDown();
        }

        /** Waits until every job queued so far has run and what they posted to the
            message thread has been delivered. */
        void drain()
        {
            // Relies on two queues that keep their order. The job added here runs after those
            // queued before it, and its message is delivered after the ones they posted, so once
            // done is set both have been worked off.
            std::atomic<bool> done { false };
            auto* manager = WebCommunicationManager::getInstance();
            while (! manager->addJob ([&done] { juce::MessageManager::callAsync ([&done] { done = true; }); }))
                juce::Thread::sleep (1);   // the queue is full for a moment
            // Messages are delivered only while this thread pumps them; a plain wait would run
            // into the time limit.
            ASSERT_TRUE (vorlet::test::pumpUntil ([&] { return done.load(); }, 30000));
        }

        ScriptedPrompts prompts;
    };
}

TEST (VersionEndpoint, HostSettingGivesTheEndpointOrNothing)
{
    // With 0 other hosts are let through; under the confinement the example.org rows would come
    // back empty, as the last part of the test shows.
    vorlet::Network::setLoopbackOnlyForTesting (0);
    // A bare host gets https, a final slash is dropped, and a scheme in capitals is accepted with
    // the port kept. Another scheme, a path, a query or a user name makes the whole setting count
    // as no host.
    struct Case { const char* host; const char* url; };
    const Case cases[] = {
        { "", "" },
        { "   ", "" },
        { "updates.example.org", "https://updates.example.org/api/vorlet_version/" },
        { "updates.example.org/", "https://updates.example.org/api/vorlet_version/" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080/api/vorlet_version/" },
        { "HTTPS://Example.org:8443/", "https://Example.org:8443/api/vorlet_version/" },
        { "ftp://example.org", "" },
        { "example.org/other/path", "" },
        { "example.org?x=1", "" },
        { "user@example.org", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (WebCommunicationManager::versionEndpointFor (c.host).toString (false), juce::String (c.url)) << c.host;

    // Confined to loopback (as everything run here is), other hosts are not asked.
    vorlet::Network::setLoopbackOnlyForTesting (1);
    EXPECT_TRUE (WebCommunicationManager::versionEndpointFor ("updates.example.org").isEmpty());
    // An address on this machine still gets its endpoint, which is what lets the tests below use
    // their own server.
    EXPECT_FALSE (WebCommunicationManager::versionEndpointFor ("http://127.0.0.1:9").isEmpty());
    vorlet::Network::setLoopbackOnlyForTesting (-1);
}

TEST_F (UpdateCheckTest, JobThreadRunsJobsInOrderOnItsOwnThread)
{
    auto* manager = WebCommunicationManager::getInstance();
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (manager->getThreadName(), juce::String ("WebCommunicationManager"));
    EXPECT_EQ (WebCommunicationManager::getInstance(), manager);

    // The list is filled on the job thread and read on this one after drain().
    std::mutex lock;
    std::vector<int> order;
    std::atomic<bool> onJobThread { true };
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE (manager->addJob ([&, i]
        {
            // The manager is itself the juce::Thread, so the running thread can be compared with
            // it directly.
            if (juce::Thread::getCurrentThread() != manager)
                onJobThread = false;
            std::lock_guard<std::mutex> l (lock);
            order.push_back (i);
        }));

    // Also keeps the locals alive for as long as jobs hold references to them.
    drain();
    ASSERT_EQ (order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (order[(size_t) i], i);
    EXPECT_TRUE (onJobThread);
}

TEST_F (UpdateCheckTest, TheIdleJobThreadSleepsUntilAJobComes)
{
    auto* manager = WebCommunicationManager::getInstance();
    // The thread tells its own system id through a job; 0 means that the job has not run yet.
    std::atomic<long> tid { 0 };
    manager->addJob ([&] { tid = vorlet::test::currentThreadId(); });
    ASSERT_TRUE (vorlet::test::waitFor ([&] { return tid.load() != 0; }));

    // Gives the thread time to finish that job and settle down, so the counting starts when it is
    // idle.
    juce::Thread::sleep (50);
    const auto before = vorlet::test::threadSleepCount (tid);
    juce::Thread::sleep (500);
    const auto after = vorlet::test::threadSleepCount (tid);
    ASSERT_GE (before, 0);
    EXPECT_LT (after - before, 20);   // a thread turning once a millisecond sleeps ~500 times

    // A job from another thread wakes it.
    std::atomic<bool> ran { false };
    // Joining the producer shows only that the job was added. Whether the sleeping thread woke up
    // is seen in the wait below, which allows two seconds.
    std::thread producer ([&] { manager->addJob ([&] { ran = true; }); });
    producer.join();
    EXPECT_TRUE (vorlet::test::waitFor ([&] { return ran.load(); }, 2000));
}

TEST_F (UpdateCheckTest, QueuedJobsStillRunAtShutdown)
{
    auto* manager = WebCommunicationManager::getInstance();
    std::atomic<int> ran { 0 };
    juce::WaitableEvent release;

    // The limit of ten seconds keeps the test from hanging if the signal does not come.
    manager->addJob ([&] { release.wait (10000); ++ran; });   // holds the thread
    for (int i = 0; i < 500; ++i)
        manager->jobs.push ([&] { ++ran; });

    // The signal has to come from another thread because deleteInstance() blocks this one. The 50
    // ms let the shutdown begin while the first job still holds the queue.
    std::thread releaser ([&] { juce::Thread::sleep (50); release.signal(); });
    WebCommunicationManager::deleteInstance();   // waits without a time limit
    releaser.join();

    // The job that held the thread plus the 500 behind it.
    EXPECT_EQ (ran.load(), 501);
    EXPECT_EQ (WebCommunicationManager::getInstanceWithoutCreating(), nullptr);
}

TEST_F (UpdateCheckTest, CheckOnRequestShowsOneOfFourBoxes)
{
    LoopbackHttpServer server (home / "");
    ASSERT_GT (server.port, 0);
    WebCommunicationManager::setVersionHostForTesting (server.origin());
    auto* manager = WebCommunicationManager::getInstance();

    const juce::String latestTitle ("Vorlet Latest Version");
    // completed says whether the answer could be read as a version. When it could not, upToDate is
    // still true, so a bad answer does not pass for an update. "2.0.10" is newer than "2.0.3"
    // because the parts are compared as numbers; as text, '1' would sort before '3'.
    struct Case { const char* body; bool completed, upToDate; juce::String title, message; };
    const Case cases[] = {
        { "2.0.3", true, true, latestTitle, "You have the latest version of Vorlet available" },
        { "1.9.12\n", true, true, latestTitle, "You have the latest version of Vorlet available" },
        { "2.1.0\n", true, false, "Please Update Vorlet",   // a final line end is no reason to fail
          "There is a newer version of Vorlet.\n\nYour Version: 2.0.3\n\nLatest Version: 2.1.0" },
        { "2.0.10", true, false, "Please Update Vorlet",
          "There is a newer version of Vorlet.\n\nYour Version: 2.0.3\n\nLatest Version: 2.0.10" },
        { "<html><body><h1>502 Bad Gateway</h1></body></html>", false, true, latestTitle,
          "One of the version strings was invalid so could not compare the latest version to current one." },
        { "2.1.0\xff\xfe", false, true, latestTitle,
          "One of the version strings was invalid so could not compare the latest version to current one." },
        { "", false, true, latestTitle,
          "One of the version strings was invalid so could not compare the latest version to current one." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        server.setBody (c.body);
        prompts.clear();

        // Called directly and not as a job, so the result and the box are there when it returns.
        auto result = manager->checkLatestVersion ("2.0.3", true);
        EXPECT_EQ (result.completed, c.completed);
        EXPECT_EQ (result.upToDate, c.upToDate);

        auto shown = prompts.messages();
        ASSERT_EQ (shown.size(), 1u);
        EXPECT_EQ (shown[0].title, c.title);
        EXPECT_EQ (shown[0].text, c.message);

        // Without showResult nothing is shown.
        prompts.clear();
        manager->checkLatestVersion ("2.0.3", false);
        EXPECT_EQ (prompts.numShown(), 0u);
    }

    for (auto& path : server.requests())
        EXPECT_EQ (path, juce::String ("/api/vorlet_version/"));
    // Two checks per case, one with a box and one without: 14 requests for the seven cases.
    EXPECT_EQ (server.requests().size(), 2 * (int) std::size (cases));
}

TEST_F (UpdateCheckTest, NoServerOrNoHost)
{
    // Nothing listens on this port: no stream.
    WebCommunicationManager::setVersionHostForTesting ("http://127.0.0.1:" + juce::String (vorlet::test::freeTcpPort()));
    // A refused connection counts as not completed but up to date, the same as an unreadable
    // answer.
    auto result = WebCommunicationManager::getInstance()->checkLatestVersion ("2.0.3", true);
    EXPECT_FALSE (result.completed);
    EXPECT_TRUE (result.upToDate);
    ASSERT_EQ (prompts.messages().size(), 1u);
    EXPECT_EQ (prompts.messages()[0].title, juce::String ("Vorlet Latest Version"));
    EXPECT_EQ (prompts.messages()[0].text, juce::String ("Unable to check for the latest version of Vorlet at this time."));

    // No host (the default): no request at all, and the answer says the check is
    // switched off and which setting in which file switches it on.
    LoopbackHttpServer server (home / "");
    // A very high version, so a request made by mistake would raise the flag below and not only
    // show in the log.
    server.setBody ("9.9.9");
    for (auto host : { "", "  " })
    {
        WebCommunicationManager::setVersionHostForTesting (juce::String (host));
        prompts.clear();
        result = WebCommunicationManager::getInstance()->checkLatestVersion ("2.0.3", true);
        EXPECT_FALSE (result.completed);
        EXPECT_TRUE (result.upToDate);
        ASSERT_EQ (prompts.messages().size(), 1u);
        EXPECT_EQ (prompts.messages()[0].title, juce::String ("Update Check Switched Off"));
        const auto text = prompts.messages()[0].text;
        EXPECT_TRUE (text.startsWith ("The update check is switched off")) << text;
        EXPECT_FALSE (text.contains ("Unable")) << text;
        EXPECT_TRUE (text.contains ("\"UpdateCheckHost\"")) << text;
        EXPECT_TRUE (text.contains (vorlet::AppPaths::settingsFile().getFullPathName())) << text;
    }

    bool raised = false;
    WebCommunicationManager::checkForUpdates ([&] { raised = true; });
    // Without this the flag would be looked at before the check had its turn, and would be false
    // for the wrong reason.
    drain();
    EXPECT_FALSE (raised);
    EXPECT_TRUE (server.requests().isEmpty());
}

TEST_F (UpdateCheckTest, AutomaticCheckRaisesTheFlagOnlyForANewerVersion)
{
    LoopbackHttpServer server (home / "");
    ASSERT_GT (server.port, 0);
    WebCommunicationManager::setVersionHostForTesting (server.origin());

    // A leading "v" and a Windows line end are accepted. "2.1" has only two parts and raises
    // nothing, although it looks newer than 2.0.3.
    struct Case { const char* body; bool raises; };
    const Case cases[] = {
        { "2.0.3", false },
        { "2.1.0", true },
        { "v3.0.0\r\n", true },
        { "<!DOCTYPE html><html>Not found</html>", false },
        { "2.1", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        server.setBody (c.body);
        std::atomic<bool> raised { false };
        std::atomic<bool> raisedOnMessageThread { false };

        // Queues the check and returns; the outcome is known after drain(). The callback is
        // expected on the message thread, where it may touch the user interface.
        WebCommunicationManager::checkForUpdates ([&]
        {
            raisedOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            raised = true;
        });
        drain();

        EXPECT_EQ (raised.load(), c.raises);
        if (c.raises)
        {
            EXPECT_TRUE (raisedOnMessageThread.load());
        }
        EXPECT_EQ (prompts.numShown(), 0u);   // the automatic check never shows anything
    }
    // One request for each of the five cases, so the automatic check does not try again after an
    // unreadable answer.
    EXPECT_EQ (server.requests().size(), (int) std::size (cases));

    // The check on request runs on the job thread too and shows its box.
    server.setBody ("2.1.0");
    WebCommunicationManager::checkForUpdatesOnRequest();
    // The box appears some time after the call, so the test pumps until it has been recorded.
    ASSERT_TRUE (vorlet::test::pumpUntil ([&] { return prompts.numShown() == 1; }, 30000));
    EXPECT_EQ (prompts.messages()[0].title, juce::String ("Please Update Vorlet"));
}

TEST_F (UpdateCheckTest, AFullQueueDropsTheAutomaticCheck)
{
    LoopbackHttpServer server (home / "");
    server.setBody ("9.0.0");
    WebCommunicationManager::setVersionHostForTesting (server.origin());
    auto* manager = WebCommunicationManager::getInstance();

    juce::WaitableEvent started, release;
    // Waiting for started makes sure this job has left the queue before it is filled. Taken out
    // later, it would free a place and the check would fit in after all.
    manager->addJob ([&] { started.signal(); release.wait (10000); });
    ASSERT_TRUE (started.wait (10000));
    // Pushes until the queue refuses one more, so its size need not be known here.
    while (manager->jobs.push ([manager] { manager->notify(); }))   // notify: no 1 ms pause per job
    {
    }

    bool raised = false;
    WebCommunicationManager::checkForUpdates ([&] { raised = true; });
    // The thread is let go only after the check was asked for, while the queue was still full.
    // drain() then tries until there is room for its own job, and the check has had every chance
    // to run.
    release.signal();
    drain();

    EXPECT_FALSE (raised);
    EXPECT_TRUE (server.requests().isEmpty());
}

TEST_F (UpdateCheckTest, HostComesFromTheSettingAndIsEmptyByDefault)
{
    LoopbackHttpServer server (home / "");
    ASSERT_GT (server.port, 0);
    server.setBody ("2.1.0");

    // No test host is set in this test, so the host has to come from these settings, which start
    // without one.
    ApplicationSettings settings;
    EXPECT_TRUE (WebCommunicationManager::getVersionHost().isEmpty());

    std::atomic<bool> raised { false };
    WebCommunicationManager::checkForUpdates ([&] { raised = true; });
    drain();
    EXPECT_FALSE (raised.load());
    EXPECT_TRUE (server.requests().isEmpty());   // no host: no request at all

    // Help > Check For Updates says the check is switched off, asking nothing.
    WebCommunicationManager::checkForUpdatesOnRequest();
    ASSERT_TRUE (vorlet::test::pumpUntil ([&] { return prompts.numShown() == 1; }, 30000));
    EXPECT_EQ (prompts.messages()[0].title, WebCommunicationManager::switchedOffTitle());
    EXPECT_EQ (prompts.messages()[0].text, WebCommunicationManager::switchedOffMessage());
    EXPECT_TRUE (server.requests().isEmpty());
    prompts.clear();

    // Takes effect with the next check; neither the manager nor the settings are made anew.
    settings.setValue (SettingsKeys::UpdateCheckHost, server.origin());
    EXPECT_EQ (WebCommunicationManager::getVersionHost(), server.origin());
    WebCommunicationManager::checkForUpdates ([&] { raised = true; });
    drain();
    EXPECT_TRUE (raised.load());
    // One request in total, made by the last check; the two before it left no trace in the log.
    EXPECT_EQ (server.requests(), juce::StringArray ("/api/vorlet_version/"));
}
