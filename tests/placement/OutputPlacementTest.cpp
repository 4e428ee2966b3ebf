#include "ScratchFolder.h"
#include "TmpfsMount.h"

#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/files/FileMove.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Reason = media::MediaError::Reason;

namespace {

void writeFile(const fs::path& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary);
    out << content;
    ASSERT_TRUE(out.flush()) << file;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> sorted(std::vector<std::string> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Content that no short or misplaced copy could reproduce by accident.
std::string patterned(std::size_t size)
{
    std::string content(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : content) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    return content;
}

class TmpdirOverride {
public:
    explicit TmpdirOverride(const char* value)
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        if (value)
            ::setenv("TMPDIR", value, 1);
        else
            ::unsetenv("TMPDIR");
    }
    ~TmpdirOverride()
    {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

// Expects installOutput to fail with message and leave the staged file as it was.
void expectSaveFailure(const fs::path& staged, const fs::path& destination, const std::string& message, Reason reason)
{
    const std::string before = readFile(staged);
    try {
        fs::path placed = installOutput(staged, destination);
        ADD_FAILURE() << "installed as " << placed;
    } catch (const media::MediaError& error) {
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.reason(), reason);
    }
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_EQ(readFile(staged), before);
}

dev_t deviceOf(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

} // namespace

TEST(StagedFile, FreshNameInTheTemporaryFolder)
{
    ScratchFolder scratch;
    const std::string uuid = "[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}";
    const struct {
        const char* tmpdir;
        const char* destination;
        const char* suffix;
    } cases[] = {
        {scratch.path().c_str(), "/music/song.m4a", "\\.m4a"},
        {scratch.path().c_str(), "my.clip.wav", "\\.wav"},
        {scratch.path().c_str(), "/music/clip", ""},
        {"", "clip.aiff", "\\.aiff"},
        {nullptr, "clip.m4a", "\\.m4a"},
    };
    for (const auto& c : cases) {
        TmpdirOverride tmpdir(c.tmpdir);
        fs::path staged = stagedFile(c.destination);
        const fs::path expectedFolder = c.tmpdir && *c.tmpdir ? fs::path(c.tmpdir) : fs::path("/tmp");
        EXPECT_EQ(staged.parent_path(), expectedFolder) << c.destination;
        EXPECT_TRUE(std::regex_match(staged.filename().string(), std::regex("tovo-" + uuid + c.suffix)))
            << staged;
        EXPECT_FALSE(files::fileExists(staged)) << staged;
        EXPECT_NE(stagedFile(c.destination), staged);
    }
}

TEST(InstallOutput, TakesTheFirstFreeName)
{
    enum class Kind { file, folder, danglingLink };
    struct Taken {
        const char* name;
        Kind kind;
    };
    const struct {
        std::vector<Taken> taken;
        const char* destination;
        const char* expected;
    } cases[] = {
        {{}, "clip.m4a", "clip.m4a"},
        {{{"clip.m4a", Kind::file}, {"clip 2.m4a", Kind::file}}, "clip.m4a", "clip 3.m4a"},
        {{{"clip.m4a", Kind::file}, {"clip 3.m4a", Kind::file}}, "clip.m4a", "clip 2.m4a"},
        {{{"my.clip.wav", Kind::file}}, "my.clip.wav", "my.clip 2.wav"},
        {{{"clip", Kind::file}}, "clip", "clip 2"},
        {{{"clip.aiff", Kind::folder}}, "clip.aiff", "clip 2.aiff"},
        {{{"clip.m4a", Kind::danglingLink}}, "clip.m4a", "clip 2.m4a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination + std::string(" -> ") + c.expected);
        ScratchFolder scratch;
        fs::path folder = scratch.path() / "out";
        fs::create_directory(folder);
        std::vector<std::string> expectedNames{c.expected};
        for (const Taken& t : c.taken) {
            expectedNames.push_back(t.name);
            switch (t.kind) {
            case Kind::file:
                writeFile(folder / t.name, std::string("existing ") + t.name);
                break;
            case Kind::folder:
                fs::create_directory(folder / t.name);
                break;
            case Kind::danglingLink:
                fs::create_symlink(scratch.path() / "nowhere", folder / t.name);
                break;
            }
        }
        fs::path staged = scratch.path() / "staged";
        writeFile(staged, "new audio");

        EXPECT_EQ(installOutput(staged, folder / c.destination), folder / c.expected);

        EXPECT_EQ(readFile(folder / c.expected), "new audio");
        EXPECT_FALSE(fs::exists(staged));
        EXPECT_EQ(names(folder), sorted(expectedNames));
        for (const Taken& t : c.taken) {
            if (t.kind == Kind::file) {
                EXPECT_EQ(readFile(folder / t.name), std::string("existing ") + t.name);
            }
            if (t.kind == Kind::danglingLink) {
                EXPECT_EQ(fs::read_symlink(folder / t.name), scratch.path() / "nowhere");
                EXPECT_FALSE(fs::exists(scratch.path() / "nowhere"));
            }
        }
    }
}

TEST(InstallOutput, GivesUpWhenEveryNameIsTaken)
{
    ScratchFolder scratch;
    fs::path folder = scratch.path() / "out";
    fs::create_directory(folder);
    for (int i = 1; i <= 10000; ++i) {
        fs::path name = folder / (i == 1 ? std::string("clip.m4a") : "clip " + std::to_string(i) + ".m4a");
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    fs::path staged = scratch.path() / "staged";
    writeFile(staged, "new audio");

    try {
        installOutput(staged, folder / "clip.m4a");
        ADD_FAILURE() << "installed";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), "Couldn’t find an unused filename in the selected folder.");
    }
    EXPECT_EQ(readFile(staged), "new audio");
    auto entries = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    EXPECT_EQ(entries, 10000);
    EXPECT_FALSE(fs::exists(folder / "clip 10001.m4a"));
}

TEST(InstallOutput, CancelledBeforeTheFirstAttemptMovesNothing)
{
    ScratchFolder scratch;
    fs::path staged = scratch.path() / "staged";
    writeFile(staged, "new audio");
    std::stop_source stop;
    stop.request_stop();

    EXPECT_THROW(installOutput(staged, scratch.path() / "clip.m4a", stop.get_token()), CancellationError);
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{"staged"});
}

TEST(InstallOutput, MovesAcrossFileSystemsWithoutLeftovers)
{
    ScratchFolder destinationScratch;
    ScratchFolder mountScratch;
    TmpfsMount staging(mountScratch.path() / "staging", "size=8m");
    std::optional<ScratchFolder> shmScratch;
    fs::path stagingFolder = staging.path();
    if (!staging.ok() && fs::is_directory("/dev/shm")) {
        shmScratch.emplace("/dev/shm");
        stagingFolder = shmScratch->path();
    }
    if (deviceOf(stagingFolder) == deviceOf(destinationScratch.path()))
        GTEST_SKIP() << "No second file system for the staged file (mounting a tmpfs failed: " << staging.error()
                     << ", and /dev/shm is not separate).";

    const struct {
        std::vector<std::string> taken;
        const char* expected;
    } cases[] = {
        {{}, "clip.m4a"},
        {{"clip.m4a"}, "clip 2.m4a"},
    };
    const std::string audio = patterned(3 * 1024 * 1024 + 17);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::path folder = destinationScratch.path() / c.expected;
        fs::create_directory(folder);
        for (const std::string& name : c.taken)
            writeFile(folder / name, "existing");
        fs::path staged = stagingFolder / "staged.m4a";
        writeFile(staged, audio);

        EXPECT_EQ(installOutput(staged, folder / "clip.m4a"), folder / c.expected);

        EXPECT_TRUE(readFile(folder / c.expected) == audio);
        EXPECT_FALSE(fs::exists(staged));
        std::vector<std::string> expectedNames = c.taken;
        expectedNames.push_back(c.expected);
        EXPECT_EQ(names(folder), sorted(expectedNames));
        for (const std::string& name : c.taken)
            EXPECT_EQ(readFile(folder / name), "existing");
    }
}

