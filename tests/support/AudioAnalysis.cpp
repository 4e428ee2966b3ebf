/*
 * Decodes one audio stream of a media file into float samples, one vector per channel, and
 * measures such samples by dominant frequency, tone level and RMS. In decodeAudioFile each packet
 * of the chosen stream goes to the decoder, receiveFrames drains the decoder, and append converts
 * each frame into the DecodedAudio result. StreamEnd sees the same packets and frames, and its
 * count trims the result at the end. The measuring functions work on one channel's samples and
 * keep no state between calls. Unusable input is reported by exceptions.
 */
#include "AudioAnalysis.h"

#include "FfmpegCheck.h"
#include "FfmpegHandles.h"
#include "FileUrl.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace fixture {
namespace {

// Integer samples are scaled by their negative full scale. Unsigned 8-bit audio has its zero at
// 128, so 0 gives -1, 128 gives 0 and 255 gives about 0.992. Float and double samples pass through
// without clamping.
float toFloat(std::uint8_t value) { return (static_cast<float>(value) - 128.0f) / 128.0f; }
float toFloat(std::int16_t value) { return static_cast<float>(value) / 32768.0f; }
float toFloat(std::int32_t value) { return static_cast<float>(static_cast<double>(value) / 2147483648.0); }
float toFloat(std::int64_t value) { return static_cast<float>(static_cast<double>(value) / 9223372036854775808.0); }
float toFloat(float value) { return value; }
float toFloat(double value) { return static_cast<float>(value); }

// Sample must match the frame's format, because the plane's bytes are reinterpreted as that type,
// and out must already hold one vector per channel.
template <typename Sample>
void appendAs(const AVFrame& frame, std::vector<std::vector<float>>& out)
{
    const int channels = frame.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
    for (int channel = 0; channel < channels; ++channel) {
        // Planar audio has one plane per channel, packed audio a single interleaved one: in
        // stereo, sample 3 of channel 1 is at index 3 * 2 + 1 = 7. extended_data also reaches
        // channels beyond the eight pointers that data can hold.
        const auto* plane = reinterpret_cast<const Sample*>(frame.extended_data[planar ? channel : 0]);
        std::vector<float>& target = out[channel];
        for (int i = 0; i < frame.nb_samples; ++i)
            target.push_back(toFloat(plane[planar ? i : i * channels + channel]));
    }
}

// Done by hand rather than through libswresample: a WAV without a channel mask
// decodes with an unspecified layout, which resampler setups tend to reject.
void append(const AVFrame& frame, DecodedAudio& audio)
{
    // The first frame replaces the values taken from the container, since what the decoder puts
    // out is what the samples really are. Later frames have to match it, or the channels could not
    // be joined.
    if (audio.samples.empty()) {
        audio.channels = frame.ch_layout.nb_channels;
        audio.sampleRate = frame.sample_rate;
        audio.samples.resize(audio.channels);
    }
    if (frame.ch_layout.nb_channels != audio.channels || frame.sample_rate != audio.sampleRate)
        throw std::runtime_error("decodeAudioFile: channel count or sample rate changed mid-stream");
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // Folding planar formats into their packed twins lets six cases cover twelve formats; appendAs
    // checks the layout for itself.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return appendAs<std::uint8_t>(frame, audio.samples);
    case AV_SAMPLE_FMT_S16: return appendAs<std::int16_t>(frame, audio.samples);
    case AV_SAMPLE_FMT_S32: return appendAs<std::int32_t>(frame, audio.samples);
    case AV_SAMPLE_FMT_S64: return appendAs<std::int64_t>(frame, audio.samples);
    case AV_SAMPLE_FMT_FLT: return appendAs<float>(frame, audio.samples);
    case AV_SAMPLE_FMT_DBL: return appendAs<double>(frame, audio.samples);
    default:
        throw std::runtime_error(std::string("decodeAudioFile: unexpected sample format ")
                                 + (av_get_sample_fmt_name(format) ? av_get_sample_fmt_name(format) : "?"));
    }
}

