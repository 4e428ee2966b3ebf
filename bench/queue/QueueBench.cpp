// Times the desktop queue as a person fills it: 2,000 videos handed over at a
// time into queues of 0, 2,000, 4,000 and 6,000 rows, in the real widgets on
// the offscreen platform. For each hand-over it prints when the sheet closed
// and when the last row was in, the longest the event loop went without a
// turn, and how long a Cancel during a fast 2,000-file inspection took to be
// answered; at the end, the memory per row at 8,000 rows, and how long a
// Clear takes to delete them and the longest turn it took. With
// TOVO_QUEUE_SLOW=ms set it also names each event delivered that took longer
// than that: the receiver's class and the event's type.

#include "JobRow.h"
#include "MovieFixture.h"
#include "QueueCard.h"
#include "ScratchFolder.h"
#include "ScriptedDesktop.h"
#include "ToolModel.h"
#include "ToolView.h"
#include "Workbench.h"

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

// The longest stretch the event loop spent away from its timers since the last reset.
class LoopWatch : public QObject {
public:
    LoopWatch()
    {
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, since_.restart());
        });
        since_.start();
        timer_.start();
    }
    void reset()
    {
        since_.restart();
        longest_ = 0;
    }
    qint64 longest() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

// Names every top-level event delivery slower than a threshold.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (slowMs_ <= 0 || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        // Taken first: the event may delete its receiver.
        const QString name = QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ')
                             + receiver->objectName();
        const auto type = event->type();
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        if (const qint64 spent = clock.elapsed(); spent >= slowMs_)
            qInfo().noquote() << "slow:" << spent << "ms" << name << type;
        --depth_;
        return result;
    }
    int slowMs_ = qEnvironmentVariableIntValue("TOVO_QUEUE_SLOW");

private:
    int depth_ = 0;
};

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    constexpr int batch = 2000;
    constexpr int batches = 4;

    // One short movie with two audio tracks, so every row has a track picker,
    // under as many names as the run needs.
    ScratchFolder folder;
    fixture::MovieSpec spec{.video = true, .seconds = 0.3};
    for (const char* language : {"eng", "fre"})
        spec.audio.push_back(fixture::AudioTrackSpec{
            .codec = fixture::Codec::aac, .channels = 2, .sampleRate = 48000, .language = language});
    fixture::writeMovie(folder / "clip.mov", spec);
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < batch * batches; ++i) {
        const auto name = folder / ("clip " + std::to_string(i) + ".mov");
        std::filesystem::create_hard_link(folder / "clip.mov", name);
        files.push_back(name);
    }

    ScriptedDesktop desktop;
    Workbench bench(desktop);
    ToolView view(bench, desktop);
    view.resize(940, 554);
    view.show();
    auto* queue = view.findChild<QueueCard*>(QStringLiteral("queueCard"));
    LoopWatch watch;
    QCoreApplication::processEvents();
    const long before = residentKiB();

    std::printf("%-12s %10s %10s %14s\n", "queue before", "sheet (s)", "rows (s)", "longest turn");
    for (int round = 0; round < batches; ++round) {
        const std::vector slice(files.begin() + round * batch, files.begin() + (round + 1) * batch);
        QElapsedTimer clock;
        clock.start();
        watch.reset();
        bench.open(slice);
        waitUntil([&] { return !bench.busy(); });
        const double sheet = double(clock.elapsed()) / 1000;
        waitUntil([&] { return !queue->building(); });
        const double rows = double(clock.elapsed()) / 1000;
        std::printf("%-12d %10.2f %10.2f %11lld ms\n", round * batch, sheet, rows, watch.longest());
    }
    const long after = residentKiB();
    std::printf("memory: %.1f KiB per row at %zu rows (%ld MiB in all)\n", double(after - before) / double(files.size()),
                files.size(), after / 1024);

    // A Cancel during a fast inspection: how long the sheet takes to close.
    QElapsedTimer clearing;
    clearing.start();
    watch.reset();
    view.model().clear();
    waitUntil([&] { return !queue->findChild<JobRow*>(); });
    std::printf("clear: rows gone after %lld ms, longest turn %lld ms\n", clearing.elapsed(), watch.longest());
    const std::vector slice(files.begin(), files.begin() + batch);
    bench.open(slice);
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= 60 || !bench.busy(); });
    const bool running = bench.busy();
    QElapsedTimer answered;
    answered.start();
    if (running) {
        // As the sheet's Cancel does: a posted event behind whatever the loop holds.
        QMetaObject::invokeMethod(&bench, [&bench] { if (auto cancel = bench.cancel()) (*cancel)(); },
                                  Qt::QueuedConnection);
        waitUntil([&] { return !bench.busy(); });
    }
    std::printf("cancel after 60 ms: %s, sheet closed %lld ms later, %zu rows added\n",
                running ? "asked" : "too late, inspection done", answered.elapsed(), view.model().jobs().size());
    return 0;
}
