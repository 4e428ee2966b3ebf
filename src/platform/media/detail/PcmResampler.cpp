#include "PcmResampler.h"

#include "ErrorText.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media::detail {

namespace {
using R = MediaError::Reason;

MediaError conversionError(int averror)
{
    if (averror == AVERROR(ENOMEM))
        return MediaError(R::noMemory, averrorText(averror));
    return MediaError(R::conversionFailed, averrorText(averror));
}
} // namespace

void PcmResampler::configure(const PcmInput& input)
{
    if (swr_ && input == input_)
        return;
    if (swr_)
        flush();
    swr_.reset();
    if (input.channels <= 0 || input.sampleRate <= 0 || input.format == AV_SAMPLE_FMT_NONE)
        throw conversionError(AVERROR(EINVAL));
    // Copies, because swr_alloc_set_opts2 takes its layouts as non-const.
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, input.channels);
    int ret = av_channel_layout_copy(&outLayout, &output_.channelLayout());
    SwrContext* raw = nullptr;
    if (ret >= 0)
        ret = swr_alloc_set_opts2(&raw, &outLayout, output_.sampleFormat(), output_.sampleRate(), &inLayout,
                                  input.format, input.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    SwrPtr swr(raw);
    if (ret >= 0)
        ret = swr_init(swr.get());
    if (ret < 0)
        throw conversionError(ret);
    swr_ = std::move(swr);
    input_ = input;
}

void PcmResampler::reserve(int frames)
{
    if (scratch_ && scratch_->nb_samples >= frames)
        return;
    FramePtr frame(av_frame_alloc());
    if (!frame)
        throw conversionError(AVERROR(ENOMEM));
    frame->format = output_.sampleFormat();
    frame->nb_samples = frames;
    int ret = av_channel_layout_copy(&frame->ch_layout, &output_.channelLayout());
    if (ret >= 0)
        ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0)
        throw conversionError(ret);
    scratch_ = std::move(frame);
}

void PcmResampler::run(const std::uint8_t* data, int frames)
{
    for (;;) {
        const int room = swr_get_out_samples(swr_.get(), frames);
        if (room < 0)
            throw conversionError(room);
        reserve(room > 0 ? room : 1);
        const std::uint8_t* in[] = {data};
        const int got = swr_convert(swr_.get(), scratch_->extended_data, scratch_->nb_samples, data ? in : nullptr,
                                    frames);
        if (got < 0)
            throw conversionError(got);
        output_.write(scratch_->extended_data, got);
        // Input is consumed whole; only a drain needs more than one pass.
        if (data || got == 0)
            return;
    }
}

void PcmResampler::convert(const PcmInput& input, const std::uint8_t* data, int frames)
{
    configure(input);
    if (frames > 0)
        run(data, frames);
}

void PcmResampler::flush()
{
    if (swr_)
        run(nullptr, 0);
}

} // namespace media::detail
