/*
 * Runs the tool with --inspect and checks what it reports about files without extracting them: the
 * JSON document, the answers for things that aren't regular files, and the exit codes and streams
 * for usage errors, help and version. The tests share no state; those that need files make them in
 * a TempFolder of their own.
 */
#include "CliFiles.h"
#include "CliRun.h"

#include "../engine/TempFolder.h"
#include "MovieFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using fixture::Codec;

TEST(InspectCli, JsonDocumentInTheOrderGiven)
{
    TempFolder folder;
    fixture::writeMovie(folder / "clip.mov", {true, 1.0, {{Codec::aac, 2, 48000, "eng"}}});
    fixture::writeMovie(folder / "silent.mp4", {true, 0.5, {}});
    // The byte 0xFF never occurs in valid UTF-8, so JSON can't carry this name as it is.
    std::string badName = "bad\xff name.mp4";
    fixture::writeMovie(folder / badName, {true, 0.5, {{Codec::aac, 1, 44100}}});

    CliRun run = runCli({"--inspect", "--json", (folder / "clip.mov").string(), (folder / "silent.mp4").string(),
                         (folder / "notes.txt").string(), (folder / badName).string()});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    auto doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["files"].size(), 4u);
    const auto& clip = doc["files"][0];
    EXPECT_EQ(clip["path"], (folder / "clip.mov").string());
    EXPECT_EQ(clip["name"], "clip.mov");
    EXPECT_NEAR(clip["duration"].get<double>(), 1.0, 0.1);
    // The whole array is compared, so an additional key would fail too. The label shortens "eng"
    // to "en" and 48000 to 48.0 kHz.
    EXPECT_EQ(clip["tracks"], nlohmann::json::parse(R"([{"label":"Track 1 · en · 2 ch · 48.0 kHz","channels":2,
                                                         "codec":"aac","sample_rate":48000,"language":"eng"}])"));
    EXPECT_TRUE(clip["issue"].is_null());
    // Keys keep the documented order.
    EXPECT_EQ(run.out.find("{\"path\":"), run.out.find("\"files\":[") + 9);

    EXPECT_EQ(doc["files"][1]["issue"], "This video has no audio");
    EXPECT_NEAR(doc["files"][1]["duration"].get<double>(), 0.5, 0.1);
    // notes.txt was never created: the extension is judged before the file is looked for.
    EXPECT_EQ(doc["files"][2]["issue"], "Unsupported file. Choose MP4, MOV, or M4V.");
    EXPECT_TRUE(doc["files"][2]["duration"].is_null());
    // EF BF BD is U+FFFD, the replacement character, standing in for the invalid byte.
    EXPECT_EQ(doc["files"][3]["name"], "bad\xEF\xBF\xBD name.mp4");
    EXPECT_EQ(doc["files"][3]["path"], (folder / "bad\xEF\xBF\xBD name.mp4").string());
    // The readable path has lost the original byte, so path_bytes carries the exact path in
    // Base64. A path that is valid UTF-8, like the first, goes without it.
    EXPECT_EQ(fromBase64(doc["files"][3]["path_bytes"]), (folder / badName).string());
    EXPECT_FALSE(doc["files"][0].contains("path_bytes"));
    EXPECT_TRUE(doc["files"][3]["issue"].is_null());
}

TEST(InspectCli, FoldersAndFifosReturnAtOnce)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder.mov");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A tool
    // that simply opened it would hang until the 10 second timeout.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
    CliRun run = runCli({"--inspect", (folder / "folder.mov").string(), (folder / "pipe.mp4").string()},
                        std::chrono::seconds(10));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("folder.mov"), std::string::npos);
    EXPECT_NE(run.out.find("This is a folder, not a video file."), std::string::npos);
    EXPECT_NE(run.out.find("This isn’t a regular file"), std::string::npos);
}

TEST(InspectCli, UsageHelpAndVersion)
{
    // needle is text that must appear on standard error when onErr is set, otherwise on standard
    // output.
    struct Case { std::vector<std::string> args; int exitCode; const char* needle; bool onErr; };
    for (const auto& c : {Case{{"--inspect"}, 2, "FILE", true},
                          Case{{"--inspect", "--bogus", "a.mov"}, 2, "--bogus", true},
                          Case{{"--help"}, 0, "--inspect", false},
                          Case{{"--version"}, 0, "tovoextract-cli 1.1", false}}) {
        CliRun run = runCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        EXPECT_NE((c.onErr ? run.err : run.out).find(c.needle), std::string::npos) << run.out << run.err;
        // Usage errors exit with 2, apart from the 1 for a file with an issue, and must fit on one
        // line rather than print the whole help.
        if (c.exitCode == 2) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        }
    }
}
