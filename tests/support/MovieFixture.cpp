#include "MovieFixture.h"

#include "FfmpegCheck.h"
#include "FfmpegHandles.h"
#include "FileUrl.h"
#include "ToneTrackEncoder.h"
#include "VideoTrackEncoder.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fixture {
namespace {

std::string muxerFor(const std::filesystem::path& path)
{
    std::string extension = path.extension().native();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".mp4")
        return "mp4";
    // "ipod" is FFmpeg's muxer for Apple's M4V/M4A flavour of MP4 (brand "M4V ").
    if (extension == ".m4v")
        return "ipod";
    return "mov";
}

std::vector<double> resolveFrequencies(const AudioTrackSpec& track, int index)
{
    const std::string label = "audio track " + std::to_string(index);
    if (track.channels < 1)
        throw std::invalid_argument(label + ": needs at least one channel");
    if (track.sampleRate < 1)
        throw std::invalid_argument(label + ": sample rate must be positive");
    if (track.amplitude < 0.0 || track.amplitude > 1.0)
        throw std::invalid_argument(label + ": amplitude must be within 0..1 to avoid clipping");
    std::vector<double> frequencies = track.frequencies;
    if (frequencies.empty()) {
        for (int channel = 0; channel < track.channels; ++channel)
            frequencies.push_back(toneFrequency(index, channel));
    }
    if (static_cast<int>(frequencies.size()) != track.channels)
        throw std::invalid_argument(label + ": needs one frequency per channel");
    for (double frequency : frequencies) {
        // Above Nyquist the tone would alias and come back as a different frequency.
        if (frequency < 0.0 || frequency >= track.sampleRate / 2.0)
            throw std::invalid_argument(label + ": tone " + std::to_string(frequency)
                                        + " Hz cannot be represented at "
                                        + std::to_string(track.sampleRate) + " Hz");
    }
    return frequencies;
}

void requireMuxerSupport(const AVOutputFormat& muxer, AVCodecID codec, const std::string& label)
{
    // 0 means the muxer's tag tables definitely lack the codec; a negative
    // answer means "unknown" and is left for avformat_write_header to settle.
    if (avformat_query_codec(&muxer, codec, FF_COMPLIANCE_NORMAL) == 0)
        throw std::runtime_error(label + ": the \"" + muxer.name + "\" muxer cannot store "
                                 + avcodec_get_name(codec) + "; use a .mov path");
}

// The mov muxers write chapters as a text track (and, for MP4, a Nero chapter list too).
void addChapters(AVFormatContext& output, const MovieSpec& spec)
{
    const AVRational milliseconds{1, 1000};
    for (std::size_t i = 0; i < spec.chapters.size(); ++i) {
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            throw std::bad_alloc();
        chapter->id = static_cast<std::int64_t>(i) + 1;
        chapter->time_base = milliseconds;
        chapter->start = std::llround(spec.chapters[i] * 1000);
        chapter->end = std::llround((i + 1 < spec.chapters.size() ? spec.chapters[i + 1] : spec.seconds) * 1000);
        const std::string title = "Chapter " + std::to_string(i + 1);
        // Owned by the output context from here on, which frees it with its metadata.
        int count = static_cast<int>(output.nb_chapters);
        if (av_dynarray_add_nofree(&output.chapters, &count, chapter) < 0) {
            av_free(chapter);
            throw std::bad_alloc();
        }
        output.nb_chapters = static_cast<unsigned>(count);
        check(av_dict_set(&chapter->metadata, "title", title.c_str(), 0), "writeMovie: titling a chapter");
    }
}

} // namespace

std::vector<std::uint8_t> coverJpeg()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec)
        throw std::runtime_error("coverJpeg: no MJPEG encoder");
    CodecContextPtr context(checkAllocated(avcodec_alloc_context3(codec), "coverJpeg: encoder"));
    context->width = 32;
    context->height = 24;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->time_base = AVRational{1, 25};
    // No library name in the picture's comment segment.
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    check(avcodec_open2(context.get(), codec, nullptr), "coverJpeg: opening the encoder");
    FramePtr frame(checkAllocated(av_frame_alloc(), "coverJpeg: frame"));
    frame->format = context->pix_fmt;
    frame->width = 32;
    frame->height = 24;
    check(av_frame_get_buffer(frame.get(), 0), "coverJpeg: frame buffer");
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane == 0 ? 24 : 12); ++y)
            for (int x = 0; x < (plane == 0 ? 32 : 16); ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = plane == 0 ? 120 : plane == 1 ? 90 : 200;
    frame->pts = 0;
    check(avcodec_send_frame(context.get(), frame.get()), "coverJpeg: encoding");
    check(avcodec_send_frame(context.get(), nullptr), "coverJpeg: draining");
    PacketPtr packet(checkAllocated(av_packet_alloc(), "coverJpeg: packet"));
    check(avcodec_receive_packet(context.get(), packet.get()), "coverJpeg: the picture");
    return {packet->data, packet->data + packet->size};
}

double toneFrequency(int track, int channel)
{
    if (track < 0 || channel < 0 || channel > 7)
        throw std::out_of_range("toneFrequency: track must be >= 0 and channel within 0..7");
    const double frequency = 300.0 + 200.0 * channel + 1700.0 * track;
    if (frequency >= 8000.0)
        throw std::out_of_range("toneFrequency: track " + std::to_string(track) + " channel "
                                + std::to_string(channel) + " would be at or above 8 kHz");
    return frequency;
}

