#include "ScratchFolder.h"

#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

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

files::StagedOutput stagedWith(const fs::path& destination, const std::string& content)
{
    files::StagedOutput staged = stagedFile(destination);
    EXPECT_EQ(::write(staged.descriptor(), content.data(), content.size()), static_cast<ssize_t>(content.size()));
    return staged;
}

class TmpdirOverride {
public:
    explicit TmpdirOverride(const fs::path& value)
    {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        ::setenv("TMPDIR", value.c_str(), 1);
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

} // namespace

TEST(StagedFile, IsMadeInTheDestinationsFolderAndNowhereElse)
{
    ScratchFolder scratch;
    ScratchFolder temporary;
    TmpdirOverride tmpdir(temporary.path());
    const fs::path folder = scratch.path() / "out";
    fs::create_directory(folder);

    files::StagedOutput staged = stagedWith(folder / "clip.wav", std::string(1 << 20, 'a'));

    struct stat file {}, parent {};
    ASSERT_EQ(::fstat(staged.descriptor(), &file), 0);
    ASSERT_EQ(::stat(folder.c_str(), &parent), 0);
    EXPECT_EQ(file.st_dev, parent.st_dev);
    EXPECT_EQ(names(temporary.path()), std::vector<std::string>{});
    EXPECT_EQ(names(folder), std::vector<std::string>{});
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
            case Kind::file: writeFile(folder / t.name, std::string("existing ") + t.name); break;
            case Kind::folder: fs::create_directory(folder / t.name); break;
            case Kind::danglingLink: fs::create_symlink(scratch.path() / "nowhere", folder / t.name); break;
            }
        }
        files::StagedOutput staged = stagedWith(folder / c.destination, "new audio");

        EXPECT_EQ(installOutput(staged, folder / c.destination), folder / c.expected);

        EXPECT_EQ(readFile(folder / c.expected), "new audio");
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
    {
        files::StagedOutput staged = stagedWith(folder / "clip.m4a", "new audio");
        try {
            installOutput(staged, folder / "clip.m4a");
            ADD_FAILURE() << "installed";
        } catch (const ToolError& error) {
            EXPECT_EQ(error.message(), "Couldn’t find an unused filename in the selected folder.");
            EXPECT_EQ(error.reason(), media::FailureReason::nameTaken);
        }
    }
    std::uintmax_t entries = 0, bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++entries;
        bytes += entry.file_size();
    }
    EXPECT_EQ(entries, 10000u);
    EXPECT_EQ(bytes, 0u);
}

TEST(InstallOutput, CancelledBeforeTheFirstAttemptNamesNothing)
{
    ScratchFolder scratch;
    std::stop_source stop;
    stop.request_stop();
    {
        files::StagedOutput staged = stagedWith(scratch.path() / "clip.m4a", "new audio");
        EXPECT_THROW(installOutput(staged, scratch.path() / "clip.m4a", stop.get_token()), CancellationError);
    }
    EXPECT_EQ(names(scratch.path()), std::vector<std::string>{});
}

TEST(InstallOutput, AFailureToNameIsThePlacementsOwnSentence)
{
    ScratchFolder scratch;
    const fs::path folder = scratch.path() / "out";
    fs::create_directory(folder);
    files::StagedOutput staged = stagedWith(folder / "clip.m4a", "new audio");
    fs::remove_all(folder);
    try {
        installOutput(staged, folder / "clip.m4a");
        ADD_FAILURE() << "installed";
    } catch (const media::MediaError& error) {
        EXPECT_STREQ(error.what(), "The folder no longer exists.");
        EXPECT_EQ(error.reason(), media::FailureReason::folderMissing);
    }
}

// What each policy does where the name is taken, and where it is free.
TEST(InstallOutput, ANamingPolicySaysWhatBecomesOfATakenName)
{
    const struct {
        NamingPolicy policy;
        bool taken;
        std::optional<const char*> installedAs; // nothing: refused as skipped
        std::vector<std::string> folder;
        const char* oldContent;
    } cases[] = {
        {NamingPolicy::nextFreeName, true, "clip 2.m4a", {"clip 2.m4a", "clip.m4a"}, "old audio"},
        {NamingPolicy::skipExisting, true, std::nullopt, {"clip.m4a"}, "old audio"},
        {NamingPolicy::overwrite, true, "clip.m4a", {"clip.m4a"}, "new audio"},
        {NamingPolicy::skipExisting, false, "clip.m4a", {"clip.m4a"}, "new audio"},
        {NamingPolicy::overwrite, false, "clip.m4a", {"clip.m4a"}, "new audio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy) * 2 + c.taken);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        if (c.taken)
            writeFile(folder / "clip.m4a", "old audio");
        {
            files::StagedOutput staged = stagedWith(folder / "clip.m4a", "new audio");
            if (c.installedAs) {
                EXPECT_EQ(installOutput(staged, folder / "clip.m4a", {}, c.policy), folder / *c.installedAs);
            } else {
                try {
                    installOutput(staged, folder / "clip.m4a", {}, c.policy);
                    ADD_FAILURE() << "installed";
                } catch (const ToolError& error) {
                    EXPECT_EQ(error.reason(), media::FailureReason::outputExists);
                    EXPECT_EQ(error.message(), "Skipped: its audio file already exists.");
                }
            }
        }
        EXPECT_EQ(names(folder), c.folder);
        EXPECT_EQ(readFile(folder / "clip.m4a"), c.oldContent);
    }
}
