#include "ToneTrackEncoder.h"

#include "FfmpegCheck.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
}

namespace fixture {
namespace {

AVCodecID codecId(Codec codec)
{
    switch (codec) {
    case Codec::aac: return AV_CODEC_ID_AAC;
    case Codec::pcm_s16be: return AV_CODEC_ID_PCM_S16BE;
    case Codec::pcm_s16le: return AV_CODEC_ID_PCM_S16LE;
    case Codec::pcm_s24be: return AV_CODEC_ID_PCM_S24BE;
    case Codec::pcm_s24le: return AV_CODEC_ID_PCM_S24LE;
    case Codec::pcm_f32be: return AV_CODEC_ID_PCM_F32BE;
    case Codec::pcm_f32le: return AV_CODEC_ID_PCM_F32LE;
    case Codec::alac: return AV_CODEC_ID_ALAC;
    case Codec::flac: return AV_CODEC_ID_FLAC;
    case Codec::mp3: return AV_CODEC_ID_MP3;
    case Codec::opus: return AV_CODEC_ID_OPUS;
    }
    throw std::invalid_argument("unknown fixture::Codec");
}

const AVCodec& findEncoder(AVCodecID id)
{
    // By name for AAC so an external AAC encoder, if the build had one, is never
    // picked instead of FFmpeg's own.
    const AVCodec* codec = id == AV_CODEC_ID_AAC    ? avcodec_find_encoder_by_name("aac")
                         : id == AV_CODEC_ID_MP3  ? avcodec_find_encoder_by_name("libmp3lame")
                         : id == AV_CODEC_ID_OPUS ? avcodec_find_encoder_by_name("libopus")
                                                  : avcodec_find_encoder(id);
    if (!codec)
        throw std::runtime_error(std::string("no FFmpeg encoder for ") + avcodec_get_name(id));
    return *codec;
}

// The encoder may accept only some layouts (AAC: 1, 2, 3, 4, 5, 6 and 8 channels);
// prefer one it lists, so an unsupported count fails with a clear message.
void chooseLayout(const AVCodec& codec, int channels, const std::string& name, AVChannelLayout& layout,
                  const std::string& label)
{
    if (name == "unknown") {
        av_channel_layout_uninit(&layout);
        layout.order = AV_CHANNEL_ORDER_UNSPEC;
        layout.nb_channels = channels;
        return;
    }
    if (!name.empty()) {
        check(av_channel_layout_from_string(&layout, name.c_str()), label + ": layout " + name);
        if (layout.nb_channels != channels)
            throw std::invalid_argument(label + ": layout " + name + " doesn't have " + std::to_string(channels)
                                        + " channels");
        return;
    }
    if (codec.ch_layouts) {
        for (const AVChannelLayout* candidate = codec.ch_layouts; candidate->nb_channels; ++candidate) {
            if (candidate->nb_channels == channels) {
                check(av_channel_layout_copy(&layout, candidate), label + ": copying channel layout");
                return;
            }
        }
        throw std::runtime_error(label + ": the " + codec.name + " encoder cannot write "
                                 + std::to_string(channels) + " channels");
    }
    av_channel_layout_default(&layout, channels);
}

void store(AVFrame& frame, int channel, int index, double value)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(format);
    uint8_t* plane = frame.extended_data[planar ? channel : 0];
    const int slot = planar ? index : index * channels + channel;
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(plane)[slot] = static_cast<float>(value);
        return;
    case AV_SAMPLE_FMT_DBL:
        reinterpret_cast<double*>(plane)[slot] = value;
        return;
    case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(plane)[slot] = static_cast<int16_t>(std::lrint(value * 32767.0));
        return;
    case AV_SAMPLE_FMT_S32:
        // 24-bit PCM encoders take S32 and keep the top 24 bits.
        reinterpret_cast<int32_t*>(plane)[slot] = static_cast<int32_t>(std::llrint(value * 2147483647.0));
        return;
    default:
        throw std::runtime_error(std::string("fixture cannot fill sample format ")
                                 + av_get_sample_fmt_name(format));
    }
}

} // namespace

