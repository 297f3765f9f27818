/*
 * Tests the glove set-up wizard and the QR code reading it depends on. Codes made in-process or by
 * qrencode go first to the detector, then through a test camera to the reader component, which
 * takes a picture at intervals until it holds a code. The wizard tests pick a simulated sensor
 * module, choose a hand, pass in a serial number and compare the command lines the module received
 * with the state and text the wizard shows. Wizard pages are addressed by key: 0 picks the device,
 * 1 the hand, 2 scans and 3 shows progress. The last test repeats the whole path with real mouse
 * clicks on a virtual display.
 */
#include "SetupTestSupport.h"

#include "devices/ConnectionWatcher.h"
#include "gloves/SensorModuleSupport.h"
#include "gloves/VantorDeviceManager.h"
#include "ui/toolkit/DialogWindowManager.h"
#include "support/ChildProcess.h"
#include "support/DeviceTestSupport.h"
#include "support/ProcessDisplay.h"
#include "support/ScriptedPrompts.h"
#include "support/Snapshots.h"
#include "support/TestCamera.h"
#include "support/TestSupport.h"
#include "tools/setup/factory/PexaGloveConfigComponent.h"
#include "tools/setup/factory/QRCodeReaderComponent.h"
#include "ui/toolkit/ThemeColours.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <random>

using namespace vorlet::test;

namespace
{
    /** A QR code made in-process: `moduleSize` pixels a module, a white quiet zone. */
    juce::Image makeCode (const juce::String& text, int moduleSize = 6)
    {
        // The margin is 0 because the quiet zone is added by hand below, and a requested size of 0
        // by 0 gives a matrix with one cell per module.
        const auto matrix = ZXing::MultiFormatWriter (ZXing::BarcodeFormat::QRCode).setMargin (0)
                                .setEncoding (ZXing::CharacterSet::UTF8)
                                .encode (std::wstring (text.toWideCharPointer()), 0, 0);
        // A QR code needs a clear border four modules wide. For a matrix of 25 modules at 6 pixels
        // each, the picture is 150 + 2 x 24 = 198 pixels a side.
        const int n = matrix.width(), quiet = 4 * moduleSize, size = n * moduleSize + 2 * quiet;
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (matrix.get (x, y))
                    g.fillRect (quiet + x * moduleSize, quiet + y * moduleSize, moduleSize, moduleSize);
        return image;
    }

    /** A code made by qrencode into a PNG in `folder`; extra arguments go before the text source. */
    juce::File qrencodeFile (const juce::File& folder, const juce::String& name, std::vector<std::string> args)
    {
        const auto file = folder.getChildFile (name + ".png");
        // "-s 5" draws each module five pixels wide. The caller's arguments come last, so they can
        // end in the text itself or in "-r" and a file to read it from. Success is not checked
        // here; a caller that depends on the file has to look for it.
        std::vector<std::string> command { "qrencode", "-s", "5", "-o", file.getFullPathName().toStdString() };
        command.insert (command.end(), args.begin(), args.end());
        ChildProcess::run (command);
        return file;
    }