TEST(InstallOutput, MissingFolderKeepsTheStagedFile)
{
    const struct {
        const char* situation;
        bool fileInItsPlace;
    } cases[] = {
        {"folder removed", false},
        {"a file took the folder’s name", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ScratchFolder scratch;
        fs::path folder = scratch.path() / "out";
        fs::create_directory(folder);
        fs::remove(folder);
        if (c.fileInItsPlace)
            writeFile(folder, "not a folder");
        fs::path staged = scratch.path() / "staged";
        writeFile(staged, "new audio");

        expectSaveFailure(staged, folder / "clip.m4a", "The folder no longer exists.", Reason::folderMissing);
    }
}

TEST(InstallOutput, ReadOnlyDisk)
{
    const struct {
        const char* situation;
        bool stagedOnTheSameDisk;
    } cases[] = {
        {"staged on another disk", false},
        {"staged on the read-only disk", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ScratchFolder scratch;
        TmpfsMount disk(scratch.path() / "disk", "size=1m");
        if (!disk.ok())
            GTEST_SKIP() << "Mounting a tmpfs failed (" << disk.error() << "); this needs root.";
        fs::path folder = disk.path() / "out";
        fs::create_directory(folder);
        fs::path staged = (c.stagedOnTheSameDisk ? disk.path() : scratch.path()) / "staged";
        writeFile(staged, "new audio");
        ASSERT_TRUE(disk.remountReadOnly()) << std::strerror(errno);

        expectSaveFailure(staged, folder / "clip.m4a", "The folder is on a read-only disk.", Reason::readOnlyDisk);
        EXPECT_TRUE(names(folder).empty());
    }
}

TEST(InstallOutput, FullDiskLeavesNothingBehind)
{
    ScratchFolder scratch;
    TmpfsMount disk(scratch.path() / "disk", "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << "Mounting a tmpfs failed (" << disk.error() << "); this needs root.";
    fs::path staged = scratch.path() / "staged";
    writeFile(staged, patterned(1024 * 1024));

    expectSaveFailure(staged, disk.path() / "clip.m4a",
                      "There isn’t enough space on the disk to save the audio file.", Reason::diskFull);
    EXPECT_TRUE(names(disk.path()).empty());
}

TEST(InstallOutput, FolderWithoutWritePermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "Running as root, which may write in any folder whatever its permissions.";
    ScratchFolder scratch;
    fs::path folder = scratch.path() / "out";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::path staged = scratch.path() / "staged";
    writeFile(staged, "new audio");

    expectSaveFailure(staged, folder / "clip.m4a", "You don’t have permission to save in this folder.",
                      Reason::writePermission);
    EXPECT_TRUE(names(folder).empty());
}
