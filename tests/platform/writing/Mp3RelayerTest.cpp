// Layer III frames read, their main data taken out and laid out again across
// seams between encodes, checked by FFmpeg's own MP3 decoder.
#include "platform/media/detail/Mp3Frame.h"
#include "platform/media/detail/Mp3MainData.h"
#include "platform/media/detail/Mp3Relayer.h"
#include "platform/media/detail/EncodedFileOutput.h"
#include "platform/media/detail/Mp3SeamFixer.h"
#include "platform/media/detail/Mp3Stitcher.h"
#include "platform/media/MediaError.h"

#include "FfmpegCommand.h"
#include "FfmpegHandles.h"
#include "MovieFixture.h"
#include "AudioAnalysis.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <iostream>
#include <stdexcept>

using media::detail::Mp3Frame;
using media::detail::Mp3MainData;
using media::detail::Mp3Relayer;
using media::detail::Mp3Reservoir;

namespace {

using Stream = std::vector<std::vector<std::uint8_t>>; // one frame a packet, as libmp3lame gives them
using Planar = std::vector<std::vector<float>>;

void check(int ret, const char* what)
{
    if (ret < 0)
        throw std::runtime_error(std::string(what) + " failed");
}

struct Encoding {
    int bitRate = 192000;
    bool reservoir = true;
};

// LAME's frames for source frames [from, to) (a partial last frame allowed).
Stream encode(const fixture::DecodedAudio& source, std::int64_t from, std::int64_t to, const Encoding& encoding,
              int* delay = nullptr)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    fixture::CodecContextPtr context(avcodec_alloc_context3(codec));
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = source.sampleRate;
    context->time_base = {1, source.sampleRate};
    context->bit_rate = encoding.bitRate;
    av_channel_layout_default(&context->ch_layout, source.channels);
    check(av_opt_set_int(context->priv_data, "reservoir", encoding.reservoir, 0), "reservoir");
    check(avcodec_open2(context.get(), codec, nullptr), "libmp3lame");
    if (delay)
        *delay = context->initial_padding;

    fixture::FramePtr frame(av_frame_alloc());
    fixture::PacketPtr packet(av_packet_alloc());
    Stream stream;
    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            stream.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    for (std::int64_t at = from; at < to; at += context->frame_size) {
        const int count = static_cast<int>(std::min<std::int64_t>(context->frame_size, to - at));
        av_frame_unref(frame.get());
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = source.sampleRate;
        frame->nb_samples = count;
        check(av_channel_layout_copy(&frame->ch_layout, &context->ch_layout), "layout");
        check(av_frame_get_buffer(frame.get(), 0), "frame");
        for (int ch = 0; ch < source.channels; ++ch)
            std::memcpy(frame->extended_data[ch], source.samples[static_cast<std::size_t>(ch)].data() + at,
                        sizeof(float) * static_cast<std::size_t>(count));
        frame->pts = at - from;
        check(avcodec_send_frame(context.get(), frame.get()), "encoding");
        drain();
    }
    check(avcodec_send_frame(context.get(), nullptr), "flush");
    drain();
    return stream;
}

struct Decoded {
    Planar samples;
    int errors = 0; // frames the decoder refused (a CRC that doesn't hold among them)
};

Decoded decode(const Stream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
    fixture::CodecContextPtr context(avcodec_alloc_context3(codec));
    context->err_recognition = AV_EF_CRCCHECK | AV_EF_EXPLODE;
    check(avcodec_open2(context.get(), codec, nullptr), "decoder");
    fixture::PacketPtr packet(av_packet_alloc());
    fixture::FramePtr frame(av_frame_alloc());
    Decoded out;
    for (const auto& bytes : stream) {
        check(av_new_packet(packet.get(), static_cast<int>(bytes.size())), "packet");
        std::memcpy(packet->data, bytes.data(), bytes.size());
        if (avcodec_send_packet(context.get(), packet.get()) < 0)
            ++out.errors;
        av_packet_unref(packet.get());
        for (;;) {
            const int ret = avcodec_receive_frame(context.get(), frame.get());
            if (ret == AVERROR(EAGAIN))
                break;
            if (ret < 0) {
                ++out.errors;
                break;
            }
            out.samples.resize(static_cast<std::size_t>(frame->ch_layout.nb_channels));
            for (std::size_t ch = 0; ch < out.samples.size(); ++ch) {
                const auto* plane = reinterpret_cast<const float*>(frame->extended_data[ch]);
                out.samples[ch].insert(out.samples[ch].end(), plane, plane + frame->nb_samples);
            }
        }
    }
    return out;
}