    /** What zbarimg reads in a picture file (the independent check), one text a line. */
    std::string zbarText (const juce::File& file)
    {
        // "--raw" leaves out the symbol type that zbarimg otherwise prints before each text, and
        // "-q" its summary. The line end it adds is stripped below, together with any newlines
        // that end the code's own text.
        auto out = ChildProcess::run ({ "zbarimg", "--raw", "-q", file.getFullPathName().toStdString() });
        while (! out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    juce::Image side (const juce::Image& a, const juce::Image& b)
    {
        // The 40 white pixels between the pictures come on top of each code's own border, so the
        // detector meets two separate codes. The lower picture is filled up with white underneath.
        juce::Image image (juce::Image::ARGB, a.getWidth() + b.getWidth() + 40, juce::jmax (a.getHeight(), b.getHeight()), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.drawImageAt (a, 0, 0);
        g.drawImageAt (b, a.getWidth() + 40, 0);
        return image;
    }

    //==============================================================================
    class QrDetectorTest : public VorletTest {};

    TEST_F (QrDetectorTest, CodesMadeHereAndByQrencodeAreReadAsZbarReadsThem)
    {
        const juce::String text ("https://example.org/glove?sn=SN0042");
        EXPECT_EQ (vorlet::detectQRCodes (makeCode (text)), std::vector<juce::String> { text });

        const auto folder = home.get();
        const auto file = qrencodeFile (folder, "one", { "https://example.org/glove?sn=SN0042" });
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (zbarText (file), text.toStdString());
        const auto picture = loadImage (file);
        ASSERT_TRUE (picture.isValid());
        EXPECT_EQ (vorlet::detectQRCodes (picture), std::vector<juce::String> { text }) << "format " << (int) picture.getFormat();

        // The bytes are an accented letter of two UTF-8 bytes and a symbol of three, so a reader
        // that took each byte for a character would return a different text.
        const auto unicode = juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x83");
        EXPECT_EQ (vorlet::detectQRCodes (makeCode (unicode)), std::vector<juce::String> { unicode });

        // Two codes: both found, in the detector's order (the reader takes the first).
        const auto two = vorlet::detectQRCodes (side (makeCode ("FIRST-1"), makeCode ("SECOND-2")));
        ASSERT_EQ (two.size(), 2u);
        // Either order passes, because the detector's order is not something its callers may rely
        // on.
        EXPECT_TRUE ((two[0] == "FIRST-1" && two[1] == "SECOND-2") || (two[0] == "SECOND-2" && two[1] == "FIRST-1"));
    }

    TEST_F (QrDetectorTest, BinaryContentGivesAnEmptyTextAndNoiseOrNothingGivesNone)
    {
        const auto data = home.get().getChildFile ("binary.dat");
        // The zero bytes would cut a C string short, and 0xff can never occur in UTF-8, so this
        // content cannot pass as text.
        const char bytes[] = { 0, 1, (char) 0xff, (char) 0xfe, (char) 0x80, 'b', 'i', 'n', 0, 2 };
        ASSERT_TRUE (data.replaceWithData (bytes, sizeof (bytes)));
        // "-8" encodes the input as plain bytes, and "-r" reads it from a file, as a command-line
        // argument could not carry the zero bytes.
        const auto file = qrencodeFile (home.get(), "binary", { "-8", "-r", data.getFullPathName().toStdString() });
        EXPECT_FALSE (zbarText (file).empty()) << "zbar sees a code there";
        // One empty entry means that a code was found but holds no text, which is different from
        // the empty list for a picture without a code. The reader component has to tell the two
        // apart.
        EXPECT_EQ (vorlet::detectQRCodes (loadImage (file)), std::vector<juce::String> { juce::String() });

        juce::Image blank (juce::Image::ARGB, 320, 240, true);
        blank.clear (blank.getBounds(), juce::Colours::white);
        EXPECT_TRUE (vorlet::detectQRCodes (blank).empty());
        EXPECT_TRUE (vorlet::detectQRCodes (juce::Image()).empty());

        juce::Image noise (juce::Image::ARGB, 320, 240, false);
        // The fixed seed gives the same noise on every run, so a chance reading cannot make the
        // test fail now and then.
        std::mt19937 random (7);
        for (int y = 0; y < noise.getHeight(); ++y)
            for (int x = 0; x < noise.getWidth(); ++x)
                noise.setPixelAt (x, y, juce::Colour ((juce::uint32) random() | 0xff000000u));
        EXPECT_TRUE (vorlet::detectQRCodes (noise).empty());
    }

    TEST_F (QrDetectorTest, RotatedScaledPaddedAndYuyvPicturesAreRead)
    {
        const auto code = makeCode ("SN-ROTATED", 5);

        for (const float angle : { 0.3f, 1.2f, 3.0f })
        {
            juce::Image turned (juce::Image::ARGB, 640, 640, true);
            juce::Graphics g (turned);
            g.fillAll (juce::Colours::white);
            // The code turns about its own centre, grows by 1.7 and is then moved so that its
            // centre lands in the middle of the picture: half the width times 1.7 is 0.85 of the
            // width, hence the offset from 320. The angles are in radians, about 17, 69 and 172
            // degrees.
            g.drawImageTransformed (code, juce::AffineTransform::rotation (angle, code.getWidth() / 2.0f, code.getHeight() / 2.0f)
                                              .scaled (1.7f).translated (320.0f - code.getWidth() * 0.85f, 320.0f - code.getHeight() * 0.85f));
            EXPECT_EQ (vorlet::detectQRCodes (turned), std::vector<juce::String> { "SN-ROTATED" }) << angle;
        }

        // A window into a wider picture: rows longer than the window (a padded stride).
        juce::Image wide (juce::Image::ARGB, code.getWidth() + 333, code.getHeight() + 20, true);
        {
            juce::Graphics g (wide);
            g.fillAll (juce::Colours::darkred);
            g.drawImageAt (code, 17, 10);
        }
        // A clipped image shares the pixels of the picture it was cut from, so its rows stay as
        // far apart as in the wide one, 333 pixels more than the window itself needs.
        const auto window = wide.getClippedImage ({ 17, 10, code.getWidth(), code.getHeight() });
        {
            // Checks that the picture really has the padded rows this case is about; otherwise the
            // reading below would prove nothing new.
            const juce::Image::BitmapData bitmap (window, juce::Image::BitmapData::readOnly);
            EXPECT_GT (bitmap.lineStride, bitmap.width * bitmap.pixelStride);
        }
        EXPECT_EQ (vorlet::detectQRCodes (window), std::vector<juce::String> { "SN-ROTATED" });

        // The camera's YUYV frame, with padding at each row's end.
        const int w = code.getWidth() & ~1, h = code.getHeight(), stride = w * 2 + 64;
        // The padding keeps the value 0x55, so a converter that ignored the stride would shift
        // each row further and mix grey bytes into the picture.
        std::vector<std::uint8_t> frame ((size_t) (stride * h), 0x55);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2)
            {
                auto* p = frame.data() + y * stride + x * 2;
                // Video luma runs from 16 for black to 235 for white, which is 16 + 219. The
                // converter has to stretch it back, so the white corner is expected at 255 and not
                // at 235.
                const auto luma = [&] (int px) { return (std::uint8_t) (16 + code.getPixelAt (px, y).getBrightness() * 219.0f); };
                p[0] = luma (x);
                // A chroma of 128 is neutral, which leaves the picture without colour.
                p[1] = 128;
                p[2] = luma (x + 1);
                p[3] = 128;
            }
        const auto converted = vorlet::convertYuyvFrame (frame.data(), w, h, stride);
        ASSERT_TRUE (converted.isValid());
        EXPECT_EQ (converted.getPixelAt (0, 0).getRed(), 255);
        EXPECT_EQ (vorlet::detectQRCodes (converted), std::vector<juce::String> { "SN-ROTATED" });
        // A row of w pixels needs 2 x w bytes, so a stride of w is half of what is required and
        // must give an invalid image instead of overlapping rows.
        EXPECT_FALSE (vorlet::convertYuyvFrame (frame.data(), w, h, w).isValid()) << "a stride shorter than a row";
    }

    //==============================================================================
    class QrReaderTest : public VorletTest
    {
    protected:
        // Catches the message boxes of the reader, which would otherwise wait for a user; the
        // failed-open test reads its text from here.
        ScriptedPrompts prompts;
    };

    TEST_F (QrReaderTest, PicturesEveryHalfSecondOnlyWhileScanningWithACamera)
    {
        TestCamera camera;
        juce::Image blank (juce::Image::ARGB, 100, 100, true);
        blank.clear (blank.getBounds(), juce::Colours::white);
        camera.show (blank);

        QRCodeReaderComponent reader;
        juce::StringArray read;
        int resets = 0;
        reader.onCodeRead = [&] (juce::String text) { read.add (text); };
        reader.onReset = [&] { ++resets; };
        // The list begins with "No camera", followed by the one test camera. Their ids are 1 and
        // 2, which the selections further down use.
        EXPECT_EQ (reader.cameraChooser.getNumItems(), 2);
        EXPECT_EQ (reader.cameraChooser.getItemText (0), "No camera");
        ASSERT_TRUE (pumpUntil ([&] { return reader.cameraDevice != nullptr; })) << "the first camera opens after construction";
        EXPECT_NE (reader.cameraViewer, nullptr);

        const auto before = camera.state->requests;
        pump (1300);
        // 1300 milliseconds hold two or three half-second periods. The upper limit allows one more
        // for a late timer, while a reader that asked without a pause would go far beyond it.
        EXPECT_GE (camera.state->requests - before, 2);
        EXPECT_LE (camera.state->requests - before, 4);
        EXPECT_TRUE (read.isEmpty());

        // A code that is not text is no reading (scanning goes on); a text code is held.
        const auto binary = qrencodeFile (home.get(), "bin", { "-8", "-r", [&]
        {
            const auto f = home.get().getChildFile ("b.dat");
            const char bytes[] = { (char) 0xff, 0, (char) 0x81, 3 };
            f.replaceWithData (bytes, sizeof (bytes));
            return f.getFullPathName().toStdString();
        }() });
        camera.show (loadImage (binary));
        const auto binaryRequests = camera.state->requests;
        // Waiting for two further requests makes sure that the reader asked while the binary code
        // was in view and then went on to ask again, which is the behaviour being tested.
        ASSERT_TRUE (pumpUntil ([&] { return camera.state->requests >= binaryRequests + 2; }));
        EXPECT_TRUE (read.isEmpty());
        EXPECT_FALSE (reader.resetButton.isVisible());

        camera.show (side (makeCode ("SN-FIRST"), makeCode ("SN-SECOND")));
        ASSERT_TRUE (pumpUntil ([&] { return read.size() == 1; }));
        // With two codes in view, one picture gives one reading. Which of them comes first is left
        // open, as in the detector test.
        EXPECT_TRUE (read[0] == "SN-FIRST" || read[0] == "SN-SECOND");
        EXPECT_EQ (reader.lastCode, read[0]);
        EXPECT_TRUE (reader.resetButton.isVisible());

        const auto holding = camera.state->requests;
        camera.show (makeCode ("SN-OTHER"));
        pump (1200);
        // One extra request is allowed, since one may have been made around the moment the code
        // was read.
        EXPECT_LE (camera.state->requests, holding + 1) << "no pictures while a code is held";
        EXPECT_EQ (read.size(), 1);

        // Calling the handler directly runs the reset at once, so its effects can be checked
        // without pumping. The other code is already in front of the camera and is read at the
        // next picture.
        reader.resetButton.onClick();
        EXPECT_EQ (resets, 1);
        EXPECT_TRUE (reader.lastCode.isEmpty());
        ASSERT_TRUE (pumpUntil ([&] { return read.size() == 2; }));
        EXPECT_EQ (read[1], "SN-OTHER");

        // "No camera" closes the camera and its viewer; no more pictures.
        reader.cameraChooser.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (reader.cameraDevice, nullptr);
        EXPECT_EQ (reader.cameraViewer, nullptr);
        EXPECT_EQ (camera.state->closed, 1);
        // The reader still holds "SN-OTHER", which by itself would stop the pictures. Clearing it
        // makes sure that the unchanged count below is due to the closed camera.
        reader.resetButton.onClick();
        const auto closedAt = camera.state->requests;
        pump (1100);
        EXPECT_EQ (camera.state->requests, closedAt);
    }

    TEST_F (QrReaderTest, LatePicturesAreDroppedAndAFailedOpenSaysWhy)
    {
        TestCamera camera;
        // The camera keeps the reader's callbacks in `held` instead of answering, so the test
        // decides when each picture arrives and in which state it finds the reader.
        camera.state->holdPictures = true;
        camera.show (makeCode ("SN-LATE"));
        juce::StringArray read;
        {
            QRCodeReaderComponent reader;
            reader.onCodeRead = [&] (juce::String text) { read.add (text); };
            // Two callbacks can be waiting together because the reader asks for its next picture
            // even if the previous one has not come yet. That is why a second picture can arrive
            // after a code has been read.
            ASSERT_TRUE (pumpUntil ([&] { return camera.state->held.size() >= 2; }));

            camera.state->held[0] (makeCode ("SN-ONE"));
            EXPECT_EQ (reader.lastCode, "SN-ONE");
            camera.state->held[1] (makeCode ("SN-TWO"));
            EXPECT_EQ (reader.lastCode, "SN-ONE") << "a picture after a code was read is ignored";
            reader.resetButton.onClick();
            ASSERT_TRUE (pumpUntil ([&] { return camera.state->held.size() >= 3; }));
        }
        // The callback outlives the component that made it, so it must notice that the reader has
        // gone and do nothing. `read` is declared outside the block, which lets the test see that
        // nothing was added.
        camera.state->held.back() (makeCode ("SN-AFTER"));   // the reader is gone
        EXPECT_EQ (read, juce::StringArray { "SN-ONE" });

        camera.openError = "device busy";
        QRCodeReaderComponent failing;
        ASSERT_TRUE (pumpUntil ([&] { return ! prompts.shownOfKind ("message").empty(); }));
        const auto shown = prompts.shownOfKind ("message").front();
        EXPECT_EQ (shown.title, "Camera open failed");
        EXPECT_EQ (shown.text, "Camera open failed, reason: device busy");
        EXPECT_EQ (failing.cameraDevice, nullptr);
        EXPECT_EQ (failing.cameraChooser.getSelectedId(), 2) << "the failed camera stays chosen";
    }

    TEST_F (QrReaderTest, ThisMachineListsOnlyNoCamera)
    {
        // This test installs no test camera and asks the real system, so it makes sense only on a
        // machine without video devices.
        if (! juce::File ("/dev").findChildFiles (juce::File::findFiles, false, "video*").isEmpty())
            GTEST_SKIP() << "this machine has a video device";
        QRCodeReaderComponent reader;
        pump (100);
        EXPECT_EQ (reader.cameraChooser.getNumItems(), 1);
        EXPECT_EQ (reader.cameraChooser.getItemText (0), "No camera");
        EXPECT_EQ (reader.cameraDevice, nullptr);
        EXPECT_TRUE (vorlet::CameraSource::getAvailableDevices().isEmpty());
        juce::String error;
        // Opening must fail with a null device and also fill in the reason, since the reader shows
        // that text to the user.
        EXPECT_EQ (vorlet::CameraSource::openDevice (0, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }

    //==============================================================================
    struct Access : WizardComponent
    {
        static juce::Component* current (WizardComponent& w)          { return static_cast<Access&> (w).currentPage.get(); }
        static juce::Component* page (WizardComponent& w, int key)    { return static_cast<Access&> (w).pages[key].get(); }
    };

    // Page must be the type that belongs to the key: Begin for 0, Hands for 1, Scan for 2 and
    // Progress for 3. Any other pairing makes the cast null and the dereference invalid.
    template <class Page>
    Page& page (WizardComponent& w, int key)   { return *dynamic_cast<Page*> (Access::page (w, key)); }

    // Compares which page is current and not what is on the screen, so it can already be true
    // while the pages slide. Tests that click at screen positions have to wait for the slide as
    // well.
    bool showing (WizardComponent& w, int key)  { return Access::current (w) == Access::page (w, key); }

    using Begin = FactoryScreens::BeginComponent;
    using Hands = FactoryScreens::HandSelectorComponent;
    using Scan = FactoryScreens::SerialNumberScanComponent;
    using Progress = FactoryScreens::ConfigProgressComponent;

    class FactorySetupTest : public DeviceThreadTest
    {
    protected:
        void SetUp() override
        {
            DeviceThreadTest::SetUp();
            ports = std::make_unique<AnnouncementPortForTest>();
        }

        void TearDown() override
        {
            // Runs in the reverse order of SetUp, so the port object is still there while the base
            // class shuts down.
            DeviceThreadTest::TearDown();
            ports.reset();
        }

        /** The module's entry in the discoverer's list, as the device list offers it (the
            list's port scan probes it first; an open during a probe would find the port busy). */
        static std::shared_ptr<DiscoveredDevice> usbEntry (FakeSensorModule& module, const juce::String& serial = "SN-1")
        {
            std::shared_ptr<DiscoveredDevice> found;
            // EXPECT is used because ASSERT needs a function that returns nothing. Both the port
            // and the serial number must match, so an entry left over from an earlier module on
            // the same port name is not taken for this one.
            EXPECT_TRUE (pumpUntil ([&]
            {
                for (auto& d : VantorDeviceManager::getInstance()->getDevices ({}, DiscoveredDevice::usb))
                    if (auto* usb = dynamic_cast<USBDiscoveredDevice*> (d.get()); usb != nullptr && usb->portName == juce::String (module.portName())
                                                                                   && usb->identifier == serial)
                        found = d;
                return found != nullptr;
            }, 10000));
            // After a timeout the test is already marked as failed. Callers still get an entry
            // they can use without a null check; its identifier "missing" makes the cause plain in
            // what follows.
            return found != nullptr ? found
                                    : std::make_shared<USBDiscoveredDevice> ("Pexa Glove", "missing", juce::String (module.portName()));
        }

        /** Picks the module and waits for the hand page. */
        static void connect (PexaGloveConfigComponent& wizard, FakeSensorModule& module, const juce::String& serial = "SN-1")
        {
            wizard.connectToDevice (usbEntry (module, serial));
            // An ASSERT that fails here leaves this helper but not the calling test, which then
            // runs on with the wizard on the wrong page.
            ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 1); }, 10000));
        }

        /** The command lines the module got, pings left out. */
        static std::vector<std::string> commands (FakeSensorModule& module)
        {
            // Pings come from keeping the connection alive and fall at unpredictable moments, so
            // they would upset comparisons by position. Repeated commands are kept, and callers
            // have to allow for retries.
            std::vector<std::string> lines;
            for (auto& line : module.receivedLines())
                if (line.find ("\"ping\"") == std::string::npos)
                    lines.push_back (line);
            return lines;
        }

        RecordedSettings settings;
        // Offers no cameras, so the wizard's scan page opens none and the tests hand codes over by
        // calling onCodeRead themselves.
        TestCamera camera { {} };
        std::unique_ptr<AnnouncementPortForTest> ports;
    };

