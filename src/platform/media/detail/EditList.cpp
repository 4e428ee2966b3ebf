#include "EditList.h"

#include "BoxCursor.h"

#include <algorithm>

namespace media::detail {

namespace {

constexpr std::uint32_t fourcc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
         | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

struct Box {
    std::uint32_t type = 0;
    std::int64_t payload = 0;
    std::int64_t end = 0;
};

// Calls each(box) for the boxes in [from, to) until it answers false; a box
// that claims more than its parent holds ends the walk.
template <class Each>
void eachBox(BoxBytes& bytes, std::int64_t from, std::int64_t to, Each&& each)
{
    for (std::int64_t at = from; at + 8 <= to;) {
        BoxCursor cursor(bytes, at);
        std::uint64_t size = cursor.u32();
        const std::uint32_t type = cursor.u32();
        std::uint64_t header = 8;
        if (size == 1) {
            size = cursor.u64();
            header = 16;
        } else if (size == 0) {
            size = static_cast<std::uint64_t>(to - at);
        }
        if (size < header || size > static_cast<std::uint64_t>(to - at))
            return;
        const auto end = at + static_cast<std::int64_t>(size);
        if (!each(Box{type, at + static_cast<std::int64_t>(header), end}))
            return;
        at = end;
    }
}

struct Track {
    std::uint32_t id = 0;
    bool hasEdits = false;
    EditList list;
};

void readElst(BoxBytes& bytes, const Box& box, EditList& list)
{
    BoxCursor c(bytes, box.payload);
    const std::uint32_t version = c.u8();
    c.skip(3);
    const std::uint64_t count = c.u32();
    const std::int64_t entrySize = version == 1 ? 20 : 12;
    // No more entries than the box holds.
    const std::uint64_t fits = static_cast<std::uint64_t>(std::max<std::int64_t>(box.end - c.position(), 0) / entrySize);
    for (std::uint64_t i = 0; i < std::min(count, fits); ++i) {
        EditList::Edit edit;
        if (version == 1) {
            edit.duration = static_cast<std::int64_t>(c.u64() & INT64_MAX);
            edit.mediaTime = static_cast<std::int64_t>(c.u64());
        } else {
            edit.duration = c.u32();
            edit.mediaTime = static_cast<std::int32_t>(c.u32());
        }
        const auto whole = static_cast<std::int16_t>(c.u16());
        edit.rate = whole + c.u16() / 65536.0;
        list.edits.push_back(edit);
    }
}

Track readTrak(BoxBytes& bytes, const Box& trak)
{
    Track track;
    eachBox(bytes, trak.payload, trak.end, [&](const Box& box) {
        if (box.type == fourcc("tkhd")) {
            BoxCursor c(bytes, box.payload);
            const std::uint32_t version = c.u8();
            c.skip(3 + (version == 1 ? 16 : 8));
            track.id = c.u32();
        } else if (box.type == fourcc("edts")) {
            eachBox(bytes, box.payload, box.end, [&](const Box& elst) {
                if (elst.type != fourcc("elst"))
                    return true;
                track.hasEdits = true;
                readElst(bytes, elst, track.list);
                return false;
            });
        } else if (box.type == fourcc("mdia")) {
            eachBox(bytes, box.payload, box.end, [&](const Box& mdhd) {
                if (mdhd.type != fourcc("mdhd"))
                    return true;
                BoxCursor c(bytes, mdhd.payload);
                const std::uint32_t version = c.u8();
                c.skip(3 + (version == 1 ? 16 : 8));
                track.list.mediaScale = c.u32();
                track.list.mediaDuration =
                    version == 1 ? static_cast<std::int64_t>(c.u64() & INT64_MAX) : static_cast<std::int64_t>(c.u32());
                return false;
            });
        }
        return true;
    });
    return track;
}

} // namespace

std::optional<EditList> readEditList(BoxBytes& bytes, std::uint32_t trackId)
{
    std::optional<EditList> found;
    std::int64_t movieScale = 0;
    eachBox(bytes, 0, bytes.size(), [&](const Box& top) {
        if (top.type != fourcc("moov"))
            return true;
        eachBox(bytes, top.payload, top.end, [&](const Box& box) {
            if (box.type == fourcc("mvhd")) {
                BoxCursor c(bytes, box.payload);
                const std::uint32_t version = c.u8();
                c.skip(3 + (version == 1 ? 16 : 8));
                movieScale = c.u32();
            } else if (box.type == fourcc("trak")) {
                if (Track track = readTrak(bytes, box); track.id == trackId && track.hasEdits)
                    found = std::move(track.list);
            }
            return true;
        });
        return false;
    });
    if (!found || movieScale <= 0 || found->mediaScale <= 0)
        return std::nullopt;
    found->movieScale = movieScale;
    return found;
}

} // namespace media::detail