std::vector<Mp3Frame> framesOf(const Stream& stream)
{
    std::vector<Mp3Frame> frames;
    for (const auto& bytes : stream) {
        const auto frame = media::detail::readMp3Frame(bytes.data(), bytes.size());
        if (!frame)
            throw std::runtime_error("not a Layer III frame");
        frames.push_back(*frame);
    }
    return frames;
}

// A stretch of one stream in a stitch: its frames [from, to), their main data
// read from the stream's frame readFrom on (earlier frames as a segment's
// pre-roll, which draws the reservoir but is not kept).
struct Piece {
    const Stream* stream;
    std::size_t readFrom;
    std::size_t from;
    std::size_t to;
};

// The pieces one after another through the relayer; nothing when a frame doesn't fit.
std::optional<Stream> stitch(const std::vector<Piece>& pieces)
{
    Stream out;
    Mp3Relayer relayer([&](std::vector<std::uint8_t>&& frame) { out.push_back(std::move(frame)); });
    std::vector<std::uint8_t> mainData;
    for (const Piece& piece : pieces) {
        Mp3MainData reader;
        for (std::size_t i = piece.readFrom; i < piece.to; ++i) {
            const auto& bytes = (*piece.stream)[i];
            const Mp3Frame frame = *media::detail::readMp3Frame(bytes.data(), bytes.size());
            const bool read = reader.read(bytes.data(), frame, mainData);
            if (i < piece.from)
                continue;
            if (!read)
                throw std::runtime_error("main data before the pre-roll");
            if (!relayer.add(bytes.data(), frame, mainData))
                return std::nullopt;
        }
    }
    relayer.finish();
    return out;
}

// The reservoir a relayer leaves after laying out frames.
Mp3Reservoir laidOut(std::span<const Mp3Frame> frames)
{
    Mp3Reservoir reservoir;
    for (const Mp3Frame& frame : frames)
        reservoir.take(frame);
    return reservoir;
}

fixture::DecodedAudio source(double seconds, int rate, int channels)
{
    const ScratchFolder folder;
    const auto movie = folder.path() / "source.mov";
    fixture::writeMovie(movie, {.video = false,
                                .seconds = seconds,
                                .audio = {{.codec = fixture::Codec::pcm_s16le,
                                           .channels = channels,
                                           .sampleRate = rate,
                                           .content = fixture::Content::varied}}});
    return fixture::decodeAudioFile(movie);
}

struct Shape {
    const char* name;
    int rate;
    int channels;
    int bitRate;
    Mp3Frame::Version version;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

const Shape shapes[] = {
    {"Mpeg1Stereo", 44100, 2, 192000, Mp3Frame::Version::mpeg1},
    {"Mpeg1Mono", 48000, 1, 64000, Mp3Frame::Version::mpeg1},
    {"Mpeg2Stereo", 22050, 2, 64000, Mp3Frame::Version::mpeg2},
    {"Mpeg2Mono", 16000, 1, 32000, Mp3Frame::Version::mpeg2},
    {"Mpeg25Stereo", 11025, 2, 32000, Mp3Frame::Version::mpeg25},
    {"Mpeg25Mono", 8000, 1, 16000, Mp3Frame::Version::mpeg25},
};

class Mp3Shapes : public testing::TestWithParam<Shape> {};

} // namespace