    TEST_F (FactorySetupTest, TheSequenceSendsExactLinesAndEndsWithTheStrobe)
    {
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", "SN-1" });
        // The strobe comes after everything has been saved, so an answer that makes no sense must
        // not turn a finished set-up into a failure.
        module.setResponse ("strobe", "nonsense");
        EXPECT_FALSE (gloveSetupScreenOpen.load());
        {
            PexaGloveConfigComponent wizard;
            // The flag follows the wizard's lifetime: it is set while one exists and cleared once
            // it is destroyed, which the inner block makes visible.
            EXPECT_TRUE (gloveSetupScreenOpen.load());
            connect (wizard, module);
            page<Hands> (wizard, 1).rightButton.onClick();
            EXPECT_EQ (wizard.hand, 1);
            EXPECT_TRUE (showing (wizard, 2));

            auto& scan = page<Scan> (wizard, 2);
            // The quotation mark in the serial number shows that values are escaped when the
            // command is built; put in as it stands, it would end the JSON string early.
            scan.reader.onCodeRead ("https://glove.example/glove?sn=SN\"0042");
            EXPECT_EQ (scan.serialNumberLabel.getText(), "SN\"0042");
            // The handler runs the whole configuration before it returns, so the lines and the
            // state can be read straight away.
            scan.yesButton.onClick();

            // The strobe's odd answer is retried by the connection, but never examined.
            auto sent = commands (module);
            ASSERT_GE (sent.size(), 6u);
            // The first five lines are fixed; from the sixth on there may be several strobes
            // because of the retries. Once they are known to be equal, the list is cut to six for
            // the exact comparison.
            EXPECT_TRUE (std::all_of (sent.begin() + 5, sent.end(), [] (auto& line) { return line == "{\"strobe\":null}"; }));
            sent.resize (6);
            EXPECT_EQ (sent, (std::vector<std::string> { "{\"factory\":null}", "{\"default\":null}",
                                                         "{\"deviceName\":\"Pexa Glove Right\"}",
                                                         "{\"serialNumber\":\"SN\\\"0042\"}", "{\"save\":null}",
                                                         "{\"strobe\":null}" }));
            EXPECT_EQ (wizard.state, 2);
            EXPECT_EQ (wizard.progressText.toString(), "Device Updated");
            EXPECT_EQ (wizard.serialNumber, "SN\"0042");
            EXPECT_TRUE (showing (wizard, 3));
            // The progress page follows the wizard's status through the message loop, so its label
            // and buttons are up to date only after a short pump.
            pump (50);
            EXPECT_TRUE (page<Progress> (wizard, 3).exitButton.isVisible());
            EXPECT_EQ (page<Progress> (wizard, 3).status.getText(), "Device Updated");
        }
        EXPECT_FALSE (gloveSetupScreenOpen.load());
    }

