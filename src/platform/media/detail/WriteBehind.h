#pragma once

#include <fcntl.h>
#include <sys/types.h>

namespace media::detail {

// Keeps a sequentially written file's dirty pages at about two windows: each
// window's write-back starts as soon as it is written, and the writer waits
// for the window before it. The sync before the file is named then finds only
// those, instead of the whole file. Only a hint: where the kernel refuses it
// (tmpfs, pipes, some network file systems) nothing changes, and failed
// writes still show in that sync.
class WriteBehind {
public:
    explicit WriteBehind(int fd, off_t start = 0) : fd_(fd), from_(start), previous_(start) {}

    // The writer has written everything before end.
    void wrote(off_t end)
    {
        if (end - from_ < window)
            return;
        ::sync_file_range(fd_, from_, end - from_, SYNC_FILE_RANGE_WRITE);
        if (from_ > previous_)
            ::sync_file_range(fd_, previous_, from_ - previous_,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        previous_ = from_;
        from_ = end;
    }

private:
    static constexpr off_t window = 8 * 1024 * 1024;
    int fd_;
    off_t from_;
    off_t previous_;
};

} // namespace media::detail
