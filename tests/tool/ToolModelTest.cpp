#include "platform/files/FileAccess.h"
#include "QtTestMain.h"
#include "ScratchFolder.h"
#include "ScriptedDesktop.h"
#include "ToolModel.h"
#include "Workbench.h"

#include "MovieFixture.h"

#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using Paths = std::vector<std::filesystem::path>;
using Step = std::function<void(ToolModel&)>;

namespace {

// Real extraction of short clips is quick, but not under the sanitizers.
constexpr int taskTimeout = 60000;

// Linux grants no access through a panel: the panel says the source folder
// can't be written and opens beside it, so its own choice is never that folder.
const char* const grantMessage =
    "The folder “videos” can’t be written to. Choose another folder for the extracted files.";

void writeMovie(const std::filesystem::path& path, int tracks = 1)
{
    fixture::MovieSpec spec{.video = true, .seconds = 0.3};
    for (int i = 0; i < tracks; ++i)
        spec.audio.push_back(fixture::AudioTrackSpec{.codec = fixture::Codec::aac, .channels = 2, .sampleRate = 48000});
    fixture::writeMovie(path, spec);
}

std::vector<Uuid> ids(const std::vector<AudioJob>& jobs)
{
    std::vector<Uuid> out;
    for (const auto& job : jobs)
        out.push_back(job.id());
    return out;
}

Paths urls(const std::vector<AudioJob>& jobs)
{
    Paths out;
    for (const auto& job : jobs)
        out.push_back(job.url());
    return out;
}

// Holds the reading of one file until the test lets it go on, so that what
// the test does meanwhile certainly happens while the task is under way.
class HeldAccess : public files::FileAccessProvider {
public:
    explicit HeldAccess(std::filesystem::path held) : held_(std::move(held)) { files::setFileAccessProvider(this); }
    ~HeldAccess() override { files::setFileAccessProvider(nullptr); }

    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool startAccessing(const std::filesystem::path& path) override
    {
        std::unique_lock lock(mutex_);
        if (path == held_)
            changed_.wait(lock, [&] { return released_; });
        return false;
    }
    void stopAccessing(const std::filesystem::path&) override {}

private:
    std::filesystem::path held_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

// One screen as the application wires it: the model, its workbench and a
// desktop that answers as the test scripts it.
struct Screen {
    ScriptedDesktop desktop;
    Workbench bench{desktop};
    ToolModel model{bench, desktop};
};

} // namespace

class ToolModelTest : public QObject {
    Q_OBJECT

private slots:
    void importQueuesEveryFileInOrder();
    void importReportsEachFile();
    void cancelledImportAddsNothing();
    void settings_data();
    void settings();
    void chooseTrack_data();
    void chooseTrack();
    void chooseFolder_data();
    void chooseFolder();
    void startExtractsBesideWritableVideos();
    void unwritableSourceAsksForAFolder_data();
    void unwritableSourceAsksForAFolder();
    void aFolderThatCantBeWrittenIsAskedForAgain_data();
    void aFolderThatCantBeWrittenIsAskedForAgain();
    void onlyTheFirstUsableJobIsChecked();
    void jobsWithIssuesStillRun();
    void startWhileBusyKeepsResults();
    void removeAndClear();

private:
    // Runs one extraction of the model's queue to its end.
    static void extract(Screen& screen)
    {
        screen.model.start();
        QVERIFY(screen.bench.busy());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    }
    static void import(Screen& screen, Paths files)
    {
        screen.model.importFiles(std::move(files));
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    }
};

void ToolModelTest::importQueuesEveryFileInOrder()
{
    ScratchFolder temp;
    writeMovie(temp / "a.mov");
    writeMovie(temp / "b.mp4");
    Screen screen;

    // Opened before the screen showed: waiting in the workbench until it does.
    screen.bench.open({temp / "b.mp4", temp / "a.mov"});
    screen.model.appeared();
    QTRY_VERIFY_WITH_TIMEOUT(screen.model.jobs().size() == 2, taskTimeout);
    QTRY_VERIFY(!screen.bench.busy());
    screen.bench.open({temp / "a.mov"});
    QTRY_VERIFY_WITH_TIMEOUT(screen.model.jobs().size() == 3, taskTimeout);

    QCOMPARE(urls(screen.model.jobs()), (Paths{temp / "b.mp4", temp / "a.mov", temp / "a.mov"}));
    const auto& jobs = screen.model.jobs();
    QVERIFY(jobs[1].id() != jobs[2].id());
    QVERIFY(std::ranges::none_of(jobs, [](const AudioJob& job) { return job.issue.has_value(); }));
    QVERIFY(screen.model.results().empty());
    QVERIFY(!screen.model.folder());
}

void ToolModelTest::importReportsEachFile()
{
    ScratchFolder temp;
    for (auto name : {"a.mov", "b.mp4", "c.m4v"})
        writeMovie(temp / name);
    Screen screen;
    std::vector<std::pair<std::optional<double>, std::string>> updates;
    connect(&screen.bench, &Workbench::messageChanged, this,
            [&] { updates.emplace_back(screen.bench.progress(), screen.bench.message()); });

    import(screen, {temp / "a.mov", temp / "b.mp4", temp / "c.m4v"});

    // Reports the main thread hasn't taken yet are merged into the latest, so
    // some may be left out; those shown are these, in order, and the last one is.
    const decltype(updates) expected{
        {std::nullopt, ""}, {0.0, "a.mov"}, {1 / 3.0, "b.mp4"}, {2 / 3.0, "c.m4v"}};
    QVERIFY(!updates.empty());
    QCOMPARE(updates.front(), expected.front());
    QCOMPARE(updates.back(), expected.back());
    auto next = expected.begin();
    for (const auto& update : updates) {
        next = std::find(next, expected.end(), update);
        QVERIFY(next != expected.end());
        ++next;
    }
    QCOMPARE(screen.model.jobs().size(), std::size_t(3));
}

void ToolModelTest::cancelledImportAddsNothing()
{
    ScratchFolder temp;
    for (auto name : {"a.mov", "b.mov", "c.mov"})
        writeMovie(temp / name);
    HeldAccess held(temp / "a.mov");
    Screen screen;
    auto release = qScopeGuard([&] { held.release(); });
    std::vector<std::string> reported;
    connect(&screen.bench, &Workbench::messageChanged, this, [&] {
        if (screen.bench.message().empty())
            return;
        reported.push_back(screen.bench.message());
        (*screen.bench.cancel())();
        held.release();
    });

    screen.model.importFiles({temp / "a.mov", temp / "b.mov", temp / "c.mov"});
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);

