#include "AacAssetWriter.h"

#include "AacFileOutput.h"
#include "SampleBufferImpl.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace media::detail {

namespace {

using R = FailureReason;

// Encoding is far slower than anything before it, so the queue is usually full
// and the caller sleeps until half of it is taken; a longer one would only hold
// memory, which adds up when several files are converted at once.
constexpr std::size_t blocksAhead = 8;

MediaError unreadableBuffer() { return MediaError(R::conversionFailed, "unreadable sample buffer"); }

bool isWholeRate(double rate) { return rate >= 1 && rate <= INT_MAX && rate == std::floor(rate); }

bool aacTakesRate(int rate)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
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
const std::uint8_t* readable(const SampleBuffer::Impl& buffer, PcmSpec& input, std::vector<std::uint8_t>& scratch)
{
    const StreamDescription& d = buffer.description;
    if (!isWholeRate(d.sampleRate) || d.channelsPerFrame <= 0 || d.channelsPerFrame > 64
        || (d.isNonInterleaved && d.channelsPerFrame > 1))
        throw unreadableBuffer();
    input.sampleRate = static_cast<int>(d.sampleRate);
    input.layout = d.layout();
    const int channels = input.channels();
    const int width = d.bitsPerChannel / 8;
    if (d.isFloat && (d.bitsPerChannel == 32 || d.bitsPerChannel == 64))
        input.format = d.bitsPerChannel == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL;
    else if (!d.isFloat && d.bitsPerChannel == 8)
        input.format = AV_SAMPLE_FMT_U8;
    else if (!d.isFloat && (d.bitsPerChannel == 16 || d.bitsPerChannel == 24 || d.bitsPerChannel == 32))
        input.format = d.bitsPerChannel == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    else
        throw unreadableBuffer();

    const auto samples = static_cast<std::size_t>(buffer.frames) * static_cast<std::size_t>(channels);
    if (!buffer.data || buffer.size / static_cast<std::size_t>(width) / static_cast<std::size_t>(channels)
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
           && settings.channels >= 1 && settings.channels <= 2 && settings.bitRate > 0;
}

void AacAssetWriter::addInput(const AacSettings& settings) { settings_ = settings; }

AacAssetWriter::AacAssetWriter(int descriptor) : descriptor_(descriptor) {}

AacAssetWriter::~AacAssetWriter() = default;

bool AacAssetWriter::startWriting()
{
    if (status_ != Status::unknown)
        return false;
    if (!settings_ || !canAddInput(*settings_)) {
        failWith(MediaError(R::unsupportedFormat));
        return false;
    }
    try {
        auto output = std::make_unique<AacFileOutput>(descriptor_, static_cast<int>(settings_->sampleRate),
                                                      ChannelLayout::standard(settings_->channels),
                                                      settings_->bitRate, settings_->identity);
        stage_ = std::make_unique<EncodingStage>(std::move(output), blocksAhead);
    } catch (const MediaError& e) {
        failWith(e);
        return false;
    } catch (const std::bad_alloc&) {
        failWith(MediaError(R::noMemory));
        return false;
    }
    status_ = Status::writing;
    return true;
}

// Output time starts at zero whatever the source time, so there is nothing to keep.
void AacAssetWriter::startSession(double) {}

bool AacAssetWriter::append(const SampleBuffer& buffer)
{
    if (status_ != Status::writing || finished_)
        return false;
    try {
        const SampleBuffer::Impl& impl = buffer.impl();
        if (impl.frames <= 0)
            return true;
        if (impl.frames > INT_MAX)
            throw unreadableBuffer();
        PcmSpec input;
        const std::uint8_t* data = readable(impl, input, scratch_);
        const std::uint8_t* planes[] = {data};
        stage_->push(input, planes, static_cast<int>(impl.frames));
    } catch (const MediaError& e) {
        failWith(e);
        return false;
    } catch (const std::bad_alloc&) {
        failWith(MediaError(R::noMemory));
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
        stage_->finish();
    } catch (const MediaError& e) {
        failWith(e);
        return;
    } catch (const std::bad_alloc&) {
        failWith(MediaError(R::noMemory));
        return;
    }
    stage_.reset();
    status_ = Status::completed;
}

std::optional<MediaError> AacAssetWriter::currentFailure() const
{
    if (status_ == Status::writing && stage_)
        return stage_->failure();
    return error_;
}

AssetWriter::Status AacAssetWriter::status() const
{
    if (status_ == Status::writing && currentFailure())
        return Status::failed;
    return status_;
}

std::optional<std::string> AacAssetWriter::error() const
{
    if (std::optional<MediaError> failure = currentFailure())
        return std::string(failure->what());
    return std::nullopt;
}

std::optional<FailureReason> AacAssetWriter::errorReason() const
{
    if (std::optional<MediaError> failure = currentFailure())
        return failure->reason();
    return std::nullopt;
}

void AacAssetWriter::cancelWriting()
{
    if (status_ != Status::unknown && status_ != Status::writing)
        return;
    if (stage_)
        stage_->cancel();
    stage_.reset();
    scratch_ = {};
    status_ = Status::cancelled;
}

void AacAssetWriter::failWith(const MediaError& failure)
{
    if (stage_)
        stage_->cancel();
    stage_.reset();
    scratch_ = {};
    status_ = Status::failed;
    error_ = failure;
}

} // namespace media::detail
