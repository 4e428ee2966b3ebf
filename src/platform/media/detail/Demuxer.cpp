#include "Demuxer.h"

#include "ErrorText.h"
#include "SampleTableCheck.h"
#include "StreamShape.h"

namespace media::detail {

Demuxer::Demuxer(const std::filesystem::path& path, std::stop_token stop, Edits edits)
    : source_((silenceLibraryLog(), std::make_unique<FileSource>(path, std::move(stop))))
{
    // FFmpeg sizes its sample index from the tables' claims before it reads a
    // sample; a file whose claims its bytes can't hold is refused first.
    SampleTableCheck::run(*source_);
    const AVInputFormat* format = av_find_input_format("mov");
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        throw MediaError(MediaError::Reason::noMemory);
    raw->pb = source_->avio();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback.callback = &Demuxer::interrupted;
    raw->interrupt_callback.opaque = source_.get();
    // avformat_open_input frees the context itself when it fails.
    AVDictionary* options = nullptr;
    if (edits == Edits::ignored)
        av_dict_set(&options, "ignore_editlist", "1", 0);
    int rc = avformat_open_input(&raw, nullptr, format, &options);
    av_dict_free(&options);
    if (rc < 0)
        throw readError(rc, source_->lastErrno());
    context_.reset(raw);
    if (context_->nb_streams == 0)
        throw MediaError(MediaError::Reason::damaged);
    if (edits == Edits::applied)
        settleStreamShapes(*context_, source_->descriptor());
}

bool Demuxer::indexReachesPastTheFile(const AVStream& stream) const
{
    const std::int64_t size = avio_size(context_->pb);
    if (size <= 0)
        return false;
    auto* s = const_cast<AVStream*>(&stream);
    const int entries = avformat_index_get_entries_count(s);
    for (int i = entries - 1; i >= 0; --i) {
        const AVIndexEntry* entry = avformat_index_get_entry(s, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME) && entry->pos + entry->size > size)
            return true;
    }
    return false;
}

int Demuxer::interrupted(void* opaque)
{
    return static_cast<FileSource*>(opaque)->stopRequested() ? 1 : 0;
}

} // namespace media::detail