    TEST_F (FactorySetupTest, EachUnconfirmedStepStopsWithItsText)
    {
        struct Case { const char* name; std::function<void (FakeSensorModule&)> arrange; const char* text; size_t linesSent; };
        // Each case breaks one step and gives the number of different lines sent up to and
        // including it: factory, default, name, serial number, save. The name case answers with a
        // well-formed echo of the right hand's name while the left hand is being set up, so the
        // value has to be compared and not just the key.
        const Case cases[] = {
            { "another value", [] (FakeSensorModule& m) { m.setResponse ("factory", "{\"factory\":false}"); },
              "Could not enter factory mode", 1 },
            { "silent", [] (FakeSensorModule& m) { m.setSilent (true); }, "Could not enter factory mode", 1 },
            { "default refused", [] (FakeSensorModule& m) { m.setResponse ("default", "{\"default\":false}"); },
              "Could not set device to default settings", 2 },
            { "name not echoed", [] (FakeSensorModule& m) { m.setResponse ("deviceName", "{\"deviceName\":\"Pexa Glove Right\"}"); },
              "Could not set device name", 3 },
            { "save not echoed", [] (FakeSensorModule& m) { m.ignoreFirst ("save", 3); }, "Could not save device settings", 5 },
        };

        int n = 0;
        for (auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // A new serial number for each case keeps usbEntry from picking up the entry of the
            // previous module.
            const auto serial = "SN-C" + std::to_string (++n);
            FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", serial });
            PexaGloveConfigComponent wizard;
            connect (wizard, module, serial);
            // The fault is set after connecting, because a module that was silent from the start
            // would never get as far as the first step.
            c.arrange (module);
            // Sets what the hand and scan pages would have filled in, 0 for the left hand, and
            // then starts the run directly.
            wizard.hand = 0;
            wizard.serialNumber = "SN0042";
            wizard.runConfiguration();
            EXPECT_EQ (wizard.state, 1);
            EXPECT_EQ (wizard.progressText.toString(), c.text);
            EXPECT_TRUE (showing (wizard, 3));
            // A command without a proper answer is sent again, so counting all lines would depend
            // on the retries. The set counts each different line once.
            std::set<std::string> distinct;
            for (auto& line : commands (module))
                distinct.insert (line);
            EXPECT_EQ (distinct.size(), c.linesSent);
            // The strobe signals success, so it must not go out after any failed step.
            EXPECT_EQ (module.timesReceived ("strobe"), 0);
        }

        // The connection hands answers over as compact JSON; the test itself refuses other spacing.
        EXPECT_FALSE (vantor::responsesContain ({ "{\"factory\": null}" }, "factory", "null", false));
        EXPECT_TRUE (vantor::responsesContain ({ "{\"factory\":null}" }, "factory", "null", false));

        PexaGloveConfigComponent unconnected;
        unconnected.runConfiguration();
        EXPECT_EQ (unconnected.progressText.toString(), "Connection Does Not Exist");
        EXPECT_EQ (unconnected.state, 1);
    }