// FFmpeg 5.1's MP4 demuxer turns the edit list's start into skip-samples for
// the decoder, but nothing trims the padding of the last AAC frame, although
// the container records it as a short final packet duration. Tracking where
// the packets end lets decodeAudioFile cut the output there too.
class StreamEnd {
public:
    // A single packet without a timestamp or duration makes the end unknown for good, as known_ is
    // not set back. Taking the maximum keeps an earlier packet from moving the end backwards.
    void packet(const AVPacket& packet)
    {
        if (packet.pts == AV_NOPTS_VALUE || packet.duration <= 0)
            known_ = false;
        else
            end_ = std::max(end_, packet.pts + packet.duration);
    }
    void frame(const AVFrame& frame)
    {
        // Only the first frame with a timestamp counts: it marks where the decoded output begins,
        // which the length is measured from.
        if (firstPts_ == AV_NOPTS_VALUE)
            firstPts_ = frame.pts;
    }
    // Frames to keep, or -1 when the container does not say.
    std::int64_t frames(AVRational timeBase, int sampleRate) const
    {
        if (!known_ || end_ == INT64_MIN || firstPts_ == AV_NOPTS_VALUE || sampleRate <= 0)
            return -1;
        // With a time base of 1/1000, an end of 2500, a first frame at 500 and a rate of 48000,
        // this gives 2000 * 48000 / 1000 = 96000 frames.
        return av_rescale_q(end_ - firstPts_, timeBase, AVRational{1, sampleRate});
    }

private:
    bool known_ = true;
    // The lowest value lets the first packet win the maximum, and if it is still there at the end,
    // no usable packet came.
    std::int64_t end_ = INT64_MIN;
    std::int64_t firstPts_ = AV_NOPTS_VALUE;
};

// Drains the decoder, since one packet may yield no frame or several. EAGAIN means that it wants
// more input, and EOF that flushing is complete; both end the loop normally.
void receiveFrames(AVCodecContext& decoder, AVFrame& frame, DecodedAudio& audio, StreamEnd& end)
{
    for (;;) {
        const int received = avcodec_receive_frame(&decoder, &frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        check(received, "decodeAudioFile: decoding");
        end.frame(frame);
        append(frame, audio);
        av_frame_unref(&frame);
    }
}

// Rises from 0 at the ends to 1 in the middle: a length of 5 gives 0, 0.5, 1, 0.5, 0. The length
// must be at least 2, because length - 1 is the divisor.
std::vector<double> hann(std::size_t length)
{
    std::vector<double> window(length);
    for (std::size_t i = 0; i < length; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i)
                                          / static_cast<double>(length - 1));
    return window;
}

// The range from begin to begin + length must lie within samples; it is not checked here.
std::vector<double> windowed(const std::vector<float>& samples, std::size_t begin, std::size_t length)
{
    const std::vector<double> window = hann(length);
    std::vector<double> block(length);
    for (std::size_t i = 0; i < length; ++i)
        block[i] = samples[begin + i] * window[i];
    return block;
}

// Goertzel's recurrence evaluates one DTFT bin at any frequency, not only at
// multiples of rate/length, which is what a fine scan needs.
double power(const std::vector<double>& block, double frequency, int sampleRate)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (double sample : block) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The squared magnitude follows from the last two states alone, without complex numbers. It is
    // not normalised and grows with the block length, so compare results only between blocks of
    // equal length.
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

struct Peak {
    double frequency = 0.0;
    double power = 0.0;
};

Peak strongest(const std::vector<std::vector<double>>& blocks, double from, double to, double step,
               int sampleRate)
{
    // Stays at zero when every sum is zero or the range is empty. The strict comparison below
    // keeps the lower frequency on a tie.
    Peak best;
    // Counting steps rather than adding them keeps the grid free of rounding drift.
    const auto steps = static_cast<int>(std::floor((to - from) / step + 1e-9));
    // Both ends are included: from -1 to +1 Hz around a centre in steps of 0.05 makes 40 steps and
    // 41 frequencies. The 1e-9 rescues a quotient that rounding left just under a whole number.
    for (int i = 0; i <= steps; ++i) {
        const double frequency = from + i * step;
        double total = 0.0;
        for (const auto& block : blocks)
            total += power(block, frequency, sampleRate);
        if (total > best.power)
            best = {frequency, total};
    }
    return best;
}

} // namespace

std::int64_t DecodedAudio::frames() const
{
    // The first channel speaks for all, as decoding appends equally many samples to each.
    return samples.empty() ? 0 : static_cast<std::int64_t>(samples.front().size());
}

double DecodedAudio::durationSeconds() const
{
    return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0.0;
}

