#include "ScratchFolder.h"

#include "OutputPlacement.h"
#include "ToolError.h"
#include "platform/media/MediaError.h"
#include "platform/media/SourceRecord.h"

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
// A WAV header with a "tovo" chunk holding record: all a reader needs to
// tell whose audio a file is.
std::string recordedWav(const std::string& record, const std::string& tail)
{
    std::string chunk = "tovo" + std::string(4, '\0') + record;
    const auto size = static_cast<std::uint32_t>(record.size());
    for (int i = 0; i < 4; ++i)
        chunk[4 + i] = static_cast<char>(size >> (8 * i));
    if (record.size() & 1)
        chunk += '\0';
    return std::string("RIFF\0\0\0\0WAVE", 12) + chunk + tail;
}

const std::string ownRecord = media::SourceRecord{1234, 0xabcdef, 1}.text();
const std::string otherRecord = media::SourceRecord{1234, 0xabcdef, 2}.text();

// What holds a name before the video's audio is installed.
enum class Holder { none, own, other, unrecorded, folder, dangling };

void put(const fs::path& name, Holder holder)
{
    switch (holder) {
    case Holder::none: break;
    case Holder::own: writeFile(name, recordedWav(ownRecord, "own audio")); break;
    case Holder::other: writeFile(name, recordedWav(otherRecord, "other audio")); break;
    case Holder::unrecorded: writeFile(name, "made by another tool"); break;
    case Holder::folder: fs::create_directory(name); break;
    case Holder::dangling: fs::create_symlink("nowhere.wav", name); break;
    }
}

// Skipping and replacing go by the record a file holds, never by its name
// alone: another video's file, a file without a record, a folder and a
// dangling symlink are passed over and stay as they were.
TEST(InstallOutput, ANamingPolicyDecidesByTheRecordOfWhatHoldsEachName)
{
    using P = NamingPolicy;
    using H = Holder;
    const struct {
        P policy;
        H first, second; // what holds clip.wav and clip 2.wav
        const char* installedAs; // nullptr: skipped
        const char* skippedFor;  // the file reported as the video's own
    } cases[] = {
        {P::nextFreeName, H::own, H::none, "clip 2.wav", nullptr},
        {P::skipExisting, H::none, H::none, "clip.wav", nullptr},
        {P::skipExisting, H::own, H::none, nullptr, "clip.wav"},
        {P::skipExisting, H::other, H::own, nullptr, "clip 2.wav"},
        {P::skipExisting, H::other, H::none, "clip 2.wav", nullptr},
        {P::skipExisting, H::unrecorded, H::none, "clip 2.wav", nullptr},
        {P::skipExisting, H::folder, H::none, "clip 2.wav", nullptr},
        {P::skipExisting, H::dangling, H::none, "clip 2.wav", nullptr},
        {P::overwrite, H::own, H::none, "clip.wav", nullptr},
        {P::overwrite, H::other, H::none, "clip 2.wav", nullptr},
        {P::overwrite, H::other, H::own, "clip 2.wav", nullptr},
        {P::overwrite, H::unrecorded, H::none, "clip 2.wav", nullptr},
        {P::overwrite, H::folder, H::none, "clip 2.wav", nullptr},
        {P::overwrite, H::dangling, H::none, "clip 2.wav", nullptr},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        ScratchFolder scratch;
        const fs::path folder = scratch.path();
        put(folder / "clip.wav", c.first);
        put(folder / "clip 2.wav", c.second);
        const auto before = [&](const char* name) {
            return fs::is_regular_file(folder / name) ? readFile(folder / name) : std::string();
        };
        const std::string first = before("clip.wav"), second = before("clip 2.wav");
        {
            files::StagedOutput staged = stagedWith(folder / "clip.wav", "new audio");
            if (c.installedAs) {
                EXPECT_EQ(installOutput(staged, folder / "clip.wav", {}, c.policy, ownRecord), folder / c.installedAs);
            } else {
                try {
                    installOutput(staged, folder / "clip.wav", {}, c.policy, ownRecord);
                    ADD_FAILURE() << "installed";
                } catch (const ExistingOutput& existing) {
                    EXPECT_EQ(existing.file, folder / c.skippedFor);
                    EXPECT_EQ(existing.reason(), media::FailureReason::outputExists);
                    EXPECT_EQ(existing.message(), "Skipped: its audio file already exists.");
                }
                // The check before converting finds the same file.
                EXPECT_EQ(existingOutput(folder / "clip.wav", ownRecord), folder / c.skippedFor);
            }
        }
        for (auto [name, old] : {std::pair{"clip.wav", first}, std::pair{"clip 2.wav", second}}) {
            if (c.installedAs && std::string(c.installedAs) == name) {
                EXPECT_EQ(readFile(folder / name), "new audio") << name;
            } else if (!old.empty()) {
                EXPECT_EQ(readFile(folder / name), old) << name;
            }
        }
        EXPECT_EQ(fs::is_directory(folder / "clip.wav"), c.first == H::folder);
        EXPECT_EQ(fs::is_symlink(folder / "clip.wav"), c.first == H::dangling);
    }
}

// The look-up before converting stops at the first free name, as installing does.
TEST(InstallOutput, TheLookUpForAnEarlierFileEndsAtTheFirstFreeName)
{
    ScratchFolder scratch;
    const fs::path folder = scratch.path();
    put(folder / "clip.wav", Holder::other);
    put(folder / "clip 3.wav", Holder::own);
    EXPECT_EQ(existingOutput(folder / "clip.wav", ownRecord), std::nullopt);
    put(folder / "clip 2.wav", Holder::unrecorded);
    EXPECT_EQ(existingOutput(folder / "clip.wav", ownRecord), folder / "clip 3.wav");
    EXPECT_EQ(existingOutput(folder / "clip.wav", ""), std::nullopt);
}