    TEST_F (FactorySetupTest, TheSerialNumberComesFromTheGlovePageAddress)
    {
        using S = FactoryScreens::SerialNumberScanComponent;
        EXPECT_EQ (S::serialNumberFromCode ("https://glove.example/glove?sn=SN0042"), "SN0042");
        EXPECT_EQ (S::serialNumberFromCode ("https://any.host.example/glove?sn=SN0042"), "SN0042");
        EXPECT_EQ (S::serialNumberFromCode ("SN0042"), "SN0042");
        // Without the https scheme, or with a further path segment as in the next case, the
        // address does not match and the whole text is taken as the serial number. That is also
        // how a plain "SN0042" passes unchanged.
        EXPECT_EQ (S::serialNumberFromCode ("http://glove.example/glove?sn=SN0042"), "http://glove.example/glove?sn=SN0042");
        EXPECT_EQ (S::serialNumberFromCode ("https://a/b/glove?sn=X"), "https://a/b/glove?sn=X");
        // The cut comes after the first "/glove?sn=", and whatever follows is kept even if it
        // contains the same text again.
        EXPECT_EQ (S::serialNumberFromCode ("https://h/glove?sn=A/glove?sn=B"), "A/glove?sn=B") << "the first prefix only";

        // Once a host is set, addresses of that host alone are shortened. The setting is read at
        // each call, so the change takes effect at once.
        settings.set ("GlovePageHost", "pexa.example");
        EXPECT_EQ (S::serialNumberFromCode ("https://pexa.example/glove?sn=SN7"), "SN7");
        EXPECT_EQ (S::serialNumberFromCode ("https://other.example/glove?sn=SN7"), "https://other.example/glove?sn=SN7");
    }

