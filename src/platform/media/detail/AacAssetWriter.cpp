#include "AacAssetWriter.h"

#include "AacFileOutput.h"
#include "ReadableSamples.h"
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
        stage_ = std::make_unique<EncodingStage>(std::move(output), blocksAhead, settings_->level);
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
        const std::uint8_t* data = readableSamples(impl, input, scratch_);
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