ToneTrackEncoder::ToneTrackEncoder(const AudioTrackSpec& spec, std::vector<double> frequencies,
                                   int trackIndex, double seconds, AVFormatContext& output)
    : TrackEncoder("audio track " + std::to_string(trackIndex))
    , frequencies_(std::move(frequencies))
    , amplitude_(spec.amplitude)
    , content_(spec.content)
    , clickFrames_(std::max<std::int64_t>(1, std::llround(spec.clickSeconds * spec.sampleRate)))
    , louder_(spec.louder ? std::pair<std::int64_t, std::int64_t>{std::llround(spec.louder->first * spec.sampleRate),
                                                                  std::llround(spec.louder->second * spec.sampleRate)}
                          : std::pair<std::int64_t, std::int64_t>{0, 0})
    , noiseState_(frequencies_.size(), 0.0)
    , totalFrames_(std::llround(seconds * spec.sampleRate))
    , delayFrames_(std::llround(spec.delay * spec.sampleRate))
{
    const AVCodec& codec = findEncoder(codecId(spec.codec));
    CodecContextPtr context(checkAllocated(avcodec_alloc_context3(&codec), label() + ": allocating encoder"));
    context->sample_fmt = codec.sample_fmts ? codec.sample_fmts[0] : AV_SAMPLE_FMT_S16;
    context->sample_rate = spec.sampleRate;
    context->time_base = AVRational{1, spec.sampleRate};
    chooseLayout(codec, spec.channels, spec.layout, context->ch_layout, label());
    // AAC caps a frame at 6144 bits per channel, i.e. 6 bits per sample; stay
    // under that so low sample rates are not clamped with a warning.
    if (spec.codec == Codec::aac)
        context->bit_rate = spec.bitRate > 0 ? spec.bitRate
                                             : std::min<std::int64_t>(64000, 5LL * spec.sampleRate) * spec.channels;
    if (spec.codec == Codec::aac && !spec.noiseSubstitution)
        check(av_opt_set_int(context->priv_data, "aac_pns", 0, 0), label() + ": turning noise substitution off");
    open(std::move(context), output);

    // PCM encoders take any length; 1024 keeps packets a familiar size.
    chunk_ = this->context().frame_size > 0 ? this->context().frame_size : 1024;
    frame_.reset(checkAllocated(av_frame_alloc(), label() + ": allocating frame"));
    frame_->format = this->context().sample_fmt;
    frame_->sample_rate = spec.sampleRate;
    frame_->nb_samples = chunk_;
    check(av_channel_layout_copy(&frame_->ch_layout, &this->context().ch_layout),
          label() + ": copying frame layout");
    check(av_frame_get_buffer(frame_.get(), 0), label() + ": allocating samples");
}

AVFrame* ToneTrackEncoder::nextFrame()
{
    if (produced_ >= totalFrames_)
        return nullptr;
    // The encoder may still hold a reference to the previous buffer.
    check(av_frame_make_writable(frame_.get()), label() + ": making frame writable");
    // Only the last frame is short, which AAC allows (it pads the final block).
    const int count = static_cast<int>(std::min<std::int64_t>(chunk_, totalFrames_ - produced_));
    frame_->nb_samples = count;
    frame_->pts = delayFrames_ + produced_;
    fill(count);
    produced_ += count;
    return frame_.get();
}

void ToneTrackEncoder::fill(int count)
{
    const double rate = context().sample_rate;
    for (int channel = 0; channel < static_cast<int>(frequencies_.size()); ++channel) {
        // Phase from the absolute frame number so long tracks do not drift.
        const double step = 2.0 * std::numbers::pi * frequencies_[channel] / rate;
        for (int i = 0; i < count; ++i) {
            const std::int64_t n = produced_ + i;
            double value = amplitude_ * std::sin(step * static_cast<double>(n));
            if (content_ == Content::varied)
                value = varied(channel, n, rate);
            if (content_ == Content::noise)
                value = noise(channel, n);
            if (content_ == Content::clicks && n % clickFrames_ == 0)
                value = channel % 2 == 0 ? 0.99 : -0.99;
            if (n >= louder_.first && n < louder_.second)
                value = std::clamp(10.0 * value, -0.99, 0.99);
            store(*frame_, channel, i, value);
        }
    }
}

double ToneTrackEncoder::noise(int channel, std::int64_t n)
{
    std::uint32_t x = static_cast<std::uint32_t>(n * 2654435761u + static_cast<std::uint32_t>(channel + 1) * 40503u);
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    const double white = static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0;
    // One pole at about 3 kHz (at 48 kHz), and gain that brings the filtered noise back near full scale.
    double& state = noiseState_[static_cast<std::size_t>(channel)];
    state += 0.32 * (white - state);
    return std::clamp(amplitude_ * 2.2 * state, -1.0, 1.0);
}

double ToneTrackEncoder::varied(int channel, std::int64_t n, double rate) const
{
    const double t = static_cast<double>(n) / rate;
    const double f = frequencies_[static_cast<std::size_t>(channel)];
    // A glide from f up an octave and back over 2 s. The phase is the integral
    // of the frequency f (1 + g(u)), g rising from 0 to 1 and falling back, in
    // closed form: 3 cycles of f per period, plus u + G(u) within it.
    const double period = 2.0;
    const double cycles = std::floor(t / period);
    const double u = t - cycles * period; // 0..2
    const double rise = u < 1.0 ? u * u / 2.0 : 0.5 + (u - 1.0) - (u - 1.0) * (u - 1.0) / 2.0;
    const double phase = 2.0 * std::numbers::pi * f * (t + cycles * 1.0 + rise);
    double value = 0.6 * amplitude_ * std::sin(phase);
    // A click: a short spike at full amplitude.
    const std::int64_t clickEvery = static_cast<std::int64_t>(0.37 * rate);
    if (n % clickEvery < 3)
        value += (n % clickEvery == 1 ? 0.9 : -0.45) * (channel % 2 == 0 ? 1.0 : -1.0);
    // 50 ms of noise every 1.1 s, the same every run.
    const std::int64_t burstEvery = static_cast<std::int64_t>(1.1 * rate);
    if (n % burstEvery < static_cast<std::int64_t>(0.05 * rate)) {
        std::uint32_t x = static_cast<std::uint32_t>(n * 2654435761u + static_cast<std::uint32_t>(channel) * 40503u);
        x ^= x >> 15;
        x *= 2246822519u;
        x ^= x >> 13;
        value += 0.3 * (static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0);
    }
    return std::clamp(value, -1.0, 1.0);
}

} // namespace fixture