    QCOMPARE(reported, std::vector<std::string>{"a.mov"});

    QVERIFY(screen.model.jobs().empty());
    QVERIFY(!screen.bench.sheet());
}

void ToolModelTest::settings_data()
{
    QTest::addColumn<std::vector<Step>>("steps");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("quality");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("bits");

    auto kind = [](AudioKind value) { return Step([value](ToolModel& m) { m.setKind(value); }); };
    auto quality = [](AudioQuality value) { return Step([value](ToolModel& m) { m.setQuality(value); }); };
    auto rate = [](std::int64_t value) { return Step([value](ToolModel& m) { m.setRate(value); }); };
    auto bits = [](std::int64_t value) { return Step([value](ToolModel& m) { m.setBits(value); }); };
    using K = AudioKind;
    using Q = AudioQuality;

    QTest::newRow("initial") << std::vector<Step>{} << int(K::m4a) << int(Q::standard) << 44100LL << 16LL;
    QTest::newRow("kind keeps rate and depth")
        << std::vector{kind(K::wav)} << int(K::wav) << int(Q::standard) << 44100LL << 16LL;
    QTest::newRow("the current quality adjusts nothing")
        << std::vector{quality(Q::standard)} << int(K::m4a) << int(Q::standard) << 44100LL << 16LL;
    QTest::newRow("high") << std::vector{kind(K::wav), quality(Q::high)} << int(K::wav) << int(Q::high) << 48000LL
                          << 24LL;
    QTest::newRow("small") << std::vector{kind(K::wav), quality(Q::high), quality(Q::small)} << int(K::wav)
                           << int(Q::small) << 44100LL << 16LL;
    QTest::newRow("standard") << std::vector{kind(K::aiff), quality(Q::high), quality(Q::small), quality(Q::standard)}
                              << int(K::aiff) << int(Q::standard) << 48000LL << 16LL;
    QTest::newRow("presets apply to M4A too")
        << std::vector{quality(Q::high)} << int(K::m4a) << int(Q::high) << 48000LL << 24LL;
    QTest::newRow("hand-picked values survive re-picking the quality")
        << std::vector{kind(K::wav), quality(Q::high), rate(96000), bits(32), quality(Q::high)} << int(K::wav)
        << int(Q::high) << 96000LL << 32LL;
    QTest::newRow("a new quality overrides hand-picked values")
        << std::vector{kind(K::wav), rate(96000), bits(24), quality(Q::small)} << int(K::wav) << int(Q::small)
        << 44100LL << 16LL;
}

