#include "AudioFile.h"

#include "MediaError.h"
#include "detail/BufferPool.h"
#include "detail/EncodedAudioOutput.h"
#include "detail/HandOff.h"
#include "detail/PcmResampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace media {

namespace {

using R = MediaError::Reason;

MediaError unsupported() { return MediaError(R::unsupportedFormat); }
MediaError outOfMemory() { return MediaError(R::noMemory); }

// Writing usually keeps up with the caller and sleeps until half of this is
// queued (see HandOff), so the length sets how often the two threads wake each
// other; the memory stays at this many buffers whatever the file's length.
constexpr std::size_t blocksAhead = 16;

using Container = AudioFileSettings::Container;

std::optional<Container> knownContainer(Container container)
{
    switch (container) {
    case Container::wav:
    case Container::aiff:
    case Container::m4a: return container;
    }
    return std::nullopt;
}

AVCodecID pcmCodec(Container container, const AudioFileSettings& settings)
{
    // WAV is little-endian by definition and AIFF big-endian; a request for the
    // other order can't be met, except at 8 bits, where there is no order.
    const bool bigEndian = container == Container::aiff;
    if (settings.bitDepth != 8 && settings.isBigEndian != bigEndian)
        return AV_CODEC_ID_NONE;
    if (settings.isFloat) {
        switch (settings.bitDepth) {
        case 32: return bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE;
        case 64: return bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE;
        default: return AV_CODEC_ID_NONE;
        }
    }
    switch (settings.bitDepth) {
    // 8-bit WAV samples are unsigned, 8-bit AIFF samples signed.
    case 8: return bigEndian ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
    case 16: return bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
    case 24: return bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
    case 32: return bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
    default: return AV_CODEC_ID_NONE;
    }
}

detail::OutputSettings outputSettings(const AudioFileSettings& settings)
{
    const std::optional<Container> container = knownContainer(settings.container);
    const double rate = settings.sampleRate;
    if (!container || !(rate >= 1 && rate <= INT_MAX) || rate != std::floor(rate) || settings.channels <= 0
        || settings.channels > 8)
        throw unsupported();
    detail::OutputSettings out;
    out.sampleRate = static_cast<int>(rate);
    out.channels = settings.channels;
    if (settings.format == AudioFileSettings::Format::mpeg4AAC) {
        if (*container != Container::m4a || settings.bitRate <= 0)
            throw unsupported();
        out.muxer = "ipod";
        out.codec = AV_CODEC_ID_AAC;
        out.bitRate = settings.bitRate;
        return out;
    }
    if (*container == Container::m4a)
        throw unsupported();
    out.muxer = *container == Container::wav ? "wav" : "aiff";
    out.codec = pcmCodec(*container, settings);
    if (out.codec == AV_CODEC_ID_NONE)
        throw unsupported();
    return out;
}

} // namespace

// The caller converts to the processing format while a thread of the file's
// own encodes and writes what it was given before, so neither waits for the
// other. A failure on that thread is thrown from the next write(), or from close().
struct AudioFile::Impl {
    Impl(int descriptor, const detail::OutputSettings& settings)
        : output(descriptor, settings),
          resampler(output),
          format(AudioFormat::float32Interleaved(settings.sampleRate, settings.channels)),
          input{AV_SAMPLE_FMT_FLT, settings.sampleRate, settings.channels}
    {
        try {
            worker = std::thread([this] {
                detail::nameThisThread("tovo write");
                encodeQueued();
            });
        } catch (const std::system_error&) {
            throw outOfMemory();
        }
    }
    ~Impl() { stopWorker(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    struct Block {
        detail::BufferRefPtr samples;
        int frames = 0;
    };

    // The output and the resampler belong to the worker until it is joined.
    detail::EncodedAudioOutput output;
    detail::PcmResampler resampler;
    AudioFormat format;
    detail::PcmInput input;
    std::int64_t frames = 0;
    detail::BufferPool pool;
    detail::HandOff<Block> queue{blocksAhead};
    std::mutex failureMutex;
    std::optional<MediaError> failure;
    std::thread worker;

    void encodeQueued()
    {
        try {
            while (std::optional<Block> block = queue.pop())
                resampler.convert(input, block->samples->data, block->frames);
        } catch (const MediaError& e) {
            setFailure(e);
        } catch (const std::bad_alloc&) {
            setFailure(outOfMemory());
        }
    }

    void setFailure(const MediaError& e)
    {
        {
            std::lock_guard lock(failureMutex);
            failure = e;
        }
        // Wakes a write() waiting for room.
        queue.cancel();
    }

    void throwFailure()
    {
        std::lock_guard lock(failureMutex);
        if (failure)
            throw *failure;
    }

    void stopWorker()
    {
        queue.cancel();
        if (worker.joinable())
            worker.join();
    }
};

AudioFile AudioFile::openForWriting(int descriptor, const AudioFileSettings& settings)
{
    return AudioFile(std::make_unique<Impl>(descriptor, outputSettings(settings)));
}

AudioFile::AudioFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

const AudioFormat& AudioFile::processingFormat() const { return impl_->format; }

std::int64_t AudioFile::framePosition() const { return impl_->frames; }

void AudioFile::write(const PcmBuffer& buffer)
{
    Impl& d = *impl_;
    if (!(buffer.format() == d.format))
        throw MediaError(R::conversionFailed, "buffer not in the processing format");
    const std::uint32_t frames = buffer.frameLength();
    if (frames == 0)
        return;
    if (frames > static_cast<std::uint32_t>(INT_MAX))
        throw MediaError(R::conversionFailed, "buffer too large");
    if (!d.worker.joinable()) {
        // Closed: the output itself says why nothing more can be written.
        d.resampler.convert(d.input, buffer.plane(0), static_cast<int>(frames));
        return;
    }
    d.throwFailure();
    // The caller may reuse its buffer at once, so the worker gets a copy.
    const std::size_t bytes = static_cast<std::size_t>(frames) * static_cast<std::size_t>(d.format.bytesPerFrame());
    Impl::Block block{detail::BufferRefPtr(d.pool.get(bytes)), static_cast<int>(frames)};
    if (!block.samples)
        throw outOfMemory();
    std::memcpy(block.samples->data, buffer.plane(0), bytes);
    if (!d.queue.push(std::move(block))) {
        d.throwFailure();
        throw MediaError(R::writeFailed);
    }
    d.frames += frames;
}

void AudioFile::close()
{
    Impl& d = *impl_;
    if (d.worker.joinable()) {
        d.queue.close();
        d.worker.join();
    }
    d.throwFailure();
    d.resampler.flush();
    d.output.finish();
}

} // namespace media
