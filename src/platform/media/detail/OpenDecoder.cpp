#include "OpenDecoder.h"

namespace media::detail {

CodecContextPtr openDecoder(const AVStream& stream)
{
    // FFmpeg's own Opus decoder (5.1) gets SILK and hybrid frames wrong: low-rate
    // speech comes out some 15 dB too loud and clipped. libopus, the codec's
    // reference decoder, decodes every mode; asked for float, it keeps the
    // precision the other gives.
    const bool opus = stream.codecpar->codec_id == AV_CODEC_ID_OPUS;
    const AVCodec* decoder = opus ? avcodec_find_decoder_by_name("libopus") : nullptr;
    if (!decoder)
        decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream.time_base;
    if (opus)
        context->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace media::detail
