#pragma once

#include <optional>
#include <stop_token>
#include <string>

// A list of files, read a name at a time as its writer gives them, so that
// the first video can start while a pipe still fills and a list of millions
// costs no more memory than one of ten: "-" for standard input, else the
// list's path. One name a line (a CR before the line end is the line end's,
// as Windows writes it) or, with nulSeparated, NUL-separated as find -print0
// writes them, so that a name may hold any byte but NUL. Names are kept byte
// for byte; empty entries are left out.
class FileList {
public:
    // Throws std::system_error when the list can't be opened.
    FileList(const std::string& list, bool nulSeparated);
    ~FileList();
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // The next name, or nothing at the list's end, once a stop is requested
    // (a pipe whose writer waits gives way to it), or when a list of lines
    // turns out to hold a NUL byte (holdsNul). Throws std::system_error when
    // the list can't be read.
    std::optional<std::string> next(std::stop_token stop);

    // Whether a list of lines held a NUL byte: it is NUL-separated, and no
    // name from the block of the list that held it was given.
    bool holdsNul() const { return holdsNul_; }

private:
    bool fill(const std::stop_token& stop);

    int fd_;
    bool owned_;
    bool nulSeparated_;
    bool ended_ = false;
    bool holdsNul_ = false;
    // Bytes read and not yet given, from unread_ on.
    std::string buffer_;
    std::size_t unread_ = 0;
};
