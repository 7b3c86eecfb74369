// The headless backend's driver record: a backend that always starts.
#include "backend/headless/headless.h"

namespace platform::backend::headless {
namespace {

// The screen is the GDI's in-memory one, so the display part keeps the defaults.
class HeadlessBackend final : public Backend {
public:
    bool OpenAudio(const AudioFormat& format) override { return sink_.Open(format, core::CurrentSettings().audio); }
    void QueueAudio(std::span<const std::uint8_t> frames) override { sink_.Queue(frames); }
    std::uint64_t FramesHeard() override { return sink_.FramesHeard(); }
    void RewriteUnplayedAudio(const std::function<void(std::span<std::uint8_t>)>& rewrite) override {
        sink_.RewriteUnplayed(rewrite);
    }
    void CloseAudio() override { sink_.Close(); }

private:
    AudioSink sink_;
};

std::unique_ptr<Backend> Create() { return std::make_unique<HeadlessBackend>(); }

}  // namespace

const Driver kDriver{"headless", "in-memory screen, audio sink, injected events", Create};

}  // namespace platform::backend::headless