// Every frame LAME makes reads back with its shape, and its main data starts
// within what the frame before it left free: a part2_3_length misread would
// claim more than the encoder left, or lose bits the decoder then misses.
// Split at many points and each piece's main data read from a few frames
// before it (as a segment reads its pre-roll), the frames laid out again
// decode to the same samples as the encoder's own stream.
TEST_P(Mp3Shapes, FramesReadBackAndSelfStitchDecodesTheSame)
{
    const Shape& shape = GetParam();
    const fixture::DecodedAudio audio = source(6.0, shape.rate, shape.channels);
    const Stream stream = encode(audio, 0, audio.frames(), {.bitRate = shape.bitRate});
    const std::vector<Mp3Frame> frames = framesOf(stream);
    ASSERT_GT(frames.size(), 40u);
    bool drewOnReservoir = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Mp3Frame& f = frames[i];
        EXPECT_EQ(f.version, shape.version);
        EXPECT_EQ(f.sampleRate, shape.rate);
        EXPECT_EQ(f.bitRate, shape.bitRate);
        EXPECT_EQ(f.channels, shape.channels);
        EXPECT_FALSE(f.crc);
        EXPECT_EQ(f.size, stream[i].size());
        const std::int64_t leftFree = i == 0 ? 0 : Mp3Reservoir::after(frames[i - 1]);
        EXPECT_LE(f.mainDataBegin, std::min<std::int64_t>(leftFree, f.maxBack())) << "frame " << i;
        EXPECT_LE(f.mainDataBytes(), f.mainDataBegin + f.slots()) << "frame " << i;
        drewOnReservoir = drewOnReservoir || f.mainDataBegin > 0;
    }
    EXPECT_TRUE(drewOnReservoir);

    std::vector<Piece> pieces;
    for (std::size_t from = 0, n = 0; from < stream.size(); ++n) {
        const std::size_t to = std::min(stream.size(), from + 3 + n % 11);
        // Enough frames before the piece for its first frame to reach back the most it may.
        const std::size_t preRoll = 1 + n % 4 + static_cast<std::size_t>(frames[from].maxBack() / frames[from].slots());
        pieces.push_back({&stream, from - std::min(from, preRoll), from, to});
        from = to;
    }
    const auto stitched = stitch(pieces);
    ASSERT_TRUE(stitched);
    ASSERT_EQ(stitched->size(), stream.size());
    const Decoded original = decode(stream);
    const Decoded relaid = decode(*stitched);
    EXPECT_EQ(relaid.errors, 0);
    EXPECT_EQ(relaid.samples, original.samples);
}

INSTANTIATE_TEST_SUITE_P(Mp3, Mp3Shapes, testing::ValuesIn(shapes), testing::PrintToStringParamName());

// Laid out with a CRC field, every frame's CRC is recomputed over its
// rewritten side info: the decoder checks each one (and refuses a wrong one).
TEST(Mp3Relayer, CrcsHoldForTheRewrittenSideInfo)
{
    const fixture::DecodedAudio audio = source(2.0, 44100, 2);
    const Stream plain = encode(audio, 0, audio.frames(), {.bitRate = 128000});
    // The same frames with a CRC field: two bytes of each frame's slots give way to it.
    Stream protectedFrames;
    std::vector<std::vector<std::uint8_t>> mainData;
    Mp3MainData reader;
    for (const auto& bytes : plain) {
        const Mp3Frame frame = *media::detail::readMp3Frame(bytes.data(), bytes.size());
        mainData.emplace_back();
        ASSERT_TRUE(reader.read(bytes.data(), frame, mainData.back()));
        std::vector<std::uint8_t> withCrc(bytes.begin(), bytes.begin() + 4);
        withCrc[1] &= 0xFE;
        withCrc.insert(withCrc.end(), {0, 0});
        withCrc.insert(withCrc.end(), bytes.begin() + 4, bytes.end() - 2);
        protectedFrames.push_back(std::move(withCrc));
    }
    Stream out;
    Mp3Relayer relayer([&](std::vector<std::uint8_t>&& frame) { out.push_back(std::move(frame)); });
    for (std::size_t i = 0; i < protectedFrames.size(); ++i) {
        const auto frame = media::detail::readMp3Frame(protectedFrames[i].data(), protectedFrames[i].size());
        ASSERT_TRUE(frame && frame->crc);
        EXPECT_EQ(frame->slots(), framesOf({plain[i]})[0].slots() - 2);
        ASSERT_TRUE(relayer.add(protectedFrames[i].data(), *frame, mainData[i])) << "frame " << i;
    }
    relayer.finish();
    const Decoded relaid = decode(out);
    EXPECT_EQ(relaid.errors, 0);
    EXPECT_EQ(relaid.samples, decode(plain).samples);

    out[5][5] ^= 1;
    EXPECT_EQ(decode(out).errors, 1);
}