DecodedAudio decodeAudioFile(const std::filesystem::path& path, int audioStreamIndex)
{
    const std::string url = fileUrl(path);
    const std::string what = "decodeAudioFile(" + path.string() + ")";
    DictionaryOwner options;
    // Belt and braces with the "file:" prefix: nothing inside the file may make
    // the demuxer open another protocol either.
    check(av_dict_set(options.address(), "protocol_whitelist", "file", 0), what + ": setting options");
    // Ownership passes to input only after opening has succeeded; on failure avformat_open_input
    // frees its context itself.
    AVFormatContext* rawInput = nullptr;
    check(avformat_open_input(&rawInput, url.c_str(), nullptr, options.address()), what + ": opening");
    InputContextPtr input(rawInput);
    check(avformat_find_stream_info(input.get(), nullptr), what + ": reading stream info");

    DecodedAudio audio;
    audio.container = input->iformat->name;
    AVStream* chosen = nullptr;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = input->streams[i];
        // Every stream starts out discarded, and the chosen one is switched back on after the
        // loop, which spares the demuxer needless work.
        stream->discard = AVDISCARD_ALL;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++audio.videoStreams;
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The index counts audio streams alone, from 0: in a file with video, audio, audio,
            // index 1 picks the third stream. Counting continues after the match, so the total is
            // complete.
            if (audio.audioStreams++ == audioStreamIndex)
                chosen = stream;
        }
    }
    if (!chosen)
        throw std::runtime_error(what + ": has " + std::to_string(audio.audioStreams)
                                 + " audio streams, no audio stream #" + std::to_string(audioStreamIndex));
    chosen->discard = AVDISCARD_DEFAULT;

    const AVCodecParameters& parameters = *chosen->codecpar;
    audio.codec = avcodec_get_name(parameters.codec_id);
    audio.sampleRate = parameters.sample_rate;
    audio.channels = parameters.ch_layout.nb_channels;
    // The mask shares a union with other layout data and is meaningful only in native order.
    if (parameters.ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
        audio.channelMask = parameters.ch_layout.u.mask;
    audio.bitsPerSample = parameters.bits_per_coded_sample ? parameters.bits_per_coded_sample
                                                           : parameters.bits_per_raw_sample;
    audio.bitRate = parameters.bit_rate;
    if (const AVDictionaryEntry* language = av_dict_get(chosen->metadata, "language", nullptr, 0))
        audio.language = language->value;

    // FFmpeg's own Opus decoder gets SILK and hybrid frames wrong; libopus is the reference.
    const bool opus = parameters.codec_id == AV_CODEC_ID_OPUS;
    // The lookup returns null when FFmpeg was built without libopus, and the default decoder is
    // then used.
    const AVCodec* codec = opus ? avcodec_find_decoder_by_name("libopus") : nullptr;
    if (!codec)
        codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        throw std::runtime_error(what + ": no decoder for " + audio.codec);
    CodecContextPtr decoder(checkAllocated(avcodec_alloc_context3(codec), what + ": allocating decoder"));
    check(avcodec_parameters_to_context(decoder.get(), &parameters), what + ": configuring decoder");
    // This is a request that a decoder may ignore; append goes by the format that each frame
    // reports.
    if (opus)
        decoder->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    // Lets the decoder turn the demuxer's skip-samples side data into trimming.
    decoder->pkt_timebase = chosen->time_base;
    check(avcodec_open2(decoder.get(), codec, nullptr), what + ": opening decoder");

    PacketPtr packet(checkAllocated(av_packet_alloc(), what + ": allocating packet"));
    FramePtr frame(checkAllocated(av_frame_alloc(), what + ": allocating frame"));
    StreamEnd end;
    for (;;) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        check(read, what + ": reading");
        // Discarding is a hint to the demuxer, so packets of other streams may still turn up.
        if (packet->stream_index == chosen->index) {
            // Timestamps must be read before the packet is unreferenced, which resets its fields.
            end.packet(*packet);
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            check(sent, what + ": sending packet to decoder");
            // Draining after every packet keeps the decoder ready for input, so sending does not
            // run into EAGAIN.
            receiveFrames(*decoder, *frame, audio, end);
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet starts the flush. Without it, frames that the decoder still holds back would
    // be missing from the end.
    check(avcodec_send_packet(decoder.get(), nullptr), what + ": flushing decoder");
    receiveFrames(*decoder, *frame, audio, end);

    // A stream that yields no frames still gives one empty vector per channel.
    if (audio.samples.empty())
        audio.samples.resize(std::max(audio.channels, 0));
    const std::int64_t keep = end.frames(chosen->time_base, audio.sampleRate);
    // This only ever shortens: an unknown end (-1), or one past the decoded samples, leaves them
    // alone.
    if (keep >= 0 && keep < audio.frames()) {
        for (auto& channel : audio.samples)
            channel.resize(static_cast<std::size_t>(keep));
    }
    return audio;
}

double dominantFrequency(const std::vector<float>& samples, int sampleRate)
{
    if (sampleRate <= 0)
        throw std::invalid_argument("dominantFrequency: sample rate must be positive");
    // Drops a tenth at each end, where fades or codec padding would disturb the result: 48000
    // samples leave 38400.
    const std::size_t edge = samples.size() / 10;
    const std::size_t length = samples.size() - 2 * edge;
    if (length < 64)
        throw std::invalid_argument("dominantFrequency: too few samples to analyse");
    // Stays 10 Hz under half the sample rate and at most at 10 kHz: 8000 gives 3990 and 44100
    // gives 10000. Rates below 60 leave no range above 20 Hz, and the result is 0.
    const double highest = std::min(10000.0, sampleRate / 2.0 - 10.0);
    const auto rate = static_cast<std::size_t>(sampleRate);

    // Coarse pass: short Hann blocks have a main lobe about 40 Hz wide, so a
    // 10 Hz grid cannot step over a tone, which a single long block's narrow
    // lobe would allow. Two blocks keep one glitch from deciding alone.
    const std::size_t blockLength = std::min(length, std::max<std::size_t>(64, rate / 10));
    const std::size_t blockCount = std::min<std::size_t>(2, length / blockLength);
    std::vector<std::vector<double>> blocks;
    for (std::size_t i = 0; i < blockCount; ++i) {
        // The blocks sit at both ends of the trimmed range. For 48000 samples at 48000 Hz they are
        // 4800 long and begin at 4800 and 38400, the second ending at 43200. The max() avoids
        // dividing by zero when there is one block.
        const std::size_t begin = edge + i * (length - blockLength) / std::max<std::size_t>(1, blockCount - 1);
        blocks.push_back(windowed(samples, begin, blockLength));
    }
    const Peak coarse = strongest(blocks, 20.0, highest, 10.0, sampleRate);
    // Silence has no peak and is reported as 0 Hz.
    if (coarse.power <= 0.0)
        return 0.0;

    // Fine passes over up to one second from the middle, whose lobe is a few Hz
    // wide; narrowing in two steps keeps the scan cheap enough for sanitizer builds.
    const std::size_t fineLength = std::min(length, rate);
    // Five seconds at 48000 Hz leave 192000 samples after trimming, so the middle second starts at
    // 24000 + 72000 = 96000.
    const std::vector<std::vector<double>> fine{windowed(samples, edge + (length - fineLength) / 2, fineLength)};
    const auto around = [&](double centre, double span, double step) {
        return strongest(fine, std::max(20.0, centre - span), std::min(highest, centre + span), step, sampleRate);
    };
    // The span of 15 Hz reaches past the neighbours on the 10 Hz grid, in case the coarse pass
    // chose the wrong one. A tone of 443.3 Hz may go from 440 to 443 here and to 443.3 in the last
    // pass.
    const Peak nearer = around(coarse.frequency, 15.0, 1.0);
    return around(nearer.frequency, 1.0, 0.05).frequency;
}

double toneLevel(const std::vector<float>& samples, int sampleRate, double frequency)
{
    const std::size_t edge = samples.size() / 10;
    const std::size_t length = samples.size() - 2 * edge;
    if (length < 64 || sampleRate <= 0)
        throw std::invalid_argument("toneLevel: too few samples to analyse");
    // Goertzel over a Hann window, scaled so that a sine of amplitude A reads A.
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(omega);
    double previous = 0.0;
    double older = 0.0;
    double windowSum = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // The sum of the window is kept because it sets the scale of the result.
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (length - 1));
        windowSum += w;
        const double value = w * samples[edge + i] + coefficient * previous - older;
        older = previous;
        previous = value;
    }
    const double power = previous * previous + older * older - coefficient * previous * older;
    // A sine of amplitude A gives a magnitude of about A * windowSum / 2, which this undoes: 0.5
    // over 38400 samples has a window sum of 19199.5, a magnitude near 4800 and reads 0.5. This
    // holds for tones well away from 0 Hz and half the sample rate. Rounding can push the power of
    // a silent bin just below zero, where sqrt would return NaN.
    return 2.0 * std::sqrt(std::max(power, 0.0)) / windowSum;
}

double rms(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0;
    // Uses all samples, without trimming the ends, and sums in double so that long inputs lose
    // little precision. A full-scale sine gives about 0.707.
    double sum = 0.0;
    for (float sample : samples)
        sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

} // namespace fixture
