#include "Gate.h"
#include "QtTestMain.h"
#include "ScriptedDesktop.h"
#include "ToolError.h"
#include "Workbench.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <stdexcept>

using Paths = std::vector<std::filesystem::path>;
using Batches = std::vector<Paths>;

namespace {

std::function<int(Workbench::Progress, std::stop_token)> returning(int value)
{
    return [value](const Workbench::Progress&, std::stop_token) { return value; };
}

} // namespace

class WorkbenchTest : public QObject {
    Q_OBJECT

private slots:
    void routesOpenedFiles_data();
    void routesOpenedFiles();
    void laterRegistrationReplacesTheHandler();
    void performWhileBusyIsDropped();
    void finishedRunsIdleAndMayStartTheNextTask();
    void failureBecomesAReport_data();
    void failureBecomesAReport();
    void cancelOnlyAsks_data();
    void cancelOnlyAsks();
    void progressArrivesInOrderOnTheMainThread();
    void aTaskWithoutProgressStartsFromNothing();
    void picking_data();
    void picking();
    void noPanelWhileBusy();
    void survivesDestructionDuringATask();
};

void WorkbenchTest::routesOpenedFiles_data()
{
    QTest::addColumn<Batches>("before");
    QTest::addColumn<Batches>("after");
    QTest::addColumn<Batches>("calls");

    QTest::newRow("nothing pending") << Batches{} << Batches{} << Batches{};
    QTest::newRow("an empty open stays uncalled") << Batches{Paths{}} << Batches{} << Batches{};
    QTest::newRow("pending arrive in one call, in order")
        << Batches{{"/v/a.mov"}, {"/v/b.mp4", "/v/c.m4v"}} << Batches{} << Batches{{"/v/a.mov", "/v/b.mp4", "/v/c.m4v"}};
    QTest::newRow("duplicates kept") << Batches{{"/v/a.mov"}, {"/v/a.mov"}} << Batches{}
                                     << Batches{{"/v/a.mov", "/v/a.mov"}};
    QTest::newRow("after registration at once, one call per open")
        << Batches{} << Batches{{"/v/a.mov"}, {"/v/b.mp4", "/v/a.mov"}} << Batches{{"/v/a.mov"}, {"/v/b.mp4", "/v/a.mov"}};
    QTest::newRow("pending first, then at once")
        << Batches{{"/v/a.mov"}} << Batches{{"/v/b.mp4"}} << Batches{{"/v/a.mov"}, {"/v/b.mp4"}};
}

void WorkbenchTest::routesOpenedFiles()
{
    QFETCH(Batches, before);
    QFETCH(Batches, after);
    QFETCH(Batches, calls);

    ScriptedDesktop desktop;
    Workbench bench(desktop);
    for (const auto& paths : before)
        bench.open(paths);

    Batches received;
    bench.registerOpen([&](Paths paths) { received.push_back(std::move(paths)); });
    QVERIFY(bench.pending().empty());
    for (const auto& paths : after)
        bench.open(paths);

    QCOMPARE(received, calls);
    QVERIFY(bench.pending().empty());
}

void WorkbenchTest::laterRegistrationReplacesTheHandler()
{
    ScriptedDesktop desktop;
    Workbench bench(desktop);
    Batches first, second;
    bench.registerOpen([&](Paths paths) { first.push_back(std::move(paths)); });
    bench.registerOpen([&](Paths paths) { second.push_back(std::move(paths)); });
    bench.open({"/v/a.mov"});

    QVERIFY(first.empty());
    QCOMPARE(second, (Batches{{"/v/a.mov"}}));
}

void WorkbenchTest::performWhileBusyIsDropped()
{
    ScriptedDesktop desktop;
    Gate gate;
    Workbench bench(desktop);
    auto release = qScopeGuard([&] { gate.open(); });

    std::optional<int> firstResult;
    bench.perform<int>(
        "First",
        [&](const Workbench::Progress&, std::stop_token) {
            gate.pass();
            return 1;
        },
        [&](int value) { firstResult = value; });
    QVERIFY(bench.busy());
    const Uuid firstSheet = bench.sheet()->id();

    std::atomic<bool> secondRan = false;
    bool secondFinished = false;
    bench.perform<int>(
        "Second",
        [&](const Workbench::Progress&, std::stop_token) {
            secondRan = true;
            return 2;
        },
        [&](int) { secondFinished = true; });
    QCOMPARE(bench.sheet()->title(), "First");
    QVERIFY(bench.sheet()->id() == firstSheet);

    gate.open();
    QTRY_VERIFY(firstResult.has_value());
    QCOMPARE(*firstResult, 1);
    QVERIFY(!secondRan);
    QVERIFY(!secondFinished);
}