// Two encodes of one track: the later one started 20 frames early, its frames
// kept from the first seam in the overlap at which the stitch fits. The
// stitched stream decodes without an error to the sequential one's length,
// close to it in content.
TEST(Mp3Relayer, StitchesTwoEncodesAtTheFirstSeamThatFits)
{
    const fixture::DecodedAudio audio = source(8.0, 44100, 2);
    const Stream sequential = encode(audio, 0, audio.frames(), {});
    const std::size_t lateStart = 120; // frames; the later encode starts 20 before the overlap
    const std::size_t overlap = 140;
    const Stream late = encode(audio, std::int64_t{1152} * lateStart, audio.frames(), {});
    ASSERT_EQ(late.size() + lateStart, sequential.size());
    const std::vector<Mp3Frame> early = framesOf(sequential);
    const std::vector<Mp3Frame> later = framesOf(late);

    const Mp3Reservoir before = laidOut(std::span(early).first(overlap));
    const auto seam = media::detail::firstFittingMp3Seam(
        before, std::span(early).subspan(overlap, 60), std::span(later).subspan(overlap - lateStart, 60));
    ASSERT_TRUE(seam);
    const std::size_t at = overlap + *seam;
    const auto stitched = stitch({{&sequential, 0, 0, at}, {&late, 0, at - lateStart, late.size()}});
    ASSERT_TRUE(stitched);
    EXPECT_EQ(stitched->size(), sequential.size());
    const Decoded a = decode(sequential);
    const Decoded b = decode(*stitched);
    EXPECT_EQ(b.errors, 0);
    ASSERT_EQ(b.samples.size(), a.samples.size());
    EXPECT_EQ(b.samples[0].size(), a.samples[0].size());
    for (std::size_t ch = 0; ch < a.samples.size(); ++ch) {
        double noise = 0;
        for (std::size_t i = 0; i < a.samples[ch].size(); ++i)
            noise += std::pow(double(a.samples[ch][i]) - b.samples[ch][i], 2);
        EXPECT_LT(std::sqrt(noise / double(a.samples[ch].size())), 0.05 * fixture::rms(a.samples[ch]));
    }
}

// After a low-rate encode whose frames leave little free, a frame of a
// higher-rate encode that drew on its own reservoir can't end inside itself:
// the relayer refuses it, and the seam picker names the first seam at which
// the whole stitch goes through.
TEST(Mp3Relayer, RefusesWhatDoesNotFitAndThePickerMovesOn)
{
    const fixture::DecodedAudio audio = source(4.0, 44100, 2);
    const Stream scarce = encode(audio, 0, audio.frames(), {.bitRate = 32000});
    const Stream drawing = encode(audio, 0, audio.frames(), {.bitRate = 128000});
    ASSERT_EQ(scarce.size(), drawing.size());
    const std::vector<Mp3Frame> a = framesOf(scarce);
    const std::vector<Mp3Frame> b = framesOf(drawing);
    std::size_t from = 10;
    while (from < a.size() && laidOut(std::span(a).first(from)).fits(b[from]))
        ++from;
    ASSERT_LT(from, a.size()) << "no frame that doesn't fit";
    const std::size_t count = a.size() - from;
    const auto seam = media::detail::firstFittingMp3Seam(laidOut(std::span(a).first(from)),
                                                         std::span(a).subspan(from, count),
                                                         std::span(b).subspan(from, count));
    ASSERT_TRUE(seam);
    EXPECT_GT(*seam, 0u);
    for (std::size_t s = 0; s <= *seam; ++s) {
        const auto stitched = stitch({{&scarce, 0, 0, from + s}, {&drawing, 0, from + s, drawing.size()}});
        EXPECT_EQ(stitched.has_value(), s == *seam) << "seam " << s;
        if (stitched) {
            EXPECT_EQ(decode(*stitched).errors, 0);
        }
    }

    // With no more overlap than the frame that doesn't fit, the segments meet nowhere.
    media::detail::Mp3Stitcher stitcher(1, [](auto, auto, auto&&) {});
    auto stitchAll = [&] {
        stitcher.begin(0, static_cast<std::int64_t>(from));
        for (std::size_t i = 0; i <= from; ++i)
            stitcher.pass(static_cast<std::int64_t>(i), scarce[i].data(), scarce[i].size());
        stitcher.begin(static_cast<std::int64_t>(from), std::numeric_limits<std::int64_t>::max());
        for (std::size_t i = 0; i < drawing.size(); ++i)
            stitcher.pass(static_cast<std::int64_t>(i), drawing[i].data(), drawing[i].size());
        stitcher.finish();
    };
    // Its own kind, so a run in segments can leave the file to one encoder.
    EXPECT_THROW(stitchAll(), media::SegmentsDontMeet);
}

