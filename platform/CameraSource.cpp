#include "platform/CameraSource.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vorlet
{

namespace
{
    std::atomic<CameraSource::Provider*> testProvider { nullptr };

    int xioctl (int fd, unsigned long request, void* argument)
    {
        int r;
        do { r = ::ioctl (fd, request, argument); } while (r < 0 && errno == EINTR);
        return r;
    }

    /** The video capture devices, in name order ("/dev/video0", ...), with their names. */
    std::vector<std::pair<juce::String, juce::String>> listCaptureDevices()
    {
        std::vector<std::pair<juce::String, juce::String>> found;
        auto nodes = juce::File ("/dev").findChildFiles (juce::File::findFiles, false, "video*");
        nodes.sort();

        for (auto& node : nodes)
        {
            const int fd = ::open (node.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;

            v4l2_capability caps {};
            if (xioctl (fd, VIDIOC_QUERYCAP, &caps) == 0)
            {
                const auto flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
                if ((flags & V4L2_CAP_VIDEO_CAPTURE) != 0 && (flags & V4L2_CAP_STREAMING) != 0)
                    found.emplace_back (node.getFullPathName(), juce::String::fromUTF8 ((const char*) caps.card));
            }
            ::close (fd);
        }
        return found;
    }

    //==============================================================================
    /** One Video4Linux camera: a worker thread takes one frame per request (memory-mapped
        streaming, started for the frame and stopped after it) and posts it. */
    class VideoForLinuxCamera : public CameraSource
    {
    public:
        static constexpr int frameTimeoutMs = 2000;

        VideoForLinuxCamera (int descriptor, int w, int h, std::uint32_t format, int stride)
            : shared (std::make_shared<Shared>())
        {
            shared->fd = descriptor;
            shared->width = w;
            shared->height = h;
            shared->pixelFormat = format;
            shared->bytesPerLine = stride;
            worker = std::thread ([s = shared] { run (s); });
        }

        ~VideoForLinuxCamera() override
        {
            {
                std::lock_guard<std::mutex> l (shared->lock);
                shared->stopping = true;
                shared->requests.clear();
            }
            shared->wake.notify_all();
            worker.join();
            ::close (shared->fd);
        }

        void takeStillPicture (std::function<void (const juce::Image&)> onPicture) override
        {
            {
                std::lock_guard<std::mutex> l (shared->lock);
                shared->requests.push_back (std::move (onPicture));
            }
            shared->wake.notify_all();
        }

        std::unique_ptr<juce::Component> createViewerComponent() override
        {
            return std::make_unique<Viewer> (*this);
        }

    private:
        struct Shared
        {
            int fd = -1, width = 0, height = 0, bytesPerLine = 0;
            std::uint32_t pixelFormat = 0;
            std::mutex lock;
            std::condition_variable wake;
            std::deque<std::function<void (const juce::Image&)>> requests;
            bool stopping = false;
            std::atomic<bool> alive { true };
        };

        /** Shows the latest picture; asks for one every 200 ms while showing. */
        struct Viewer : public juce::Component, private juce::Timer
        {
            explicit Viewer (VideoForLinuxCamera& c) : camera (c)  { startTimer (200); }

            void paint (juce::Graphics& g) override
            {
                g.fillAll (juce::Colours::black);
                if (latest.isValid())
                    g.drawImage (latest, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
            }

            void timerCallback() override
            {
                if (! isShowing() || waiting)
                    return;
                waiting = true;
                juce::Component::SafePointer<Viewer> self (this);
                camera.takeStillPicture ([self] (const juce::Image& image)
                {
                    if (self == nullptr)
                        return;
                    self->waiting = false;
                    self->latest = image;
                    self->repaint();
                });
            }

            VideoForLinuxCamera& camera;
            juce::Image latest;
            bool waiting = false;
        };

        static juce::Image grab (Shared& s)
        {
            v4l2_requestbuffers request {};
            request.count = 1;
            request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            request.memory = V4L2_MEMORY_MMAP;
            if (xioctl (s.fd, VIDIOC_REQBUFS, &request) < 0 || request.count < 1)
                return {};

            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = 0;
            juce::Image picture;

            if (xioctl (s.fd, VIDIOC_QUERYBUF, &buffer) == 0)
            {
                void* mapped = ::mmap (nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, s.fd, buffer.m.offset);
                if (mapped != MAP_FAILED)
                {
                    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                    if (xioctl (s.fd, VIDIOC_QBUF, &buffer) == 0 && xioctl (s.fd, VIDIOC_STREAMON, &type) == 0)
                    {
                        pollfd p { s.fd, POLLIN, 0 };
                        if (::poll (&p, 1, frameTimeoutMs) > 0 && xioctl (s.fd, VIDIOC_DQBUF, &buffer) == 0)
                        {
                            const auto* data = static_cast<const std::uint8_t*> (mapped);
                            if (s.pixelFormat == V4L2_PIX_FMT_YUYV
                                && buffer.bytesused >= (std::uint32_t) (s.bytesPerLine * s.height))
                                picture = convertYuyvFrame (data, s.width, s.height, s.bytesPerLine);
                            else if (s.pixelFormat == V4L2_PIX_FMT_MJPEG)
                                picture = juce::ImageFileFormat::loadFrom (data, buffer.bytesused);
                        }
                        xioctl (s.fd, VIDIOC_STREAMOFF, &type);
                    }
                    ::munmap (mapped, buffer.length);
                }
            }

            request.count = 0;
            xioctl (s.fd, VIDIOC_REQBUFS, &request);
            return picture;
        }

        static void run (std::shared_ptr<Shared> s)
        {
            for (;;)
            {
                std::function<void (const juce::Image&)> onPicture;
                {
                    std::unique_lock<std::mutex> l (s->lock);
                    s->wake.wait (l, [&] { return s->stopping || ! s->requests.empty(); });
                    if (s->stopping)
                        break;
                    onPicture = std::move (s->requests.front());
                    s->requests.pop_front();
                }

                auto picture = grab (*s);
                std::weak_ptr<Shared> weak (s);
                juce::MessageManager::callAsync ([weak, picture, onPicture = std::move (onPicture)]
                {
                    auto alive = weak.lock();
                    if (alive != nullptr && alive->alive.load() && onPicture)
                        onPicture (picture);
                });
            }
            s->alive = false;
        }

        std::shared_ptr<Shared> shared;
        std::thread worker;
    };

    std::unique_ptr<CameraSource> openVideoForLinux (int index, juce::String& error)
    {
        const auto devices = listCaptureDevices();
        if (index < 0 || index >= (int) devices.size())
        {
            error = "No such camera";
            return nullptr;
        }

        const auto& path = devices[(size_t) index].first;
        const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
        {
            error = path + ": " + juce::String (::strerror (errno));
            return nullptr;
        }

        for (const std::uint32_t format : { (std::uint32_t) V4L2_PIX_FMT_YUYV, (std::uint32_t) V4L2_PIX_FMT_MJPEG })
        {
            v4l2_format f {};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            f.fmt.pix.width = 1280;
            f.fmt.pix.height = 720;
            f.fmt.pix.pixelformat = format;
            f.fmt.pix.field = V4L2_FIELD_NONE;

            if (xioctl (fd, VIDIOC_S_FMT, &f) == 0 && f.fmt.pix.pixelformat == format)
            {
                const int stride = f.fmt.pix.bytesperline != 0 ? (int) f.fmt.pix.bytesperline : (int) f.fmt.pix.width * 2;
                return std::make_unique<VideoForLinuxCamera> (fd, (int) f.fmt.pix.width, (int) f.fmt.pix.height, format, stride);
            }
        }

        ::close (fd);
        error = path + ": the camera delivers neither YUYV nor MJPEG pictures";
        return nullptr;
    }
}

//==============================================================================
juce::StringArray CameraSource::getAvailableDevices()
{
    if (auto* provider = testProvider.load())
        return provider->getAvailableDevices();

    juce::StringArray names;
    for (auto& device : listCaptureDevices())
        names.add (device.second.isNotEmpty() ? device.second : device.first);
    return names;
}

std::unique_ptr<CameraSource> CameraSource::openDevice (int index, juce::String& error)
{
    error.clear();
    if (auto* provider = testProvider.load())
        return provider->openDevice (index, error);

    return openVideoForLinux (index, error);
}

void CameraSource::setProviderForTesting (Provider* provider)
{
    testProvider = provider;
}

void requestCameraAccessIfUndetermined()
{
}

juce::Image convertYuyvFrame (const std::uint8_t* data, int width, int height, int bytesPerLine)
{
    if (data == nullptr || width <= 0 || height <= 0 || bytesPerLine < width * 2)
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

    auto clamp = [] (int v) { return (juce::uint8) juce::jlimit (0, 255, v); };

    for (int y = 0; y < height; ++y)
    {
        const auto* row = data + (size_t) y * (size_t) bytesPerLine;

        for (int x = 0; x < width; ++x)
        {
            const int pair = (x / 2) * 4;
            const int luma = row[pair + ((x & 1) != 0 ? 2 : 0)];
            const int u = row[pair + 1] - 128, v = row[pair + 3] - 128;
            const int c = 298 * (luma - 16);

            out.setPixelColour (x, y, juce::Colour (clamp ((c + 409 * v + 128) >> 8),
                                                    clamp ((c - 100 * u - 208 * v + 128) >> 8),
                                                    clamp ((c + 516 * u + 128) >> 8)));
        }
    }

    return image;
}

} // namespace vorlet
