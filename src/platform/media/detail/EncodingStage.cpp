#include "EncodingStage.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <array>
#include <cstring>
#include <vector>

namespace media::detail {

EncodingStage::EncodingStage(std::unique_ptr<AudioOutput> output, std::size_t blocksAhead,
                             const std::optional<LevelAdjustment>& level)
    : output_(std::move(output)), stage_(blocksAhead)
{
    const PcmSpec& out = output_->spec();
    if (level) {
        levelSpec_ = PcmSpec{AV_SAMPLE_FMT_FLTP, out.sampleRate, out.layout};
        limiter_.emplace(*level, out.channels(), out.sampleRate);
        if (!(*levelSpec_ == out))
            toOutput_.emplace(*levelSpec_, out, PcmConversion::FloatInput::passOn);
    }
    const bool planar = av_sample_fmt_is_planar(out.format) != 0;
    planes_ = planar ? out.channels() : 1;
    planeBytesPerFrame_ = static_cast<std::size_t>(av_get_bytes_per_sample(out.format))
                        * static_cast<std::size_t>(planar ? 1 : out.channels());
    stage_.start("tovo encode", [this](HandOff<Block>& queue) {
        std::vector<const std::uint8_t*> planes(static_cast<std::size_t>(planes_));
        while (std::optional<Block> block = queue.pop()) {
            const std::size_t planeBytes = planeBytesPerFrame_ * static_cast<std::size_t>(block->frames);
            for (int p = 0; p < planes_; ++p)
                planes[static_cast<std::size_t>(p)] = block->samples->data + static_cast<std::size_t>(p) * planeBytes;
            output_->write(planes.data(), block->frames);
        }
    });
}

EncodingStage::~EncodingStage() { stage_.stop(); }

EncodingStage::Block EncodingStage::block(int frames)
{
    const std::size_t planeBytes = planeBytesPerFrame_ * static_cast<std::size_t>(frames);
    Block block{BufferRefPtr(pool_.get(planeBytes * static_cast<std::size_t>(planes_))), frames};
    if (!block.samples)
        throw MediaError(FailureReason::noMemory);
    return block;
}

void EncodingStage::queue(Block block)
{
    if (block.frames <= 0)
        return;
    handed_ += block.frames;
    if (!stage_.queue().push(std::move(block))) {
        stage_.throwIfFailed();
        throw MediaError(FailureReason::writeFailed, "the writing thread has stopped");
    }
}

void EncodingStage::hand(const std::uint8_t* const* planes, int frames)
{
    if (frames <= 0)
        return;
    stage_.throwIfFailed();
    Block copy = block(frames);
    const std::size_t planeBytes = planeBytesPerFrame_ * static_cast<std::size_t>(frames);
    for (int p = 0; p < planes_; ++p)
        std::memcpy(copy.samples->data + static_cast<std::size_t>(p) * planeBytes, planes[p], planeBytes);
    queue(std::move(copy));
}

void EncodingStage::leveled(const float* const* planes, int frames)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t* const*>(planes);
    if (toOutput_)
        toOutput_->convert(bytes, frames, [this](const std::uint8_t* const* p, int n) { hand(p, n); });
    else
        hand(bytes, frames);
}

void EncodingStage::converted(const std::uint8_t* const* planes, int frames)
{
    if (!limiter_) {
        hand(planes, frames);
        return;
    }
    limiter_->process(reinterpret_cast<const float* const*>(planes), frames,
                      [this](const float* const* p, int n) { leveled(p, n); });
}

void EncodingStage::push(const PcmSpec& spec, const std::uint8_t* const* planes, int frames)
{
    if (finished_)
        throw MediaError(FailureReason::writeFailed, "the file is already complete");
    if (frames <= 0)
        return;
    // A change of input format drains what the old conversion holds first.
    if (conversion_ && !(conversion_->input() == spec)) {
        conversion_->flush([this](const std::uint8_t* const* p, int n) { converted(p, n); });
        conversion_.reset();
    }
    if (levelSpec_) {
        stage_.throwIfFailed();
        if (spec == *levelSpec_) {
            converted(planes, frames);
            return;
        }
        if (!conversion_)
            conversion_.emplace(spec, *levelSpec_);
        conversion_->convert(planes, frames, [this](const std::uint8_t* const* p, int n) { converted(p, n); });
        return;
    }
    if (spec == output_->spec()) {
        hand(planes, frames);
        return;
    }
    if (!conversion_)
        conversion_.emplace(spec, output_->spec());
    stage_.throwIfFailed();
    // Converted straight into the block the thread will take: no copy between.
    const int room = conversion_->outputFor(frames);
    Block converted = block(std::max(room, 1));
    const std::size_t planeBytes = planeBytesPerFrame_ * static_cast<std::size_t>(converted.frames);
    std::vector<std::uint8_t*>& out = outPlanes_;
    out.resize(static_cast<std::size_t>(planes_));
    for (int p = 0; p < planes_; ++p)
        out[static_cast<std::size_t>(p)] = converted.samples->data + static_cast<std::size_t>(p) * planeBytes;
    converted.frames = conversion_->run(out.data(), converted.frames, planes, frames);
    // The thread reads each plane at its own frame count's stride.
    if (planes_ > 1 && converted.frames > 0) {
        const std::size_t used = planeBytesPerFrame_ * static_cast<std::size_t>(converted.frames);
        for (int p = 1; p < planes_; ++p)
            std::memmove(converted.samples->data + static_cast<std::size_t>(p) * used,
                         out[static_cast<std::size_t>(p)], used);
    }
    queue(std::move(converted));
}

void EncodingStage::finish()
{
    if (finished_)
        throw MediaError(FailureReason::writeFailed, "the file is already complete");
    finished_ = true;
    if (conversion_)
        conversion_->flush([this](const std::uint8_t* const* p, int n) { converted(p, n); });
    if (limiter_)
        limiter_->finish([this](const float* const* p, int n) { leveled(p, n); });
    if (toOutput_)
        toOutput_->flush([this](const std::uint8_t* const* p, int n) { hand(p, n); });
    stage_.queue().close();
    stage_.join();
    stage_.throwIfFailed();
    // Resampling can leave nothing of a few source frames: a file without a
    // single frame is no output (an M4A without a track, a WAV of no length).
    if (handed_ == 0)
        throw MediaError(FailureReason::noSamples);
    output_->finish();
}

void EncodingStage::cancel() { stage_.stop(); }

} // namespace media::detail
