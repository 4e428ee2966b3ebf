#include "ScratchFolder.h"
#include "TmpfsMount.h"

#include "platform/files/StagedOutput.h"
#include "platform/media/MediaError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using files::StagedOutput;
using Reason = media::MediaError::Reason;

namespace {

// Each way the file can be made and named: unnamed where the file system
// allows it, else a hidden stand-in named by whatever the file system offers.
struct Mode {
    const char* name;
    StagedOutput::Lacking lacking;
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << mode.name; }

const Mode modes[] = {
    {"Unnamed", {}},
    {"HiddenRenamed", {.unnamedFiles = true}},
    {"HiddenLinked", {.unnamedFiles = true, .noReplaceRename = true}},
    {"HiddenClaimed", {.unnamedFiles = true, .noReplaceRename = true, .hardLinks = true}},
};

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<fs::path> regularFiles(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

void writeFile(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

void writeTo(const StagedOutput& staged, const std::string& content)
{
    ASSERT_EQ(::write(staged.descriptor(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
}

bool isHiddenStandIn(const std::string& name)
{
    return std::regex_match(name, std::regex(R"(\.tovo-[0-9a-f]{16}\.partial)"));
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class StagedOutputTest : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override { StagedOutput::pretendLackingForTesting(GetParam().lacking); }
    void TearDown() override { StagedOutput::pretendLackingForTesting({}); }

    bool unnamed() const { return !GetParam().lacking.unnamedFiles; }

    ScratchFolder scratch;
    const fs::path& folder = scratch.path();
};

} // namespace

TEST_P(StagedOutputTest, NothingIsVisibleUntilInstalledAndThenOnlyTheName)
{
    {
        StagedOutput staged = StagedOutput::create(folder);
        EXPECT_EQ(::fcntl(staged.descriptor(), F_GETFL) & O_ACCMODE, O_RDWR);
        writeTo(staged, "audio that the muxer rewrites");
        ASSERT_EQ(::pwrite(staged.descriptor(), "AUDIO", 5, 0), 5);

        const std::vector<std::string> before = names(folder);
        if (unnamed()) {
            EXPECT_EQ(before, std::vector<std::string>{});
        } else {
            ASSERT_EQ(before.size(), 1u);
            EXPECT_TRUE(isHiddenStandIn(before.front())) << before.front();
        }

        EXPECT_TRUE(staged.tryInstall(folder / "clip.m4a"));
        EXPECT_EQ(names(folder), std::vector<std::string>{"clip.m4a"});
    }
    EXPECT_EQ(readFile(folder / "clip.m4a"), "AUDIO that the muxer rewrites");
    struct stat status {};
    ASSERT_EQ(::stat((folder / "clip.m4a").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~currentUmask());
    EXPECT_EQ(status.st_nlink, 1u);
}

TEST_P(StagedOutputTest, NeverReplacesOrFollowsWhatHoldsTheName)
{
    enum class Holder { file, folder, symlinkToFile, danglingSymlink, symlinkToFolder };
    const struct {
        const char* name;
        Holder holder;
    } cases[] = {
        {"a file", Holder::file},
        {"a folder", Holder::folder},
        {"a symlink to a file", Holder::symlinkToFile},
        {"a dangling symlink", Holder::danglingSymlink},
        {"a symlink to a folder", Holder::symlinkToFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder caseScratch;
        const fs::path out = caseScratch.path() / "out";
        const fs::path target = caseScratch.path() / "target";
        fs::create_directory(out);
        const fs::path taken = out / "clip.m4a";
        switch (c.holder) {
        case Holder::file: writeFile(taken, "keep"); break;
        case Holder::folder: fs::create_directory(taken); break;
        case Holder::symlinkToFile:
            writeFile(target, "keep");
            fs::create_symlink(target, taken);
            break;
        case Holder::danglingSymlink: fs::create_symlink(target, taken); break;
        case Holder::symlinkToFolder:
            fs::create_directory(target);
            fs::create_symlink(target, taken);
            break;
        }

        StagedOutput staged = StagedOutput::create(out);
        writeTo(staged, "new audio");
        EXPECT_FALSE(staged.tryInstall(taken));
        EXPECT_TRUE(staged.tryInstall(out / "clip 2.m4a"));

        EXPECT_EQ(names(out), (std::vector<std::string>{"clip 2.m4a", "clip.m4a"}));
        EXPECT_EQ(readFile(out / "clip 2.m4a"), "new audio");
        switch (c.holder) {
        case Holder::file: EXPECT_EQ(readFile(taken), "keep"); break;
        case Holder::folder: EXPECT_TRUE(fs::is_empty(taken)); break;
        case Holder::symlinkToFile:
            EXPECT_EQ(fs::read_symlink(taken), target);
            EXPECT_EQ(readFile(target), "keep");
            break;
        case Holder::danglingSymlink:
            EXPECT_EQ(fs::read_symlink(taken), target);
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
            break;
        case Holder::symlinkToFolder: EXPECT_TRUE(fs::is_empty(target)); break;
        }
    }
}

// Replacing leaves the name to the old file or to the complete new one, never
// to anything partial, and leaves no hidden name behind; a symlink there is
// replaced itself, never followed, and a folder is never replaced.
TEST_P(StagedOutputTest, ReplacesWhatHoldsTheNameInOneStep)
{
    enum class Holder { nothing, file, symlinkToFile, danglingSymlink, folder };
    const struct {
        const char* name;
        Holder holder;
    } cases[] = {
        {"nothing", Holder::nothing},
        {"a file", Holder::file},
        {"a symlink to a file", Holder::symlinkToFile},
        {"a dangling symlink", Holder::danglingSymlink},
        {"a folder", Holder::folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder caseScratch;
        const fs::path out = caseScratch.path() / "out";
        const fs::path target = caseScratch.path() / "target";
        fs::create_directory(out);
        const fs::path name = out / "clip.m4a";
        switch (c.holder) {
        case Holder::nothing: break;
        case Holder::file: writeFile(name, "old audio"); break;
        case Holder::symlinkToFile:
            writeFile(target, "keep");
            fs::create_symlink(target, name);
            break;
        case Holder::danglingSymlink: fs::create_symlink(target, name); break;
        case Holder::folder: fs::create_directory(name); break;
        }
        {
            StagedOutput staged = StagedOutput::create(out);
            writeTo(staged, "new audio");
            if (c.holder == Holder::folder) {
                EXPECT_THROW(staged.replace(name), media::MediaError);
            } else {
                staged.replace(name);
            }
        }
        EXPECT_EQ(names(out), std::vector<std::string>{"clip.m4a"});
        if (c.holder == Holder::folder) {
            EXPECT_TRUE(fs::is_directory(name));
            EXPECT_TRUE(fs::is_empty(name));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
        EXPECT_EQ(readFile(name), "new audio");
        if (c.holder == Holder::symlinkToFile) {
            EXPECT_EQ(readFile(target), "keep");
        }
    }
}

TEST_P(StagedOutputTest, NamesThatLookLikeUrlsAreFileNames)
{
    for (const char* name : {"file:clip.m4a", "pipe:1.wav", "concat:a.m4a|b.m4a", "https:clip.aiff"}) {
        SCOPED_TRACE(name);
        StagedOutput staged = StagedOutput::create(folder);
        writeTo(staged, name);
        ASSERT_TRUE(staged.tryInstall(folder / name));
        EXPECT_EQ(readFile(folder / name), name);
    }
    EXPECT_EQ(names(folder).size(), 4u);

    // Relative, so that a name read as a URL would land somewhere else in the folder.
    struct WorkingFolder {
        fs::path previous = fs::current_path();
        ~WorkingFolder() { fs::current_path(previous); }
    } restore;
    fs::create_directory(folder / "here");
    fs::current_path(folder / "here");
    StagedOutput staged = StagedOutput::create("");
    writeTo(staged, "relative");
    ASSERT_TRUE(staged.tryInstall("file:clip.wav"));
    EXPECT_EQ(names(folder / "here"), std::vector<std::string>{"file:clip.wav"});
}

TEST_P(StagedOutputTest, OneNeverInstalledLeavesNothing)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> run;
    } cases[] = {
        {"destroyed empty", [](const fs::path& out) { StagedOutput::create(out); }},
        {"destroyed after writing",
         [](const fs::path& out) {
             StagedOutput staged = StagedOutput::create(out);
             writeTo(staged, std::string(1 << 20, 'x'));
         }},
        {"destroyed after finding the name taken",
         [](const fs::path& out) {
             writeFile(out / "clip.m4a", "keep");
             StagedOutput staged = StagedOutput::create(out);
             writeTo(staged, "new");
             EXPECT_FALSE(staged.tryInstall(out / "clip.m4a"));
         }},
        {"moved, then both destroyed",
         [](const fs::path& out) {
             StagedOutput first = StagedOutput::create(out);
             StagedOutput second(std::move(first));
             writeTo(second, "moved");
         }},
        {"replaced by another",
         [](const fs::path& out) {
             StagedOutput first = StagedOutput::create(out);
             writeTo(first, "first");
             first = StagedOutput::create(out);
             writeTo(first, "second");
             ASSERT_TRUE(first.tryInstall(out / "second.m4a"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder caseScratch;
        c.run(caseScratch.path());
        std::vector<std::string> left = names(caseScratch.path());
        std::erase(left, "clip.m4a");
        std::erase(left, "second.m4a");
        EXPECT_EQ(left, std::vector<std::string>{});
        if (fs::exists(caseScratch.path() / "second.m4a")) {
            EXPECT_EQ(readFile(caseScratch.path() / "second.m4a"), "second");
        }
    }
}

TEST_P(StagedOutputTest, TheFolderRenamedWhileWritingKeepsNothingBehind)
{
    const fs::path out = folder / "out";
    fs::create_directory(out);
    {
        StagedOutput staged = StagedOutput::create(out);
        writeTo(staged, "audio");
        fs::rename(out, folder / "renamed");
    }
    EXPECT_EQ(names(folder / "renamed"), std::vector<std::string>{});
}

// Where the file can't be made or named, the sentence a person reads, and nothing left anywhere.
TEST_P(StagedOutputTest, FailuresSayWhyInPlainWords)
{
    enum class Step { create, install };
    struct Paths {
        fs::path folder; // where the file is made
        fs::path name;   // what it is to be called
    };
    // Prepares the case in a scratch folder; nothing when it can't run here (it needs root).
    using Prepare = std::function<std::optional<Paths>(const fs::path& scratch, std::optional<TmpfsMount>& disk)>;
    struct Case {
        const char* name;
        Step failingStep;
        Reason reason;
        const char* sentence;
        Prepare prepare;
        std::function<void(const Paths&)> beforeNaming = {};
    };
    const auto inFolder = [](const char* folderName, const std::string& fileName) -> Prepare {
        return [=](const fs::path& scratch, auto&) {
            return Paths{scratch / folderName, scratch / folderName / fileName};
        };
    };
    const auto onTmpfs = [](const char* options, bool readOnly) -> Prepare {
        return [=](const fs::path& scratch, std::optional<TmpfsMount>& disk) -> std::optional<Paths> {
            disk.emplace(scratch / "disk", options);
            if (!disk->ok() || (readOnly && !disk->remountReadOnly()))
                return std::nullopt;
            return Paths{disk->path(), disk->path() / "clip.m4a"};
        };
    };
    const Case cases[] = {
        {"the folder is missing", Step::create, Reason::folderMissing, "The folder no longer exists.",
         inFolder("missing", "clip.m4a")},
        {"a file has the folder’s name", Step::create, Reason::folderMissing, "The folder no longer exists.",
         [](const fs::path& scratch, auto&) {
             writeFile(scratch / "out", "not a folder");
             return Paths{scratch / "out", scratch / "out" / "clip.m4a"};
         }},
        {"the folder is removed before naming", Step::install, Reason::folderMissing, "The folder no longer exists.",
         inFolder("out", "clip.m4a"), [](const Paths& paths) { fs::remove_all(paths.folder); }},
        {"the name is too long", Step::install, Reason::nameTooLong, "The file name is too long for this folder.",
         inFolder("out", std::string(300, 'n') + ".m4a")},
        {"a read-only disk", Step::create, Reason::readOnlyDisk, "The folder is on a read-only disk.",
         onTmpfs("size=1m", true)},
        {"a disk without room for one more file", Step::create, Reason::diskFull,
         "There isn’t enough space on the disk to save the audio file.", onTmpfs("size=1m,nr_inodes=1", false)},
        {"a name on another disk", Step::install, Reason::writeFailed, "The audio file couldn’t be saved.",
         [](const fs::path& scratch, std::optional<TmpfsMount>& disk) -> std::optional<Paths> {
             disk.emplace(scratch / "disk", "size=1m");
             if (!disk->ok())
                 return std::nullopt;
             return Paths{scratch / "out", disk->path() / "clip.m4a"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder caseScratch;
        std::optional<TmpfsMount> disk;
        const std::optional<Paths> paths = c.prepare(caseScratch.path(), disk);
        if (!paths) {
            std::cout << "Skipped “" << c.name << "”: mounting a tmpfs needs root.\n";
            continue;
        }
        if (c.failingStep == Step::install)
            fs::create_directories(paths->folder);
        const std::vector<fs::path> before = regularFiles(caseScratch.path());
        try {
            StagedOutput staged = StagedOutput::create(paths->folder);
            EXPECT_EQ(c.failingStep, Step::install) << "created";
            writeTo(staged, "audio");
            if (c.beforeNaming)
                c.beforeNaming(*paths);
            staged.tryInstall(paths->name);
            ADD_FAILURE() << "installed";
        } catch (const media::MediaError& error) {
            EXPECT_EQ(error.reason(), c.reason) << error.detail();
            EXPECT_STREQ(error.what(), c.sentence);
        }
        EXPECT_EQ(regularFiles(caseScratch.path()), before) << "left behind";
    }
}

// Run as root, the attempt is made by a child process that became an ordinary
// user, since root may write in any folder whatever its permissions.
TEST_P(StagedOutputTest, AFolderWithoutWritePermission)
{
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec);
    if (::geteuid() != 0)
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const auto attempt = [&] {
        try {
            StagedOutput::create(folder);
        } catch (const media::MediaError& error) {
            return error.reason() == Reason::writePermission
                   && std::string(error.what()) == "You don’t have permission to save in this folder.";
        }
        return false;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const gid_t nobody = 65534;
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
            ::_exit(dropped && attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(names(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Modes, StagedOutputTest, testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });
