#include "AacAssetWriter.h"

#include "SampleBufferImpl.h"
#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

namespace media::detail {

namespace {

using R = MediaError::Reason;

constexpr int maxChannels = 8;

// Encoding is far slower than anything before it, so the queue is usually full
// and the caller sleeps until half of it is taken; a longer one would only hold
// memory, which adds up when several files are converted at once.
constexpr std::size_t blocksAhead = 8;

const char* const noMemoryText = "There isn’t enough memory to write the audio file.";

MediaError unreadableBuffer() { return MediaError(R::conversionFailed, "unreadable sample buffer"); }

bool isWholeRate(double rate) { return rate >= 1 && rate <= INT_MAX && rate == std::floor(rate); }

bool aacTakesRate(int rate)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return false;
    if (!codec->supported_samplerates)
        return true;
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate)
            return true;
    }
    return false;
}

// The sample buffer's bytes as libswresample can read them: native-endian
// samples of a width it knows. Big-endian, 24-bit and signed 8-bit samples,
// which a movie's plain PCM track may store, are rewritten into scratch.
const std::uint8_t* readable(const SampleBuffer::Impl& buffer, PcmInput& input, std::vector<std::uint8_t>& scratch)
{
    const StreamDescription& d = buffer.description;
    if (!isWholeRate(d.sampleRate) || d.channelsPerFrame <= 0 || d.channelsPerFrame > 64
        || (d.isNonInterleaved && d.channelsPerFrame > 1))
        throw unreadableBuffer();
    input.sampleRate = static_cast<int>(d.sampleRate);
    input.channels = static_cast<int>(d.channelsPerFrame);
    const int width = d.bitsPerChannel / 8;
    if (d.isFloat && (d.bitsPerChannel == 32 || d.bitsPerChannel == 64))
        input.format = d.bitsPerChannel == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL;
    else if (!d.isFloat && d.bitsPerChannel == 8)
        input.format = AV_SAMPLE_FMT_U8;
    else if (!d.isFloat && (d.bitsPerChannel == 16 || d.bitsPerChannel == 24 || d.bitsPerChannel == 32))
        input.format = d.bitsPerChannel == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    else
        throw unreadableBuffer();

    const auto samples = static_cast<std::size_t>(buffer.frames) * static_cast<std::size_t>(input.channels);
    if (!buffer.data || buffer.size / static_cast<std::size_t>(width) / static_cast<std::size_t>(input.channels)
                            < static_cast<std::size_t>(buffer.frames))
        throw unreadableBuffer();
    const bool swap = width > 1 && d.isBigEndian != (std::endian::native == std::endian::big);
    if (!swap && width != 3 && width != 1)
        return buffer.data;

    const int outWidth = width == 3 ? 4 : width;
    scratch.resize(samples * static_cast<std::size_t>(outWidth));
    const std::uint8_t* in = buffer.data;
    std::uint8_t* out = scratch.data();
    for (std::size_t i = 0; i < samples; ++i, in += width, out += outWidth) {
        if (width == 1) {
            // libswresample reads only unsigned 8-bit samples.
            *out = static_cast<std::uint8_t>(*in ^ 0x80u);
        } else if (width == 3) {
            // Left-aligned in 32 bits keeps the sign and the full scale.
            const std::uint32_t low = d.isBigEndian ? in[2] : in[0];
            const std::uint32_t mid = in[1];
            const std::uint32_t high = d.isBigEndian ? in[0] : in[2];
            const std::uint32_t value = (high << 24) | (mid << 16) | (low << 8);
            std::memcpy(out, &value, sizeof value);
        } else {
            for (int b = 0; b < width; ++b)
                out[b] = in[width - 1 - b];
        }
    }
    return scratch.data();
}

} // namespace

bool AacAssetWriter::canAddInput(const AacSettings& settings) const
{
    return isWholeRate(settings.sampleRate) && aacTakesRate(static_cast<int>(settings.sampleRate))
           && settings.channels >= 1 && settings.channels <= maxChannels && settings.bitRate > 0;
}

void AacAssetWriter::addInput(const AacSettings& settings) { settings_ = settings; }

AacAssetWriter::Handover::Handover(AacAssetWriter& writer, const EncodedAudioOutput& output)
    : writer_(writer), format_(output.sampleFormat()), rate_(output.sampleRate())
{
    if (!layout_.assign(output.channelLayout()))
        throw std::bad_alloc();
}

void AacAssetWriter::Handover::write(const std::uint8_t* const* planes, int frames)
{
    if (frames <= 0)
        return;
    const int channels = layout_.get()->nb_channels;
    const bool planar = av_sample_fmt_is_planar(format_) != 0;
    Block block;
    block.frames = frames;
    block.planes = planar ? channels : 1;
    const int planeBytes = av_samples_get_buffer_size(nullptr, planar ? 1 : channels, frames, format_, 1);
    if (planeBytes <= 0 || block.planes > maxChannels)
        throw MediaError(R::conversionFailed);
    block.planeBytes = static_cast<std::size_t>(planeBytes);
    block.samples.reset(writer_.pool_.get(block.planeBytes * static_cast<std::size_t>(block.planes)));
    if (!block.samples)
        throw std::bad_alloc();
    for (int p = 0; p < block.planes; ++p)
        std::memcpy(block.samples->data + static_cast<std::size_t>(p) * block.planeBytes, planes[p], block.planeBytes);
    if (!writer_.queue_.push(std::move(block)))
        throw writer_.workerError().value_or(MediaError(R::noMemory));
}

AacAssetWriter::AacAssetWriter(int descriptor) : descriptor_(descriptor), queue_(blocksAhead) {}

AacAssetWriter::~AacAssetWriter() { stopWorker(); }

bool AacAssetWriter::startWriting()
{
    if (status_ != Status::unknown)
        return false;
    if (!settings_ || !canAddInput(*settings_)) {
        failWith("This audio format isn’t supported.");
        return false;
    }
    try {
        OutputSettings out;
        out.muxer = "ipod";
        out.codec = AV_CODEC_ID_AAC;
        out.sampleRate = static_cast<int>(settings_->sampleRate);
        out.channels = settings_->channels;
        out.bitRate = settings_->bitRate;
        output_ = std::make_unique<EncodedAudioOutput>(descriptor_, out);
        handover_ = std::make_unique<Handover>(*this, *output_);
        resampler_ = std::make_unique<PcmResampler>(*handover_);
        worker_ = std::thread([this] {
            nameThisThread("tovo encode");
            encodeQueued();
        });
    } catch (const MediaError& e) {
        failWith(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        failWith(noMemoryText);
        return false;
    } catch (const std::system_error&) {
        failWith(noMemoryText);
        return false;
    }
    status_ = Status::writing;
    return true;
}

void AacAssetWriter::startSession(double sourceTimeSeconds)
{
    // Output time starts at zero whatever the source time; the first one is kept
    // so that a later session call can't move it.
    if (!sessionStart_)
        sessionStart_ = sourceTimeSeconds;
}

bool AacAssetWriter::isReadyForMoreMediaData() const { return status_ == Status::writing && !finished_; }

bool AacAssetWriter::append(const SampleBuffer& buffer)
{
    if (!isReadyForMoreMediaData())
        return false;
    if (std::optional<std::string> failure = workerFailure()) {
        failWith(*failure);
        return false;
    }
    try {
        const SampleBuffer::Impl& impl = buffer.impl();
        if (impl.frames <= 0)
            return true;
        if (impl.frames > INT_MAX)
            throw unreadableBuffer();
        PcmInput input;
        const std::uint8_t* data = readable(impl, input, scratch_);
        resampler_->convert(input, data, static_cast<int>(impl.frames));
    } catch (const MediaError& e) {
        failWith(e.what());
        return false;
    } catch (const std::bad_alloc&) {
        failWith(noMemoryText);
        return false;
    }
    return true;
}

void AacAssetWriter::markAsFinished() { finished_ = true; }

void AacAssetWriter::finishWriting()
{
    if (status_ != Status::writing)
        return;
    try {
        resampler_->flush();
        queue_.close();
        if (worker_.joinable())
            worker_.join();
        if (std::optional<std::string> failure = workerFailure()) {
            failWith(*failure);
            return;
        }
        output_->finish();
    } catch (const MediaError& e) {
        failWith(e.what());
        return;
    } catch (const std::bad_alloc&) {
        failWith(noMemoryText);
        return;
    }
    release();
    status_ = Status::completed;
}

AssetWriter::Status AacAssetWriter::status() const
{
    if (status_ == Status::writing && workerFailure())
        return Status::failed;
    return status_;
}

std::optional<std::string> AacAssetWriter::error() const
{
    if (status_ == Status::writing)
        return workerFailure();
    return error_;
}

void AacAssetWriter::cancelWriting()
{
    if (status_ != Status::unknown && status_ != Status::writing)
        return;
    stopWorker();
    // A failure status() has already reported stays the outcome.
    if (std::optional<std::string> failure = workerFailure()) {
        failWith(*failure);
        return;
    }
    release();
    status_ = Status::cancelled;
}

void AacAssetWriter::encodeQueued()
{
    try {
        std::array<const std::uint8_t*, maxChannels> planes{};
        while (std::optional<Block> block = queue_.pop()) {
            for (std::size_t p = 0; p < static_cast<std::size_t>(block->planes); ++p)
                planes[p] = block->samples->data + p * block->planeBytes;
            output_->write(planes.data(), block->frames);
        }
    } catch (const MediaError& e) {
        setWorkerFailure(e);
    } catch (const std::bad_alloc&) {
        setWorkerFailure(MediaError(R::noMemory));
    }
}

void AacAssetWriter::setWorkerFailure(const MediaError& failure)
{
    {
        std::lock_guard lock(failureMutex_);
        workerFailure_ = failure;
    }
    // Wakes an append() waiting for room.
    queue_.cancel();
}

std::optional<std::string> AacAssetWriter::workerFailure() const
{
    std::lock_guard lock(failureMutex_);
    if (!workerFailure_)
        return std::nullopt;
    return std::string(workerFailure_->what());
}

std::optional<MediaError> AacAssetWriter::workerError() const
{
    std::lock_guard lock(failureMutex_);
    return workerFailure_;
}

void AacAssetWriter::stopWorker()
{
    queue_.cancel();
    if (worker_.joinable())
        worker_.join();
}

void AacAssetWriter::failWith(const std::string& message)
{
    stopWorker();
    release();
    status_ = Status::failed;
    error_ = message;
}

void AacAssetWriter::release()
{
    resampler_.reset();
    handover_.reset();
    output_.reset();
    scratch_.clear();
    scratch_.shrink_to_fit();
}

} // namespace media::detail
