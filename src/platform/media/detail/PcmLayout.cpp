#include "PcmLayout.h"

#include "LayoutRules.h"

namespace media::detail {

namespace {

struct PcmCodec {
    AVCodecID id;
    int bits;
    bool isFloat;
    bool isBigEndian;
};

// Signed integers and IEEE floats only: a StreamDescription has no way to say "unsigned".
constexpr PcmCodec pcmCodecs[] = {
    {AV_CODEC_ID_PCM_S8, 8, false, false},      {AV_CODEC_ID_PCM_S16LE, 16, false, false},
    {AV_CODEC_ID_PCM_S16BE, 16, false, true},   {AV_CODEC_ID_PCM_S24LE, 24, false, false},
    {AV_CODEC_ID_PCM_S24BE, 24, false, true},   {AV_CODEC_ID_PCM_S32LE, 32, false, false},
    {AV_CODEC_ID_PCM_S32BE, 32, false, true},   {AV_CODEC_ID_PCM_S64LE, 64, false, false},
    {AV_CODEC_ID_PCM_S64BE, 64, false, true},   {AV_CODEC_ID_PCM_F32LE, 32, true, false},
    {AV_CODEC_ID_PCM_F32BE, 32, true, true},    {AV_CODEC_ID_PCM_F64LE, 64, true, false},
    {AV_CODEC_ID_PCM_F64BE, 64, true, true},
};

} // namespace

std::optional<StreamDescription> linearPcmLayout(const AVCodecParameters& par)
{
    if (par.codec_type != AVMEDIA_TYPE_AUDIO || par.sample_rate <= 0 || par.ch_layout.nb_channels <= 0)
        return std::nullopt;
    for (const PcmCodec& codec : pcmCodecs) {
        if (codec.id != par.codec_id)
            continue;
        StreamDescription d;
        d.sampleRate = par.sample_rate;
        d.channelsPerFrame = par.ch_layout.nb_channels;
        d.isLinearPCM = true;
        d.bitsPerChannel = codec.bits;
        d.isFloat = codec.isFloat;
        d.isBigEndian = codec.isBigEndian;
        d.isNonInterleaved = false;
        d.channelLayout = trustedLayout(par.ch_layout);
        return d;
    }
    return std::nullopt;
}

} // namespace media::detail
