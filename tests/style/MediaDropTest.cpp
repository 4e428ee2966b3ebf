/*
 * Sends drag events straight to a widget on which MediaDrop is installed, and checks which files
 * are delivered, how each event is answered and when the accent outline shows. The helpers each
 * send one event, and the tests call them in the order of a real drag: enter, then move, then drop
 * or leave. Files come back through the callback that Target registers, possibly after the drop
 * event has returned, so the tests let the event loop run before they judge the deliveries.
 */
#include "ThemedTestMain.h"
#include "MediaDrop.h"
#include "TovoStyle.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>

using Paths = std::vector<std::filesystem::path>;

namespace {

// A shown widget with a drop target that records every delivery.
struct Target {
    explicit Target(bool accepting = true) : enabled(accepting)
    {
        widget.resize(300, 200);
        // Both callbacks capture this, so a Target must stay where it was built. The second reads
        // enabled at the moment of the call, which lets a test change the answer in the middle of
        // a drag.
        drop = MediaDrop::install(
            &widget, [this](Paths files) { deliveries.push_back(std::move(files)); },
            [this] { return enabled; });
        widget.show();
    }

    bool enabled;
    QWidget widget;
    MediaDrop* drop;
    // One entry per call of the callback, so its size counts deliveries, not files.
    std::vector<Paths> deliveries;
};

// The caller must keep the result alive through the whole drag, as the events only point to it.
std::unique_ptr<QMimeData> urls(const QList<QUrl>& list)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

const QPoint inside(150, 100);

// True only if the event is accepted with a real action; accepted with IgnoreAction still counts
// as a refusal.
bool enter(QWidget& widget, const QMimeData& data)
{
    QDragEnterEvent event(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted() && event.dropAction() != Qt::IgnoreAction;
}

bool move(QWidget& widget, const QMimeData& data)
{
    QDragMoveEvent event(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

void leave(QWidget& widget)
{
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(&widget, &event);
}

bool drop(QWidget& widget, const QMimeData& data)
{
    QDropEvent event(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
    return event.isAccepted() && event.dropAction() != Qt::IgnoreAction;
}

// Whether the accent outline covers the middle of the target's top edge.
bool outlineShows(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    // The middle of the edge, so rounded corners can't affect the sample.
    const QColor edge = image.pixelColor(image.width() / 2, 4);
    const QColor accent = TovoStyle::accent();
    // Leaves room for blending: with an accent red of 100, values from 77 to 123 pass, and all
    // three channels must be that close.
    return qAbs(edge.red() - accent.red()) < 24 && qAbs(edge.green() - accent.green()) < 24
        && qAbs(edge.blue() - accent.blue()) < 24;
}

} // namespace

class MediaDropTest : public QObject {
    Q_OBJECT

private slots:
    void deliversTheLocalFilesOnceInDropOrder()
    {
        Target target;
        // The web address sits between the two local files, so the test shows that it is left out
        // while the others keep their order.
        const auto data = urls({QUrl::fromLocalFile("/videos/Café clip.mov"), QUrl("https://example.com/trailer.mp4"),
                                QUrl::fromLocalFile("/videos/b.mp4")});

        QVERIFY(enter(target.widget, *data));
        QVERIFY(move(target.widget, *data));
        QVERIFY(drop(target.widget, *data));

        QTRY_COMPARE(target.deliveries.size(), size_t(1));
        // One more pass of the event loop after the first delivery, so that a second one still
        // queued would be counted.
        QCoreApplication::processEvents();
        QCOMPARE(target.deliveries.size(), size_t(1));
        // The name's bytes as the file system spells them, percent-escapes undone.
        const Paths expected{std::filesystem::path(std::string("/videos/Caf\xc3\xa9 clip.mov")), "/videos/b.mp4"};
        QCOMPARE(target.deliveries.front(), expected);
        QVERIFY(!target.drop->hovering());
    }

    void refusedDrops_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<QUrl>>("dropped");
        QTest::addColumn<bool>("outlined");

        // The outline shows during the hover even though the drop will be refused.
        QTest::newRow("disabled") << false << QList<QUrl>{QUrl::fromLocalFile("/videos/a.mov")} << true;
        QTest::newRow("no local file") << true << QList<QUrl>{QUrl("https://example.com/a.mov")} << false;
    }
    void refusedDrops()
    {
        QFETCH(bool, enabled);
        QFETCH(QList<QUrl>, dropped);
        QFETCH(bool, outlined);
        Target target(enabled);
        const auto data = urls(dropped);

        // The answer to the enter is not checked; what matters here is whether the hover began.
        enter(target.widget, *data);
        QCOMPARE(target.drop->hovering(), outlined);
        QVERIFY(!move(target.widget, *data));
        QVERIFY(!drop(target.widget, *data));

        // A delivery may be queued, so an empty list means something only after the pending events
        // have run.
        QCoreApplication::processEvents();
        QVERIFY(target.deliveries.empty());
        QVERIFY(!target.drop->hovering());
    }

    // The workbench turns busy or idle under a drag that is already hovering.
    void moveAnswerFollowsEnabled()
    {
        Target target;
        const auto data = urls({QUrl::fromLocalFile("/videos/a.mov")});
        QVERIFY(enter(target.widget, *data));
        // Flipped without a new enter, so the answer has to be worked out anew for each move, not
        // remembered from when the drag came in.
        target.enabled = false;
        QVERIFY(!move(target.widget, *data));
        target.enabled = true;
        QVERIFY(move(target.widget, *data));
    }

    void outlineFollowsTheHover()
    {
        Target target;
        QVERIFY(QTest::qWaitForWindowExposed(&target.widget));
        QSignalSpy changes(target.drop, &MediaDrop::hoveringChanged);
        const auto data = urls({QUrl::fromLocalFile("/videos/a.mov")});
        // Shows that the sampled pixel is not accent-coloured by itself; otherwise the check
        // during the hover would prove nothing.
        QVERIFY(!outlineShows(target.widget));

        enter(target.widget, *data);
        move(target.widget, *data);
        QVERIFY(target.drop->hovering());
        QVERIFY(outlineShows(target.widget));

        leave(target.widget);
        QVERIFY(!target.drop->hovering());
        QVERIFY(!outlineShows(target.widget));
        // One signal when the hover starts and one when it ends; the move in between adds none.
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
    }

    // Children added after installing must not hide the outline, nor take its clicks.
    void outlineStaysOnTopOfLaterChildren()
    {
        Target target;
        auto* child = new QWidget(&target.widget);
        child->setAutoFillBackground(true);
        child->setGeometry(target.widget.rect());
        // A child added to a window already on screen stays hidden until it is shown, and a hidden
        // child would cover nothing.
        child->show();
        const auto data = urls({QUrl::fromLocalFile("/videos/a.mov")});

        enter(target.widget, *data);
        QVERIFY(outlineShows(target.widget));
        // childAt skips widgets that let mouse events through, so finding the child here means the
        // outline above it doesn't catch clicks.
        QCOMPARE(target.widget.childAt(inside), child);
    }
};

TOVO_THEMED_QTEST_MAIN(MediaDropTest)

#include "MediaDropTest.moc"
