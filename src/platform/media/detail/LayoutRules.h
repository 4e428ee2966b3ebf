#pragma once

#include "FFmpegOwners.h"
#include "platform/media/ChannelLayout.h"

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media::detail {

// The one place that decides what a stream's channels are and how one layout
// becomes another; every conversion in the media layer asks here.

// What a stream's layout is taken to be: its stated positions, or for a stream
// that states none, ChannelLayout::standard of its count.
ChannelLayout trustedLayout(const AVChannelLayout& stated);
// The same layout for FFmpeg; one without known positions is an unspecified
// layout of that count. Throws std::bad_alloc.
void toAvLayout(const ChannelLayout& layout, AVChannelLayout& out);

// How in's channels make out's, as a row-major matrix of out.channels() rows
// and in.channels() columns, for counts that differ. A fold to stereo keeps
// every source channel audible: the front pair at full level, other left-side
// channels left and right-side ones right at -3 dB, centre, back-centre,
// top-centre and LFE to both at -3 dB; channels without known positions
// alternate left and right, each side at equal power. Mono averages every
// channel. Widening repeats the inputs in turn.
std::vector<double> mixMatrix(const ChannelLayout& in, const ChannelLayout& out);

// Owner of an AVChannelLayout: a layout with a custom order holds an allocated
// channel map that only av_channel_layout_uninit releases.
class OwnedAvLayout {
public:
    OwnedAvLayout() = default;
    explicit OwnedAvLayout(const ChannelLayout& layout) { toAvLayout(layout, layout_); }
    ~OwnedAvLayout() { av_channel_layout_uninit(&layout_); }
    OwnedAvLayout(const OwnedAvLayout&) = delete;
    OwnedAvLayout& operator=(const OwnedAvLayout&) = delete;

    AVChannelLayout* get() { return &layout_; }
    const AVChannelLayout* get() const { return &layout_; }

private:
    AVChannelLayout layout_{};
};

} // namespace media::detail
