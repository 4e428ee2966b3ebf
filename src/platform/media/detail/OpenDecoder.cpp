#include "OpenDecoder.h"

namespace media::detail {

CodecContextPtr openDecoder(const AVStream& stream)
{
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context.get(), stream.codecpar) < 0)
        return nullptr;
    context->pkt_timebase = stream.time_base;
    if (avcodec_open2(context.get(), decoder, nullptr) < 0)
        return nullptr;
    return context;
}

} // namespace media::detail