void ToolModelTest::settings()
{
    QFETCH(std::vector<Step>, steps);
    QFETCH(int, kind);
    QFETCH(int, quality);
    QFETCH(qint64, rate);
    QFETCH(qint64, bits);

    Screen screen;
    for (const auto& step : steps)
        step(screen.model);

    const auto& settings = screen.model.settings();
    QCOMPARE(int(settings.kind), kind);
    QCOMPARE(int(settings.quality), quality);
    QCOMPARE(settings.rate, rate);
    QCOMPARE(settings.bits, bits);
    QCOMPARE(screen.model.isPcmFormat(), kind != int(AudioKind::m4a));
}

void ToolModelTest::chooseTrack_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("track");

    QTest::newRow("last track") << 1LL << 1LL;
    QTest::newRow("past the end") << 2LL << 0LL;
    QTest::newRow("negative") << -1LL << 0LL;
}

void ToolModelTest::chooseTrack()
{
    QFETCH(qint64, position);
    QFETCH(qint64, track);

    ScratchFolder temp;
    writeMovie(temp / "a.mov", 2);
    Screen screen;
    import(screen, {temp / "a.mov", temp / "a.mov"});
    QCOMPARE(screen.model.jobs()[0].tracks.size(), std::size_t(2));

    screen.model.chooseTrack(screen.model.jobs()[1].id(), position);
    QCOMPARE(screen.model.jobs()[1].track, track);
    QCOMPARE(screen.model.jobs()[0].track, 0);
}

void ToolModelTest::chooseFolder_data()
{
    QTest::addColumn<desktop::PanelResult>("answer");
    QTest::addColumn<std::optional<std::filesystem::path>>("folder");

    QTest::newRow("confirmed") << ScriptedDesktop::confirm({"/music/new"})
                               << std::optional<std::filesystem::path>("/music/new");
    QTest::newRow("cancelled keeps the folder") << ScriptedDesktop::cancelled()
                                                << std::optional<std::filesystem::path>("/music/old");
    QTest::newRow("confirmed without a location") << ScriptedDesktop::confirm({})
                                                  << std::optional<std::filesystem::path>();
}

void ToolModelTest::chooseFolder()
{
    QFETCH(desktop::PanelResult, answer);
    QFETCH(std::optional<std::filesystem::path>, folder);

    Screen screen;
    screen.desktop.folderAnswers = {ScriptedDesktop::confirm({"/music/old"}), answer};
    screen.model.chooseFolder();
    screen.model.chooseFolder();

    QCOMPARE(screen.model.folder(), folder);
    QCOMPARE(screen.desktop.folderPanels.size(), std::size_t(2));
    const auto& options = screen.desktop.folderPanels.back();
    QVERIFY(!options.startFolder);
    QCOMPARE(options.message, "");
    QVERIFY(options.canCreateFolders);
}

void ToolModelTest::startExtractsBesideWritableVideos()
{
    ScratchFolder temp;
    writeMovie(temp / "a.mov");
    writeMovie(temp / "b.mp4");
    Screen screen;
    import(screen, {temp / "a.mov", temp / "missing.mov", temp / "b.mp4"});
    const auto queue = ids(screen.model.jobs());
    QVERIFY(!screen.model.canReveal());

    for (int run = 0; run < 2; ++run) {
        screen.model.start();
        // The previous run's results go as soon as the next one starts.
        QVERIFY(screen.model.results().empty());
        QVERIFY(!screen.model.canStart());
        QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);

        QCOMPARE(screen.model.results().size(), std::size_t(3));
        QCOMPARE(screen.model.savedCount(), 2);
        QCOMPARE(screen.model.failedCount(), 1);
    }
    QVERIFY(screen.desktop.folderPanels.empty());
    QCOMPARE(screen.desktop.writabilityChecks, (Paths{temp.path(), temp.path()}));
    QVERIFY(ids(screen.model.jobs()) == queue);

    // The second run found the first run's files in place and named its own beside them.
    const Paths produced{temp / "a 2.m4a", temp / "b 2.m4a"};
    QCOMPARE(screen.model.revealableOutputs(), produced);
    for (const auto& file : produced)
        QVERIFY(std::filesystem::is_regular_file(file));
    QVERIFY(screen.model.canReveal());
    screen.model.reveal();
    QCOMPARE(screen.desktop.reveals, std::vector<Paths>{produced});
}