namespace {

// SNR in dB of each 100 ms window of each channel, the output delay frames late.
std::vector<double> windowSnr(const fixture::DecodedAudio& source, const Planar& output, int delay)
{
    std::vector<double> snr;
    const auto window = static_cast<std::size_t>(source.sampleRate / 10);
    const auto shift = static_cast<std::size_t>(delay);
    for (std::size_t ch = 0; ch < source.samples.size(); ++ch) {
        const auto& s = source.samples[ch];
        const auto& o = output[ch];
        for (std::size_t at = 0; at + window <= s.size() && at + window + shift <= o.size(); at += window) {
            double signal = 0;
            double noise = 0;
            for (std::size_t i = at; i < at + window; ++i) {
                signal += double(s[i]) * s[i];
                noise += std::pow(double(o[i + shift]) - s[i], 2);
            }
            snr.push_back(noise > 0 ? 10 * std::log10(signal / noise) : 200);
        }
    }
    return snr;
}

double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Tones with pink noise of their own per channel, as the benchmark's inputs
// hold: LAME's reservoir stays busy, so a fresh encoder takes longest to fall
// into step there.
fixture::DecodedAudio tonesInNoise(double seconds)
{
    const ScratchFolder folder;
    const auto file = folder.path() / "noise.wav";
    const std::string d = std::to_string(seconds);
    const bool made = fixture::runFfmpeg(
        {"-filter_complex",
         "sine=f=220:r=44100:d=" + d + "[s0];anoisesrc=r=44100:a=0.08:c=pink:seed=1:d=" + d
             + "[n0];[s0][n0]amix=inputs=2:normalize=0[c0];sine=f=330:r=44100:d=" + d
             + "[s1];anoisesrc=r=44100:a=0.08:c=pink:seed=2:d=" + d
             + "[n1];[s1][n1]amix=inputs=2:normalize=0[c1];[c0][c1]join=inputs=2:channel_layout=stereo[a]",
         "-map", "[a]", "-c:a", "pcm_f32le", file.string()});
    if (!made)
        throw std::runtime_error("ffmpeg could not make the noise");
    return fixture::decodeAudioFile(file);
}

struct SeamCase {
    const char* name;
    bool noise; // tones in noise, or the varied track
    int bitRate;
};

void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }

class Mp3Seams : public testing::TestWithParam<SeamCase> {};

// Frames of pre-roll each later segment's encoder codes and drops (0.84 s).
// On the benchmark's tones in noise (5 minutes at 192 kb/s) 4 frames cost
// 1.3 dB in the worst window and 8 frames 0.8 dB, 16 and 32 within 0.1 dB.
// On its 30 minutes at 320 kb/s 32 and 64 frames cost 0.5 dB and 128 none,
// but 128 cost 0.3 dB on this suite's at 128 kb/s where 32 cost nothing: past
// a seam the encoders make other choices, as good on the whole, until their
// states fall into step, and a longer pre-roll only moves where.
constexpr std::size_t preRoll = 32;
// Frames past its end each segment codes, among which its seam with the next is picked.
constexpr std::size_t overlap = 40;

} // namespace