void writeMovie(const std::filesystem::path& path, const MovieSpec& spec)
{
    // The AAC encoder reports its statistics at info level; test logs should show only failures.
    if (av_log_get_level() > AV_LOG_ERROR)
        av_log_set_level(AV_LOG_ERROR);
    // FFmpeg's MP4 demuxer hides a track without samples, so an empty
    // "audio track" would silently turn into a movie without one.
    if (!(spec.seconds > 0.0))
        throw std::invalid_argument("writeMovie: seconds must be positive");
    if (!spec.video && spec.audio.empty())
        throw std::invalid_argument("writeMovie: a movie needs at least one track");
    if (spec.bFrames < 0)
        throw std::invalid_argument("writeMovie: B-frames can't be negative");
    for (std::size_t i = 0; i < spec.chapters.size(); ++i) {
        if (!(spec.chapters[i] >= 0.0 && spec.chapters[i] < spec.seconds)
            || (i > 0 && !(spec.chapters[i] > spec.chapters[i - 1])))
            throw std::invalid_argument("writeMovie: chapters must start in order within the movie");
    }
    for (const AudioTrackSpec& track : spec.audio) {
        if (!(track.delay >= 0.0))
            throw std::invalid_argument("writeMovie: a track's delay can't be negative");
    }
    std::vector<std::vector<double>> frequencies;
    for (std::size_t index = 0; index < spec.audio.size(); ++index)
        frequencies.push_back(resolveFrequencies(spec.audio[index], static_cast<int>(index)));

    const std::string muxerName = muxerFor(path);
    const AVOutputFormat* muxer = av_guess_format(muxerName.c_str(), nullptr, nullptr);
    if (!muxer)
        throw std::runtime_error("writeMovie: FFmpeg has no \"" + muxerName + "\" muxer");
    const std::string url = fileUrl(path);

    AVFormatContext* rawOutput = nullptr;
    check(avformat_alloc_output_context2(&rawOutput, muxer, nullptr, url.c_str()),
          "writeMovie: creating " + muxerName + " output");
    OutputContextPtr output(rawOutput);
    // FLAC and Opus in MPEG-4 are still "experimental" to FFmpeg 5.1's muxer.
    output->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;

    std::vector<std::unique_ptr<TrackEncoder>> tracks;
    if (spec.video) {
        requireMuxerSupport(*muxer, AV_CODEC_ID_MPEG4, "video track");
        tracks.push_back(std::make_unique<VideoTrackEncoder>(spec.seconds, spec.bFrames, *output));
    }
    for (std::size_t index = 0; index < spec.audio.size(); ++index) {
        const AudioTrackSpec& track = spec.audio[index];
        auto encoder = std::make_unique<ToneTrackEncoder>(track, frequencies[index], static_cast<int>(index),
                                                          spec.seconds, *output);
        requireMuxerSupport(*muxer, output->streams[output->nb_streams - 1]->codecpar->codec_id,
                            "audio track " + std::to_string(index));
        if (!track.language.empty()) {
            check(av_dict_set(&output->streams[output->nb_streams - 1]->metadata, "language",
                              track.language.c_str(), 0),
                  "writeMovie: tagging language");
        }
        tracks.push_back(std::move(encoder));
    }

    addChapters(*output, spec);
    for (const auto& [key, value] : spec.tags)
        check(av_dict_set(&output->metadata, key.c_str(), value.c_str(), 0), "writeMovie: tagging " + key);
    AVStream* coverStream = nullptr;
    const std::vector<std::uint8_t> cover = spec.cover ? coverJpeg() : std::vector<std::uint8_t>{};
    if (spec.cover) {
        coverStream = avformat_new_stream(output.get(), nullptr);
        if (!coverStream)
            throw std::runtime_error("writeMovie: adding the cover stream");
        coverStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        coverStream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
        coverStream->codecpar->width = 32;
        coverStream->codecpar->height = 24;
        coverStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
        coverStream->time_base = AVRational{1, 90000};
    }

    check(avio_open2(&output->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr),
          "writeMovie: creating " + path.string());
    try {
        DictionaryOwner options;
        if (!spec.movflags.empty())
            check(av_dict_set(options.address(), "movflags", spec.movflags.c_str(), 0), "writeMovie: movflags");
        check(avformat_write_header(output.get(), options.address()),
              "writeMovie: the \"" + muxerName + "\" muxer refused these tracks");
        if (coverStream) {
            PacketPtr picture(checkAllocated(av_packet_alloc(), "writeMovie: cover packet"));
            check(av_new_packet(picture.get(), static_cast<int>(cover.size())), "writeMovie: cover packet");
            std::copy(cover.begin(), cover.end(), picture->data);
            picture->stream_index = coverStream->index;
            picture->flags |= AV_PKT_FLAG_KEY;
            picture->pts = picture->dts = 0;
            check(av_write_frame(output.get(), picture.get()), "writeMovie: writing the cover");
        }
        // The muxer hands back what it didn't take: a misspelt flag must not pass unnoticed.
        if (av_dict_count(*options.address()) > 0)
            throw std::runtime_error("writeMovie: the \"" + muxerName + "\" muxer has no movflags option");
        for (;;) {
            TrackEncoder* behind = nullptr;
            for (const auto& track : tracks) {
                if (!track->finished() && (!behind || track->nextTime() < behind->nextTime()))
                    behind = track.get();
            }
            if (!behind)
                break;
            behind->writeNext(*output);
        }
        check(av_write_trailer(output.get()), "writeMovie: finishing " + path.string());
        check(avio_closep(&output->pb), "writeMovie: closing " + path.string());
    } catch (...) {
        tracks.clear();
        output.reset();
        // A half-written movie left behind could be mistaken for a valid fixture.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

} // namespace fixture