    TEST_F (FactorySetupTest, ScanAgainSetupAnotherDeviceAndAnUnconnectableDevice)
    {
        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", "SN-1" });
        PexaGloveConfigComponent wizard;
        wizard.setSize (580, 400);

        // A serial-port entry has no sensor-module connection.
        wizard.connectToDevice (std::make_shared<SerialDiscoveredDevice> ("Pexa Glove", "SN-9", "/dev/ttyS9", 115200, false));
        ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 3); }));
        EXPECT_EQ (wizard.progressText.toString(), "Could Not Create Connection");
        EXPECT_EQ (wizard.state, 1);
        pump (50);
        auto& progress = page<Progress> (wizard, 3);
        EXPECT_TRUE (progress.anotherButton.isVisible());
        EXPECT_TRUE (progress.exitButton.isVisible());

        progress.anotherButton.onClick();
        EXPECT_TRUE (showing (wizard, 0));
        connect (wizard, module);
        page<Hands> (wizard, 1).rightButton.onClick();

        auto& scan = page<Scan> (wizard, 2);
        scan.setSize (532, 313);
        EXPECT_TRUE (scan.reader.isVisible());
        // Calling onCodeRead by hand goes around the reader, which would have stored the code
        // itself. It is set here so that "Scan again" has something to clear.
        scan.reader.lastCode = "SN0042";
        scan.reader.onCodeRead ("SN0042");
        EXPECT_FALSE (scan.reader.isVisible());
        EXPECT_TRUE (scan.yesButton.isVisible());
        // A margin of 20 on both sides leaves 492 of the 532 pixels. Two buttons of 80 with a gap
        // of 40 take 200, so the first starts at 20 + 146 = 166 and the second 120 further on.
        EXPECT_EQ (scan.yesButton.getBounds(), juce::Rectangle<int> (20 + (492 - 200) / 2, 270, 80, 20));
        EXPECT_EQ (scan.scanAgainButton.getX(), scan.yesButton.getX() + 120);

        scan.scanAgainButton.onClick();
        EXPECT_TRUE (scan.serialNumberLabel.getText().isEmpty());
        EXPECT_TRUE (scan.reader.lastCode.isEmpty());
        EXPECT_TRUE (scan.reader.isVisible());
        EXPECT_FALSE (scan.yesButton.isVisible());

        scan.reader.onCodeRead ("SN0042");
        scan.yesButton.onClick();
        EXPECT_EQ (wizard.state, 2);
        // Starting over has to drop everything from the last glove, the connection included, or
        // the next one could be given an old serial number. "ERROR" is the value that means no
        // code has been confirmed.
        page<Progress> (wizard, 3).anotherButton.onClick();
        EXPECT_TRUE (showing (wizard, 0));
        EXPECT_EQ (wizard.hand, 0);
        EXPECT_EQ (wizard.serialNumber, "ERROR");
        EXPECT_EQ (wizard.state, 0);
        EXPECT_TRUE (wizard.progressText.toString().isEmpty());
        EXPECT_EQ (wizard.connection, nullptr);
        EXPECT_TRUE (scan.serialNumberLabel.getText().isEmpty());
    }

    TEST_F (FactorySetupTest, ASecondPickOrClosingDuringAnOpenLeavesNoLateResult)
    {
        FakeSensorModule first (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", "SN-1" });
        FakeSensorModule second (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", "SN-2" });
        {
            PexaGloveConfigComponent wizard;
            // Both entries are looked up before the first pick, because usbEntry runs the message
            // loop and would give the first open time to finish between the two picks.
            const auto firstEntry = usbEntry (first, "SN-1"), secondEntry = usbEntry (second, "SN-2");
            wizard.connectToDevice (firstEntry);
            wizard.connectToDevice (secondEntry);
            ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 1); }, 10000));
            // Leaves time for the result of the first open to arrive; it must not replace the
            // connection to the second module.
            pump (300);
            ASSERT_NE (wizard.connection, nullptr);
            auto info = wizard.connection->getInfo();
            ASSERT_NE (info, nullptr);
            EXPECT_NE (info->toString().find (second.portName()), std::string::npos) << info->toString();

            wizard.serialNumber = "SN-2";
            wizard.runConfiguration();
            EXPECT_EQ (wizard.state, 2);
            // The counts at the modules show where the commands really went, independently of what
            // the wizard says about its connection.
            EXPECT_EQ (second.timesReceived ("factory"), 1);
            EXPECT_EQ (first.timesReceived ("factory"), 0);

            // An open whose result is outrun by "Setup Another Device".
            wizard.connectToDevice (firstEntry);
            // No pumping happens between the pick and this click, so the result of the open
            // arrives after the wizard has been reset.
            page<Progress> (wizard, 3).anotherButton.onClick();
            pump (500);
            EXPECT_TRUE (showing (wizard, 0)) << "the late result moves no page";
        }
        for (int i = 0; i < 5; ++i)
        {
            auto wizard = std::make_unique<PexaGloveConfigComponent>();
            wizard->connectToDevice (i % 2 == 0 ? usbEntry (first, "SN-1") : usbEntry (second, "SN-2"));
            // The first three wizards are closed straight after the pick, the last two after 3 and
            // 4 milliseconds, so the closing meets the open at different stages.
            if (i > 2)
                pump (i);
            wizard.reset();
        }
        // Results that are still under way arrive now, when their wizards no longer exist, and
        // must find nothing to act on.
        pump (500);
        EXPECT_FALSE (gloveSetupScreenOpen.load());
    }

    //==============================================================================
    TEST_F (FactorySetupTest, TheOperatorSetsUpAGloveInARealWindow)
    {
        const auto display = ProcessDisplay::forThisProcess();
        ASSERT_FALSE (display.empty()) << "no Xvfb";
        ScopedVorletLook look (0);

        TestCamera liveCamera;   // replaces the fixture's camera-less provider
        juce::Image blank (juce::Image::ARGB, 200, 200, true);
        blank.clear (blank.getBounds(), juce::Colours::white);
        // A blank picture keeps the scan page waiting, so it can be photographed before any code
        // is read.
        liveCamera.show (blank);

        FakeSensorModule module (FakeSensorModule::Link::pseudoTerminal, FakeModuleIdentity { "USB", "Pexa Glove", "PG-77" });
        // The window deletes itself when the user leaves, so a safe pointer is held; a plain one
        // would dangle, and the test could not tell that the window had closed.
        juce::Component::SafePointer<juce::Component> window (openGloveFactorySetupWindow());
        auto* dialog = dynamic_cast<juce::DialogWindow*> (window.getComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Pexa Glove Setup");
        auto& wizard = *dynamic_cast<PexaGloveConfigComponent*> (dialog->getContentComponent());
        ASSERT_TRUE (pumpUntil ([&] { return wizard.isShowing() && wizard.getPeer() != nullptr; }));

        auto click = [] (juce::Point<int> p)
        {
            ChildProcess::run ({ "xdotool", "mousemove", std::to_string (p.x), std::to_string (p.y), "click", "1" });
        };
        // Clicks go to screen positions, so the slide between pages must be over before a button's
        // place is read; the extra 200 milliseconds are a margin.
        auto settle = [] { pump (WizardComponent::slideMilliseconds + 200); };
        auto shot = [&] (const char* name) { saveSnapshot (wizard.createComponentSnapshot (wizard.getLocalBounds()), name); };

        auto& devices = *page<Begin> (wizard, 0).devices;
        ASSERT_TRUE (pumpUntil ([&] { return devices.getNumRows() == 1; }, 10000)) << "the module on USB is listed";
        shot ("factory-setup-select-device");
        // Aims 80 pixels into the table and 8 below its header, which is inside the first row.
        // Connecting needs a selected row, hence the wait for the button to be enabled.
        click (devices.table.getScreenBounds().getTopLeft() + juce::Point<int> (80, devices.table.getHeaderHeight() + 8));
        ASSERT_TRUE (pumpUntil ([&] { return devices.connectButton.isEnabled(); }));
        click (devices.connectButton.getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 1); }, 10000));
        EXPECT_NE (window, nullptr) << "the chooser page keeps the window open";
        settle();
        shot ("factory-setup-select-hand");

        click (page<Hands> (wizard, 1).leftButton.getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return showing (wizard, 2); }));
        settle();
        auto& scan = page<Scan> (wizard, 2);
        shot ("factory-setup-scan");
        liveCamera.show (makeCode ("https://pexa.example/glove?sn=PG-0077"));
        ASSERT_TRUE (pumpUntil ([&] { return scan.serialNumberLabel.getText() == "PG-0077"; }, 5000));
        pump (100);
        shot ("factory-setup-confirm");

        click (scan.yesButton.getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return wizard.state == 2; }, 15000));
        EXPECT_EQ (module.timesReceived ("serialNumber"), 1);
        // The third line carries the name and the fourth the serial number, as in the exact
        // sequence above. "Left" proves that the click reached the intended hand.
        EXPECT_NE (commands (module).at (2).find ("Pexa Glove Left"), std::string::npos);
        EXPECT_EQ (commands (module).at (3), "{\"serialNumber\":\"PG-0077\"}");
        settle();

        // Page 3's buttons, as the user sees them: shown when done, none while working.
        auto& progress = page<Progress> (wizard, 3);
        const auto done = wizard.createComponentSnapshot (wizard.getLocalBounds());
        saveSnapshot (done, "factory-setup-done");
        // The button's bounds are relative to the progress page, while the snapshot covers the
        // whole wizard, so the point has to be converted before pixels are read at it.
        const auto exitCentre = wizard.getLocalPoint (&progress, progress.exitButton.getBounds().getCentre());
        // 30 pixels above the centre lies outside the 20-pixel-high button and gives the bare page
        // colour. The point 50 pixels to the left of the centre is inside the button, away from
        // its caption.
        const auto pageColour = done.getPixelAt (exitCentre.x, exitCentre.y - 30);
        EXPECT_NE (done.getPixelAt (exitCentre.x - 50, exitCentre.y), pageColour) << "the Exit button is drawn";

        wizard.setStatus (0, "Saving and wrapping up...");
        pump (50);
        const auto working = wizard.createComponentSnapshot (wizard.getLocalBounds());
        saveSnapshot (working, "factory-setup-working");
        // The same point now has to show the bare page: leaving in the middle of a save would cut
        // the set-up short.
        EXPECT_EQ (working.getPixelAt (exitCentre.x - 50, exitCentre.y), pageColour) << "no buttons while working";

        // Puts the finished state back, as the Exit button has to be visible again before it can
        // be clicked.
        wizard.setStatus (2, "Device Updated");
        pump (50);
        click (progress.exitButton.getScreenBounds().getCentre());
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
        EXPECT_FALSE (gloveSetupScreenOpen.load());
    }
}