// A long track (the varied one: clicks, glides, noise; or tones in noise) in
// 10-second segments, each encoded with the reservoir from preRoll frames
// before it and stitched at the first seam past its start that fits: as many frames as the sequential
// encode, decoded without an error, the worst 100 ms window and the worst 5 %
// no more than 1 dB and the median no more than 0.5 dB worse than the
// sequential encode's, and the windows at each seam no worse than the worst
// elsewhere.
TEST_P(Mp3Seams, SegmentsWithTheReservoirStitchSeamlessly)
{
    const fixture::DecodedAudio audio = GetParam().noise ? tonesInNoise(75.0) : source(75.0, 44100, 2);
    const Encoding encoding{.bitRate = GetParam().bitRate};
    int delay = 0;
    const Stream sequential = encode(audio, 0, audio.frames(), encoding, &delay);
    const std::size_t frameCount = sequential.size();
    const std::size_t segmentFrames = 383; // 10 s

    std::vector<std::int64_t> starts;
    for (std::size_t start = 0; start < frameCount; start += segmentFrames)
        starts.push_back(static_cast<std::int64_t>(start));
    Stream stitched;
    std::vector<std::int64_t> seams;
    std::size_t lastSegment = 0;
    media::detail::Mp3Stitcher stitcher(overlap,
                                        [&](std::size_t segment, std::int64_t index, std::vector<std::uint8_t>&& frame) {
                                            EXPECT_EQ(index, static_cast<std::int64_t>(stitched.size()));
                                            if (segment != lastSegment)
                                                seams.push_back(index);
                                            lastSegment = segment;
                                            stitched.push_back(std::move(frame));
                                        });
    for (std::size_t k = 0; k < starts.size(); ++k) {
        stitcher.begin(starts[k], k + 1 < starts.size() ? starts[k + 1] : std::numeric_limits<std::int64_t>::max());
        // Each segment's encoder from preRoll frames before it to overlap frames past the next one's start.
        const std::int64_t first = k == 0 ? 0 : starts[k] - static_cast<std::int64_t>(preRoll);
        const std::int64_t end = k + 1 < starts.size() ? starts[k + 1] + static_cast<std::int64_t>(overlap) + 2 : 1 << 30;
        const Stream frames = encode(audio, 1152 * first, std::min(audio.frames(), 1152 * end), encoding);
        for (std::size_t i = 0; i < frames.size(); ++i)
            stitcher.pass(first + static_cast<std::int64_t>(i), frames[i].data(), frames[i].size());
    }
    stitcher.finish();
    ASSERT_EQ(stitched.size(), frameCount);
    EXPECT_EQ(seams.size(), starts.size() - 1);

    const Decoded one = decode(sequential);
    const Decoded parts = decode(stitched);
    EXPECT_EQ(parts.errors, 0);
    ASSERT_EQ(parts.samples.size(), one.samples.size());
    EXPECT_EQ(parts.samples[0].size(), one.samples[0].size());

    const std::vector<double> a = windowSnr(audio, one.samples, delay);
    const std::vector<double> b = windowSnr(audio, parts.samples, delay);
    std::cout << GetParam().name << " window SNR, sequential / segments: worst " << quantile(a, 0) << " / "
              << quantile(b, 0) << " dB, 5 % " << quantile(a, 0.05) << " / " << quantile(b, 0.05) << ", median "
              << quantile(a, 0.5) << " / " << quantile(b, 0.5) << "\n";
    EXPECT_GE(quantile(b, 0), quantile(a, 0) - 1.0);
    EXPECT_GE(quantile(b, 0.05), quantile(a, 0.05) - 1.0);
    EXPECT_GE(quantile(b, 0.5), quantile(a, 0.5) - 0.5);

    const std::size_t windowsPerChannel = a.size() / 2;
    const std::int64_t window = audio.sampleRate / 10;
    std::vector<bool> atSeam(windowsPerChannel, false);
    for (std::int64_t seam : seams)
        for (std::int64_t t = seam * 1152 - delay - 2304; t <= seam * 1152 - delay + 2304; t += 1152)
            if (t >= 0 && static_cast<std::size_t>(t / window) < windowsPerChannel)
                atSeam[static_cast<std::size_t>(t / window)] = true;
    double worstElsewhere = 200;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (!atSeam[i % windowsPerChannel])
            worstElsewhere = std::min(worstElsewhere, b[i]);
    for (std::size_t i = 0; i < b.size(); ++i)
        if (atSeam[i % windowsPerChannel]) {
            EXPECT_GE(b[i], worstElsewhere - 1.0) << "window " << i % windowsPerChannel << " at a seam";
        }
}

INSTANTIATE_TEST_SUITE_P(Mp3, Mp3Seams,
                         testing::Values(SeamCase{"VariedAt128", false, 128000}, SeamCase{"VariedAt320", false, 320000},
                                         SeamCase{"NoiseAt128", true, 128000}, SeamCase{"NoiseAt192", true, 192000},
                                         SeamCase{"NoiseAt320", true, 320000}),
                         testing::PrintToStringParamName());

