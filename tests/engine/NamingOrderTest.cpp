#include "NamingOrder.h"
#include "TempFolder.h"
#include "ToolError.h"
#include "platform/media/SourceRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

TEST(NamingOrder, WaitsOnlyForEarlierInputsBoundForTheSameName)
{
    const std::vector<fs::path> inputs{"/v/a/clip.mov", "/v/b/clip.mp4", "/v/c/other.mov", "/v/a/./clip.m4v",
                                       "/v/a/Clip.mov", "/v/d/clip 2.mov", "/v/e/clip2.mov", "/v/f/clip 2 3.mov"};
    const struct {
        const char* name;
        std::optional<fs::path> folder;
        std::size_t position;
        std::set<std::size_t> gone; // earlier inputs already named, failed or skipped
        std::set<std::size_t> waitsFor;
    } cases[] = {
        {"the first never waits", "/out", 0, {}, {}},
        {"same name in one output folder", "/out", 1, {}, {0}},
        {"another name", "/out", 2, {}, {}},
        {"every earlier one with that name", "/out", 3, {}, {0, 1}},
        {"only those not yet gone", "/out", 3, {0}, {1}},
        {"none left", "/out", 3, {0, 1}, {}},
        {"names differ in case", "/out", 4, {}, {}},
        {"beside each video the folders differ", std::nullopt, 1, {}, {}},
        {"beside each video, spelled differently", std::nullopt, 3, {}, {0}},
        {"a name an earlier one's number gives", "/out", 5, {}, {0, 1, 3}},
        {"a number that is part of the name", "/out", 6, {}, {}},
        {"a name numbered twice", "/out", 7, {0, 1, 3}, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NamingOrder order(inputs, AudioKind::m4a, c.folder);
        std::vector<NamingOrder::Turn> turns;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            turns.push_back(order.turn(i));
        for (std::size_t i : c.gone)
            turns[i] = {};
        // The nearest earlier input it waits for; one gone is forgotten.
        const std::optional<std::size_t> nearest =
            c.waitsFor.empty() ? std::nullopt : std::optional(*c.waitsFor.rbegin());
        EXPECT_EQ(order.namedAfter(c.position), nearest);

        NamingOrder::Turn mine = std::move(turns[c.position]);
        auto waiter = std::async(std::launch::async, [&] { mine.await({}); });
        if (!c.waitsFor.empty()) {
            EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "didn't wait";
            for (std::size_t i : c.waitsFor)
                turns[i] = {};
        }
        EXPECT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still waits";
        waiter.get();
    }
}

TEST(NamingOrder, AStopRequestEndsTheWait)
{
    NamingOrder order({"/v/a/clip.mov", "/v/b/clip.mov"}, AudioKind::wav, fs::path("/out"));
    NamingOrder::Turn first = order.turn(0);
    NamingOrder::Turn second = order.turn(1);
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { second.await(stop.get_token()); });
    stop.request_stop();
    EXPECT_THROW(waiting.get(), CancellationError);
}

TEST(NamingOrder, AMovedTurnGivesUpItsPlaceOnce)
{
    NamingOrder order({"/v/a/clip.mov", "/v/b/clip.mov", "/v/c/clip.mov"}, AudioKind::wav, fs::path("/out"));
    std::optional<NamingOrder::Turn> first(order.turn(0));
    NamingOrder::Turn moved = std::move(*first);
    first.reset();
    NamingOrder::Turn second = order.turn(1);
    NamingOrder::Turn third = order.turn(2);
    auto waiting = std::async(std::launch::async, [&] { third.await({}); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    moved = {};
    second = {};
    waiting.get();
    EXPECT_THROW(order.turn(3), std::out_of_range);
    // A place given up is forgotten: it can't be taken again, and an input
    // added later waits for no input gone before it.
    EXPECT_THROW(order.turn(0), std::out_of_range);
    third = {};
    const std::size_t fourth = order.add("/v/d/clip.mov");
    EXPECT_EQ(fourth, 3u);
    EXPECT_EQ(order.namedAfter(fourth), std::nullopt);
}

// Each destination's names are read once for the whole order, so a re-run
// over many videos bound for one name looks each one up at the same cost,
// and --relative-to's mirrored folders make destinations of their own.
TEST(NamingOrder, LooksUpEachVideosEarlierOutputByItsRecord)
{
    TempFolder root;
    const fs::path out = root / "out";
    fs::create_directories(out / "a");
    const auto recorded = [](const fs::path& file, const std::string& record) {
        std::string wav("RIFF\0\0\0\0WAVEtovo", 16);
        for (int i = 0; i < 4; ++i)
            wav += static_cast<char>(record.size() >> (8 * i));
        std::ofstream(file, std::ios::binary) << wav << record << (record.size() & 1 ? std::string(1, '\0') : "");
    };
    recorded(out / "clip.wav", media::SourceRecord{1, 0xa, 1}.text());
    recorded(out / "clip 2.wav", media::SourceRecord{2, 0xb, 1}.text());
    std::ofstream(out / "clip 3.wav") << "another tool's";
    recorded(out / "clip 4.wav", media::SourceRecord{3, 0xc, 1}.text());
    recorded(out / "a" / "clip.wav", media::SourceRecord{2, 0xb, 1}.text());

    NamingOrder flat({root / "v1/clip.mov", root / "v2/clip.mov", root / "v3/clip.mov"}, AudioKind::wav, out);
    EXPECT_EQ(flat.earlierOutput(0, media::SourceRecord{2, 0xb, 1}.text()), out / "clip 2.wav");
    EXPECT_EQ(flat.earlierOutput(2, media::SourceRecord{3, 0xc, 1}.text()), out / "clip 4.wav");
    EXPECT_EQ(flat.earlierOutput(1, media::SourceRecord{1, 0xa, 2}.text()), std::nullopt);
    EXPECT_EQ(flat.earlierOutput(1, ""), std::nullopt);
    EXPECT_THROW(flat.earlierOutput(3, "x"), std::out_of_range);

    NamingOrder mirrored({root / "arch/a/clip.mov"}, AudioKind::wav, out, root / "arch");
    EXPECT_EQ(mirrored.earlierOutput(0, media::SourceRecord{2, 0xb, 1}.text()), out / "a" / "clip.wav");
    EXPECT_EQ(mirrored.earlierOutput(0, media::SourceRecord{1, 0xa, 1}.text()), std::nullopt);
}
