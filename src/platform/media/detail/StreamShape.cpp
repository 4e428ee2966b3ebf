#include "StreamShape.h"

#include "OpenDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace media::detail {

namespace {

// Enough for a decoder that wants a packet or two before its first frame.
constexpr int packetsToTry = 8;
// Real audio packets are a few kilobytes. Whatever a file claims, settling
// reads no more than FFmpeg's own probing would (5 MB) and opens a bounded
// number of decoders; tracks past that keep the container's values.
constexpr std::int32_t largestPacket = 1 << 20;
constexpr std::int64_t bytesToRead = 5'000'000;
constexpr int tracksToSettle = 64;

struct Budget {
    std::int64_t bytes = bytesToRead;
    int tracks = tracksToSettle;
};

bool isPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }

bool readEntry(int descriptor, const AVIndexEntry& entry, AVPacket& packet, Budget& budget)
{
    if (entry.pos < 0 || entry.size <= 0 || entry.size > largestPacket || entry.size > budget.bytes)
        return false;
    budget.bytes -= entry.size;
    av_packet_unref(&packet);
    if (av_new_packet(&packet, entry.size) < 0)
        return false;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(entry.size)) {
        const ssize_t n = ::pread(descriptor, packet.data + got, static_cast<std::size_t>(entry.size) - got,
                                  static_cast<off_t>(entry.pos + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    packet.pts = packet.dts = entry.timestamp;
    return true;
}

bool usable(int rate, const AVChannelLayout& layout) { return rate > 0 && layout.nb_channels > 0; }

// The rate and layout of the first frame the track decodes to, or what the
// opened decoder settled on after its first packets when none came out.
void settle(AVStream& stream, int descriptor, Budget& budget)
{
    AVCodecParameters& par = *stream.codecpar;
    if (par.codec_type != AVMEDIA_TYPE_AUDIO || par.codec_id == AV_CODEC_ID_NONE || isPcm(par.codec_id))
        return;
    const int entries = avformat_index_get_entries_count(&stream);
    if (entries <= 0 || budget.tracks <= 0)
        return;
    --budget.tracks;
    CodecContextPtr codec = openDecoder(stream);
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!codec || !packet || !frame)
        return;
    bool sent = false;
    bool decoded = false;
    for (int i = 0; i < entries && i < packetsToTry && !decoded; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(&stream, i);
        if (!entry || !readEntry(descriptor, *entry, *packet, budget))
            break;
        if (avcodec_send_packet(codec.get(), packet.get()) < 0)
            continue;
        sent = true;
        while (!decoded && avcodec_receive_frame(codec.get(), frame.get()) >= 0)
            decoded = usable(frame->sample_rate, frame->ch_layout);
    }
    int rate = 0;
    const AVChannelLayout* layout = nullptr;
    if (decoded) {
        rate = frame->sample_rate;
        layout = &frame->ch_layout;
    } else if (sent && usable(codec->sample_rate, codec->ch_layout)) {
        rate = codec->sample_rate;
        layout = &codec->ch_layout;
    } else {
        return;
    }
    AVChannelLayout copy{};
    if (av_channel_layout_copy(&copy, layout) < 0)
        return;
    av_channel_layout_uninit(&par.ch_layout);
    par.ch_layout = copy;
    par.sample_rate = rate;
}

} // namespace

void settleStreamShapes(AVFormatContext& context, int descriptor)
{
    Budget budget;
    for (unsigned i = 0; i < context.nb_streams; ++i)
        settle(*context.streams[i], descriptor, budget);
}

} // namespace media::detail