namespace {

// The frame count an MP3's Info (or Xing) frame states; -1 without one.
std::int64_t infoFrames(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t at = bytes.find("Info");
    if (at == std::string::npos)
        at = bytes.find("Xing");
    if (at == std::string::npos || at + 12 > bytes.size() || !(bytes[at + 7] & 1))
        return -1;
    std::int64_t frames = 0;
    for (std::size_t i = at + 8; i < at + 12; ++i)
        frames = frames << 8 | static_cast<std::uint8_t>(bytes[i]);
    return frames;
}

} // namespace

// Segments' encoders, from their pre-roll to their overlap, through the fixer
// into the MP3 muxer: the file decodes to the source's length, as the
// sequential one does, its Info frame counts the same frames, and it sounds
// as good.
TEST(Mp3SeamFixer, SegmentsMakeTheSequentialFileLength)
{
    using media::AudioFileSettings;
    const fixture::DecodedAudio audio = tonesInNoise(30.0);
    AudioFileSettings settings;
    settings.container = AudioFileSettings::Container::mp3;
    settings.format = AudioFileSettings::Format::mp3;
    settings.bitRate = 192000;
    const media::ChannelLayout layout = media::ChannelLayout::standard(2);
    const media::detail::EncoderSettings encoding = media::detail::encoderSettings(settings, layout);
    ASSERT_EQ(encoding.sampleFormat, AV_SAMPLE_FMT_FLTP);
    const ScratchFolder folder;

    auto feed = [&](media::detail::FrameEncoder& encoder, std::int64_t from, std::int64_t to,
                    const media::detail::FrameEncoder::PacketSink& sink) {
        for (std::int64_t at = from; at < to; at += 4096) {
            const int count = static_cast<int>(std::min<std::int64_t>(4096, to - at));
            const std::uint8_t* planes[2] = {reinterpret_cast<const std::uint8_t*>(audio.samples[0].data() + at),
                                             reinterpret_cast<const std::uint8_t*>(audio.samples[1].data() + at)};
            encoder.write(planes, count, sink);
        }
        encoder.finish(sink);
    };
    auto writeFile = [&](const std::filesystem::path& path, const std::vector<std::int64_t>& starts) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        media::detail::FrameEncoder first(encoding);
        const auto writer = media::detail::makeEncodedWriter(fd, settings, first.context());
        const int delay = first.context().initial_padding;
        media::detail::Mp3SeamFixer fixer(1152, delay, overlap);
        for (std::size_t k = 0; k < starts.size(); ++k) {
            fixer.keeps(k, k == 0 ? std::numeric_limits<std::int64_t>::min() : starts[k],
                        k + 1 < starts.size() ? starts[k + 1] : std::numeric_limits<std::int64_t>::max());
            const std::int64_t from = k == 0 ? 0 : starts[k] - 1152 * static_cast<std::int64_t>(preRoll);
            const std::int64_t to = k + 1 < starts.size()
                                      ? std::min(audio.frames(), starts[k + 1] + 1152 * static_cast<std::int64_t>(overlap + 2))
                                      : audio.frames();
            media::detail::FrameEncoder encoder(encoding);
            feed(encoder, from, to, [&](AVPacket& packet) {
                packet.pts += from;
                packet.dts += from;
                fixer.pass(k, packet, *writer);
            });
        }
        fixer.finish(*writer);
        writer->finish();
        ::close(fd);
    };
    const auto one = folder.path() / "one.mp3";
    const auto parts = folder.path() / "parts.mp3";
    writeFile(one, {0});
    writeFile(parts, {0, 1152 * 383, 1152 * 766});

    const fixture::DecodedAudio a = fixture::decodeAudioFile(one);
    const fixture::DecodedAudio b = fixture::decodeAudioFile(parts);
    EXPECT_EQ(a.frames(), audio.frames());
    EXPECT_EQ(b.frames(), audio.frames());
    EXPECT_GT(infoFrames(one), 0);
    EXPECT_EQ(infoFrames(parts), infoFrames(one));
    const std::vector<double> sa = windowSnr(audio, a.samples, 0);
    const std::vector<double> sb = windowSnr(audio, b.samples, 0);
    EXPECT_GE(quantile(sb, 0), quantile(sa, 0) - 1.0);
    EXPECT_GE(quantile(sb, 0.5), quantile(sa, 0.5) - 0.5);
}