void ToolModelTest::unwritableSourceAsksForAFolder_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancelled") << false;
    QTest::newRow("confirmed") << true;
}

void ToolModelTest::unwritableSourceAsksForAFolder()
{
    QFETCH(bool, confirm);

    ScratchFolder temp;
    const auto source = temp / "videos";
    const auto earlier = temp / "earlier";
    const auto granted = temp / "granted";
    for (const auto& folder : {source, earlier, granted})
        std::filesystem::create_directory(folder);
    writeMovie(source / "a.mov");
    Screen screen;
    import(screen, {source / "a.mov"});

    // Results of an earlier run into a folder of the user's choice.
    screen.desktop.folderAnswers = {ScriptedDesktop::confirm({earlier})};
    screen.model.chooseFolder();
    extract(screen);
    const auto before = screen.model.results();
    QCOMPARE(before.size(), std::size_t(1));
    screen.model.resetFolder();

    screen.desktop.unwritable = {source};
    screen.desktop.folderAnswers = {confirm ? ScriptedDesktop::confirm({granted}) : ScriptedDesktop::cancelled()};
    screen.model.start();

    QCOMPARE(screen.desktop.folderPanels.size(), std::size_t(2));
    const auto& options = screen.desktop.folderPanels.back();
    QCOMPARE(options.startFolder, std::optional(temp.path()));
    QCOMPARE(options.message, grantMessage);
    QVERIFY(!options.canCreateFolders);

    if (!confirm) {
        QVERIFY(!screen.bench.busy());
        QVERIFY(!screen.model.folder());
        QCOMPARE(screen.model.results().size(), std::size_t(1));
        QVERIFY(screen.model.results()[0].id() == before[0].id());
        return;
    }
    QCOMPARE(screen.model.folder(), std::optional(granted));
    QVERIFY(screen.bench.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    QCOMPARE(screen.model.revealableOutputs(), Paths{granted / "a.m4a"});
    QVERIFY(std::filesystem::is_regular_file(granted / "a.m4a"));
}

void ToolModelTest::aFolderThatCantBeWrittenIsAskedForAgain_data()
{
    // Names within the test's own folder; "videos" holds the queued video.
    QTest::addColumn<bool>("starting");    // through Start Extraction, else through Choose Folder…
    QTest::addColumn<QStringList>("picks"); // each panel's answer: a folder, "" for none, "-" for cancel
    QTest::addColumn<QString>("result");    // the destination afterwards; "" for each video's folder

    QTest::newRow("start: the source again, then another") << true << QStringList{"videos", "granted"} << "granted";
    QTest::newRow("start: no location means the source") << true << QStringList{"", "granted"} << "granted";
    QTest::newRow("start: a locked folder, then cancel") << true << QStringList{"locked", "-"} << "";
    QTest::newRow("choose: a locked folder, then another") << false << QStringList{"locked", "granted"} << "granted";
    QTest::newRow("choose: a locked folder, then cancel keeps the last") << false << QStringList{"locked", "-"}
                                                                         << "earlier";
}

// A folder the files can't be written to is never taken: the panel comes
// back saying so, until the person picks one that can or gives up.
void ToolModelTest::aFolderThatCantBeWrittenIsAskedForAgain()
{
    QFETCH(bool, starting);
    QFETCH(QStringList, picks);
    QFETCH(QString, result);

    ScratchFolder temp;
    for (const char* name : {"videos", "locked", "granted", "earlier"})
        std::filesystem::create_directory(temp / name);
    writeMovie(temp / "videos" / "a.mov");
    Screen screen;
    import(screen, {temp / "videos" / "a.mov"});
    if (!starting) {
        screen.desktop.folderAnswers = {ScriptedDesktop::confirm({temp / "earlier"})};
        screen.model.chooseFolder();
    }
    screen.desktop.unwritable = {temp / "videos", temp / "locked"};
    for (const QString& pick : picks)
        screen.desktop.folderAnswers.push_back(pick == "-"  ? ScriptedDesktop::cancelled()
                                               : pick == "" ? ScriptedDesktop::confirm({})
                                                            : ScriptedDesktop::confirm({temp / pick.toStdString()}));
    const auto panelsBefore = screen.desktop.folderPanels.size();
    if (starting)
        screen.model.start();
    else
        screen.model.chooseFolder();

    const std::vector panels(screen.desktop.folderPanels.begin() + std::ptrdiff_t(panelsBefore),
                             screen.desktop.folderPanels.end());
    QCOMPARE(panels.size(), std::size_t(picks.size()));
    QCOMPARE(panels.front().message, starting ? grantMessage : "");
    const auto refused = picks.front().isEmpty() ? temp / "videos" : temp / picks.front().toStdString();
    QCOMPARE(panels.back().message, "The folder “" + refused.filename().string()
                                        + "” can’t be written to. Choose another folder for the extracted files.");
    QCOMPARE(panels.back().startFolder, std::optional(temp.path()));
    QCOMPARE(screen.model.folder(),
             result.isEmpty() ? std::nullopt : std::optional(temp / result.toStdString()));
    QCOMPARE(screen.bench.busy(), starting && !result.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
}

void ToolModelTest::onlyTheFirstUsableJobIsChecked()
{
    ScratchFolder temp;
    const auto first = temp / "first";
    const auto second = temp / "second";
    std::filesystem::create_directory(first);
    std::filesystem::create_directory(second);
    writeMovie(first / "a.mov");
    writeMovie(second / "b.mov");
    Screen screen;
    import(screen, {temp / "missing.mov", first / "a.mov", second / "b.mov"});
    // Checking the missing file's folder or the second video's would open the panel.
    screen.desktop.unwritable = {temp.path(), second};

    screen.model.start();
    QVERIFY(screen.bench.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);

    QCOMPARE(screen.desktop.writabilityChecks, Paths{first});
    QVERIFY(screen.desktop.folderPanels.empty());
}

void ToolModelTest::jobsWithIssuesStillRun()
{
    ScratchFolder temp;
    Screen screen;
    import(screen, {temp / "missing.mov", temp / "notes.txt"});
    QCOMPARE(screen.model.jobs().size(), std::size_t(2));
    QVERIFY(screen.model.canStart());
    screen.desktop.unwritable = {temp.path()};

    extract(screen);

    QVERIFY(screen.desktop.writabilityChecks.empty());
    QVERIFY(screen.desktop.folderPanels.empty());
    const auto& results = screen.model.results();
    QCOMPARE(results.size(), std::size_t(2));
    for (std::size_t i = 0; i < results.size(); ++i)
        QCOMPARE(results[i].issue, screen.model.jobs()[i].issue);
    QCOMPARE(screen.model.savedCount(), 0);
    QCOMPARE(screen.model.failedCount(), 2);
    QVERIFY(!screen.model.canReveal());
    screen.model.reveal();
    QVERIFY(screen.desktop.reveals.empty());
}

void ToolModelTest::startWhileBusyKeepsResults()
{
    ScratchFolder temp;
    Screen screen;
    import(screen, {temp / "missing.mov"});
    extract(screen);
    QCOMPARE(screen.model.results().size(), std::size_t(1));

    screen.model.importFiles({temp / "other.mov"});
    QVERIFY(screen.bench.busy());
    screen.model.start();
    QCOMPARE(screen.model.results().size(), std::size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(!screen.bench.busy(), taskTimeout);
    QCOMPARE(screen.model.jobs().size(), std::size_t(2));
    QCOMPARE(screen.model.results().size(), std::size_t(1));
}

void ToolModelTest::removeAndClear()
{
    ScratchFolder temp;
    Screen screen;
    import(screen, {temp / "a.mov", temp / "b.mov", temp / "a.mov"});
    extract(screen);
    const auto jobs = ids(screen.model.jobs());

    screen.model.removeJob(jobs[0]);
    QVERIFY(ids(screen.model.jobs()) == (std::vector{jobs[1], jobs[2]}));
    QCOMPARE(screen.model.results().size(), std::size_t(3));

    screen.model.clear();
    QVERIFY(screen.model.queueEmpty());
    QVERIFY(screen.model.results().empty());
    QVERIFY(!screen.model.canStart());
}

TOVO_QTEST_MAIN(ToolModelTest)
#include "ToolModelTest.moc"
