#pragma once

#include "FFmpegOwners.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace media::detail {

// Owner of an AVChannelLayout: a layout with a custom order holds an allocated
// channel map that only av_channel_layout_uninit releases.
class ChannelLayout {
public:
    ChannelLayout() = default;
    ~ChannelLayout() { av_channel_layout_uninit(&layout_); }
    ChannelLayout(const ChannelLayout&) = delete;
    ChannelLayout& operator=(const ChannelLayout&) = delete;

    AVChannelLayout* get() { return &layout_; }
    const AVChannelLayout* get() const { return &layout_; }

    // Replaces the layout with a copy of source; false (and an empty layout) if that fails.
    bool assign(const AVChannelLayout& source)
    {
        av_channel_layout_uninit(&layout_);
        if (av_channel_layout_copy(&layout_, &source) < 0) {
            av_channel_layout_uninit(&layout_);
            return false;
        }
        return true;
    }

private:
    AVChannelLayout layout_{};
};

} // namespace media::detail
