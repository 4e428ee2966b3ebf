#include "EncodingStage.h"

#include "platform/media/MediaError.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <array>
#include <cstring>
#include <vector>

namespace media::detail {

EncodingStage::EncodingStage(std::unique_ptr<AudioOutput> output, std::size_t blocksAhead)
    : output_(std::move(output)), stage_(blocksAhead)
{
    const PcmSpec& out = output_->spec();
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

void EncodingStage::hand(const std::uint8_t* const* planes, int frames)
{
    if (frames <= 0)
        return;
    stage_.throwIfFailed();
    const std::size_t planeBytes = planeBytesPerFrame_ * static_cast<std::size_t>(frames);
    Block block{BufferRefPtr(pool_.get(planeBytes * static_cast<std::size_t>(planes_))), frames};
    if (!block.samples)
        throw MediaError(FailureReason::noMemory);
    for (int p = 0; p < planes_; ++p)
        std::memcpy(block.samples->data + static_cast<std::size_t>(p) * planeBytes, planes[p], planeBytes);
    if (!stage_.queue().push(std::move(block))) {
        stage_.throwIfFailed();
        throw MediaError(FailureReason::writeFailed, "the writing thread has stopped");
    }
    framesHanded_ += frames;
}

void EncodingStage::push(const PcmSpec& spec, const std::uint8_t* const* planes, int frames)
{
    if (finished_)
        throw MediaError(FailureReason::writeFailed, "the file is already complete");
    if (frames <= 0)
        return;
    // A change of input format drains what the old conversion holds first.
    if (conversion_ && !(conversion_->input() == spec)) {
        conversion_->flush([this](const std::uint8_t* const* p, int n) { hand(p, n); });
        conversion_.reset();
    }
    if (spec == output_->spec()) {
        hand(planes, frames);
        return;
    }
    if (!conversion_)
        conversion_.emplace(spec, output_->spec());
    conversion_->convert(planes, frames, [this](const std::uint8_t* const* p, int n) { hand(p, n); });
}

void EncodingStage::finish()
{
    if (finished_)
        throw MediaError(FailureReason::writeFailed, "the file is already complete");
    finished_ = true;
    if (conversion_)
        conversion_->flush([this](const std::uint8_t* const* p, int n) { hand(p, n); });
    stage_.queue().close();
    stage_.join();
    stage_.throwIfFailed();
    output_->finish();
}

void EncodingStage::cancel() { stage_.stop(); }

} // namespace media::detail