void WorkbenchTest::finishedRunsIdleAndMayStartTheNextTask()
{
    ScriptedDesktop desktop;
    Workbench bench(desktop);

    std::optional<bool> busyInFinished, sheetInFinished;
    std::optional<int> nextResult;
    bench.perform<int>("First", returning(1), [&](int) {
        busyInFinished = bench.busy();
        sheetInFinished = bench.sheet().has_value();
        bench.perform<int>("Next", returning(2), [&](int value) { nextResult = value; });
    });

    QVERIFY(bench.sheet() && bench.sheet()->working);
    QCOMPARE(bench.sheet()->title(), "First");
    QCOMPARE(bench.sheet()->detail, "");

    QTRY_VERIFY(nextResult.has_value());
    QCOMPARE(*busyInFinished, false);
    QCOMPARE(*sheetInFinished, false);
    QCOMPARE(*nextResult, 2);
    QVERIFY(!bench.busy());
    QVERIFY(!bench.sheet());
}

void WorkbenchTest::failureBecomesAReport_data()
{
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QString>("detail");

    QTest::newRow("tool error") << std::function<void()>([] { throw ToolError("The disk is full.", media::FailureReason::diskFull); }) << true
                                << "The disk is full.";
    QTest::newRow("other exception") << std::function<void()>([] { throw std::runtime_error("Out of memory."); })
                                     << true << "Out of memory.";
    QTest::newRow("not an exception") << std::function<void()>([] { throw 42; }) << true << "Something went wrong.";
    QTest::newRow("cancellation") << std::function<void()>([] { throw CancellationError(); }) << false << "";
}

void WorkbenchTest::failureBecomesAReport()
{
    QFETCH(std::function<void()>, fail);
    QFETCH(bool, reported);
    QFETCH(QString, detail);

    ScriptedDesktop desktop;
    Workbench bench(desktop);
    bool finished = false;
    bench.perform<int>(
        "Working",
        [&](const Workbench::Progress&, std::stop_token) {
            fail();
            return 0;
        },
        [&](int) { finished = true; });

    QTRY_VERIFY(!bench.busy());
    QVERIFY(!finished);
    QCOMPARE(bench.sheet().has_value(), reported);
    if (reported) {
        QCOMPARE(bench.sheet()->title(), "Couldn’t finish");
        QCOMPARE(QString::fromStdString(bench.sheet()->detail), detail);
        QVERIFY(!bench.sheet()->working);
    }
}

void WorkbenchTest::cancelOnlyAsks_data()
{
    QTest::addColumn<bool>("honoured");
    QTest::newRow("operation stops") << true;
    QTest::newRow("operation ignores the request") << false;
}

void WorkbenchTest::cancelOnlyAsks()
{
    QFETCH(bool, honoured);

    ScriptedDesktop desktop;
    Gate stopped, proceed;
    Workbench bench(desktop);
    auto release = qScopeGuard([&] { proceed.open(); });

    std::atomic<bool> noticed = false;
    std::optional<int> result;
    bench.perform<int>(
        "Working",
        [&](const Workbench::Progress&, std::stop_token stop) {
            // Never opened: it only returns once the stop arrives.
            stopped.pass(stop);
            noticed = true;
            proceed.pass();
            if (honoured && stop.stop_requested())
                throw CancellationError();
            return 7;
        },
        [&](int value) { result = value; });
    const Uuid sheet = bench.sheet()->id();

    QVERIFY(bench.cancel());
    (*bench.cancel())();
    QTRY_VERIFY(noticed);
    QCoreApplication::processEvents();
    QVERIFY(bench.busy());
    QVERIFY(bench.sheet() && bench.sheet()->working);
    QVERIFY(bench.sheet()->id() == sheet);

    proceed.open();
    QTRY_VERIFY(!bench.busy());
    QVERIFY(!bench.sheet());
    if (honoured)
        QVERIFY(!result);
    else
        QCOMPARE(result, std::optional(7));
}

