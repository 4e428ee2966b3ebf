#include "ScratchFolder.h"

#include "platform/files/FileMove.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(FileExists, AnyTakenNameCounts)
{
    ScratchFolder scratch;
    const fs::path& folder = scratch.path();
    std::ofstream(folder / "file") << "x";
    fs::create_directory(folder / "folder");
    fs::create_symlink(folder / "nowhere", folder / "dangling");

    const struct {
        const char* name;
        bool exists;
    } cases[] = {
        {"file", true},
        {"folder", true},
        {"dangling", true},
        {"missing", false},
        {"missing/inside", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::fileExists(folder / c.name), c.exists) << c.name;
}

TEST(MoveNoReplace, VanishedSourceIsNotBlamedOnTheFolder)
{
    ScratchFolder scratch;
    files::MoveResult result = files::moveNoReplace(scratch.path() / "gone.m4a", scratch.path() / "clip.m4a");
    EXPECT_EQ(result.outcome, files::MoveOutcome::failed);
    EXPECT_EQ(result.reason, media::FailureReason::writeFailed);
    EXPECT_EQ(result.error, ENOENT);
    EXPECT_FALSE(files::fileExists(scratch.path() / "clip.m4a"));
}
