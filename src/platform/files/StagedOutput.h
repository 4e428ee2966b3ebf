#pragma once

#include <filesystem>

namespace files {

// An audio file being written straight into its destination folder, with no
// name until it is complete. A crash, a kill or a full disk then leaves
// nothing anywhere, and naming it never copies a byte. Where the folder's file
// system can't hold a file without a name, a hidden file in that folder stands
// in for it and is removed unless installed.
class StagedOutput {
public:
    // Opens the file in folder. Throws media::MediaError.
    static StagedOutput create(const std::filesystem::path& folder);

    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&& other) noexcept;
    // One never installed leaves nothing anywhere.
    ~StagedOutput();

    // Open for reading and writing (the MPEG-4 muxer seeks back and rewrites).
    // Owned here: writers borrow it and never close it.
    int descriptor() const { return fd_; }

    // Puts what was written so far on the disk, then gives the file this name
    // without ever replacing or following anything already there (a dangling
    // symlink counts). True when named; false when the name is taken. Throws
    // media::MediaError on any other failure, and the file stays unnamed.
    bool tryInstall(const std::filesystem::path& name);

    // Puts what was written on the disk as tryInstall does, then gives the file
    // this name in one step, replacing whatever file or symlink holds it (never
    // what a symlink points to): the name only ever stands for the old file or
    // for the complete new one. An unnamed file is first linked under a hidden
    // name beside it, since only a rename replaces atomically. Throws
    // media::MediaError, and the file stays unnamed.
    void replace(const std::filesystem::path& name);

    // Test seam: outputs behave as though their file systems lacked what is
    // named, so that every way of naming can be tested on any file system.
    struct Lacking {
        bool unnamedFiles = false;
        bool noReplaceRename = false;
        bool hardLinks = false;
    };
    static void pretendLackingForTesting(Lacking lacking);

private:
    StagedOutput(int fd, int folderFd, std::filesystem::path hiddenName);
    void discard() noexcept;
    void syncBeforeNaming(const std::filesystem::path& folder);

    int fd_ = -1;
    // Only for a hidden stand-in: its folder, held open so that the file can be
    // named and removed even if the folder is renamed meanwhile, and its name.
    int folderFd_ = -1;
    std::filesystem::path hiddenName_;
    bool synced_ = false;
    bool installed_ = false;
};

// Whether anything at all holds name, a dangling symlink included, as
// installing a staged file counts it.
bool nameTaken(const std::filesystem::path& name);

} // namespace files