void WorkbenchTest::progressArrivesInOrderOnTheMainThread()
{
    ScriptedDesktop desktop;
    Workbench bench(desktop);

    struct Seen {
        QThread* thread;
        std::optional<double> progress;
        std::string message;
    };
    std::vector<Seen> progressSeen, messageSeen;
    connect(&bench, &Workbench::progressChanged, this,
            [&] { progressSeen.push_back({QThread::currentThread(), bench.progress(), bench.message()}); });
    connect(&bench, &Workbench::messageChanged, this,
            [&] { messageSeen.push_back({QThread::currentThread(), bench.progress(), bench.message()}); });

    constexpr int steps = 200;
    bool finished = false;
    bench.perform<int>(
        "Working",
        [](const Workbench::Progress& progress, std::stop_token) {
            for (int i = 0; i < steps; ++i)
                progress(i / double(steps), "step " + std::to_string(i));
            progress(std::nullopt, "step last");
            return 0;
        },
        [&](int) { finished = true; });
    QTRY_VERIFY(finished);

    // The first of each is perform clearing the previous task's state. Reports
    // that come faster than the main thread takes them are merged into the
    // latest, so a Cancel never waits behind them: what arrives is in order,
    // each report whole, and the last one always.
    QCOMPARE(progressSeen.size(), messageSeen.size());
    QVERIFY(progressSeen.size() >= 2 && progressSeen.size() <= std::size_t(steps + 2));
    int previous = -1;
    for (std::size_t i = 1; i < messageSeen.size(); ++i) {
        const auto& beforeMessage = progressSeen[i];
        const auto& update = messageSeen[i];
        QCOMPARE(update.thread, QThread::currentThread());
        QCOMPARE(beforeMessage.thread, QThread::currentThread());
        const int step = update.message == "step last" ? steps : std::stoi(update.message.substr(5));
        QVERIFY(step > previous);
        previous = step;
        const std::optional<double> fraction = step < steps ? std::optional(step / double(steps)) : std::nullopt;
        QCOMPARE(update.progress, fraction);
        // Progress is set before the message of the same update.
        QCOMPARE(beforeMessage.progress, fraction);
    }
    QCOMPARE(previous, steps);
    QCOMPARE(bench.progress(), std::nullopt);
    QCOMPARE(bench.message(), "step last");
}

void WorkbenchTest::aTaskWithoutProgressStartsFromNothing()
{
    ScriptedDesktop desktop;
    Workbench bench(desktop);
    bool first = false, second = false;
    bench.perform<int>(
        "First",
        [](const Workbench::Progress& progress, std::stop_token) {
            progress(0.5, "halfway");
            return 0;
        },
        [&](int) { first = true; });
    QTRY_VERIFY(first);
    QCOMPARE(bench.progress(), std::optional(0.5));
    QCOMPARE(bench.message(), "halfway");

    bench.perform<int>("Second", returning(0), [&](int) { second = true; });
    QTRY_VERIFY(second);
    QCOMPARE(bench.progress(), std::nullopt);
    QCOMPARE(bench.message(), "");
}

void WorkbenchTest::picking_data()
{
    QTest::addColumn<desktop::PanelResult>("answer");
    QTest::addColumn<std::optional<Paths>>("paths");

    QTest::newRow("confirmed") << ScriptedDesktop::confirm({"/v/b.mp4", "/v/a.mov"})
                               << std::optional(Paths{"/v/b.mp4", "/v/a.mov"});
    QTest::newRow("cancelled") << ScriptedDesktop::cancelled() << std::optional<Paths>();
}

void WorkbenchTest::picking()
{
    QFETCH(desktop::PanelResult, answer);
    QFETCH(std::optional<Paths>, paths);

    ScriptedDesktop desktop;
    desktop.videoAnswers = {answer, answer};
    Workbench bench(desktop);

    QCOMPARE(bench.pickURLs(), paths);
    QVERIFY(bench.pending().empty());

    bench.pick();
    QCOMPARE(bench.pending(), paths.value_or(Paths{}));
    QCOMPARE(desktop.videoPanels, 2);
}

void WorkbenchTest::noPanelWhileBusy()
{
    ScriptedDesktop desktop;
    Gate gate;
    Workbench bench(desktop);
    auto release = qScopeGuard([&] { gate.open(); });
    bench.perform<int>(
        "Working",
        [&](const Workbench::Progress&, std::stop_token) {
            gate.pass();
            return 0;
        },
        [](int) {});

    bench.pick();
    QCOMPARE(bench.pickURLs(), std::nullopt);
    QCOMPARE(desktop.videoPanels, 0);
    QVERIFY(bench.pending().empty());
}

void WorkbenchTest::survivesDestructionDuringATask()
{
    ScriptedDesktop desktop;
    std::mutex mutex;
    std::optional<Workbench::Progress> kept;
    std::atomic<bool> running = false;
    bool finished = false;
    {
        Workbench bench(desktop);
        bench.perform<int>(
            "Working",
            [&](const Workbench::Progress& progress, std::stop_token stop) {
                {
                    std::lock_guard lock(mutex);
                    kept = progress;
                }
                running = true;
                while (!stop.stop_requested())
                    progress(0.5, "still going");
                return 0;
            },
            [&](int) { finished = true; });
        QTRY_VERIFY(running);
    }
    // Updates and the completion were posted to an object that is gone.
    QCoreApplication::processEvents();
    std::lock_guard lock(mutex);
    (*kept)(1.0, "after the workbench");
    QCoreApplication::processEvents();
    QVERIFY(!finished);
}

TOVO_QTEST_MAIN(WorkbenchTest)
#include "WorkbenchTest.moc"
