/*
 * Brings the workspace window into states worth looking at, empty, under a sheet or under a drag,
 * and saves pictures of them. The tests set the state through the fixture, wait until the window
 * or the sheet is showing, and pass what they grab to save(). No picture is compared here, so a
 * failure means that a state wasn't reached or a picture wasn't saved.
 */
#include "Screenshots.h"
#include "ThemedTestMain.h"
#include "WorkspaceFixture.h"

#include "ClampedLabel.h"
#include "MediaDrop.h"

#include <QDir>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>

// Renders the workspace window, its sheets and a hovering drag to PNG files
// for a person to compare with the design.
class WorkspaceScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    // A skip in initTestCase makes Qt leave out all the tests of the class.
    void initTestCase() { TOVO_SKIP_UNLESS_SCREENSHOTS(); }

    void emptyWorkspace()
    {
        Workspace workspace;
        QVERIFY(QTest::qWaitForWindowExposed(&workspace.view));
        save("workspace-empty", workspace.view.grab());
    }

    void workingSheet_data()
    {
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::addColumn<QString>("message");
        // The row names double as file names, since saveSheet() takes the current data tag unless
        // told otherwise.
        QTest::newRow("sheet-working-preparing") << std::optional<double>() << QString();
        QTest::newRow("sheet-working-progress") << std::optional<double>(0.4) << "Extracting “Harbour at dusk.mov”";
    }
    void workingSheet()
    {
        QFETCH(std::optional<double>, fraction);
        QFETCH(QString, message);
        Workspace workspace;
        workspace.hold(fraction, message.toStdString());
        QTRY_VERIFY(workspace.panel());
        if (!message.isEmpty())
            // The panel is made anew for a new sheet and shows a moment later.
            QTRY_VERIFY(workspace.part<ClampedLabel>("message")
                        && workspace.part<ClampedLabel>("message")->text() == message);
        saveSheet(workspace);
    }

    void failureSheet()
    {
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish",
                                   "“Harbour at dusk.mov” has no audio track that can be read. Choose another video.");
        QVERIFY(workspace.panel());
        saveSheet(workspace, "sheet-failure");
    }

    void dragHovering()
    {
        Workspace workspace;
        QVERIFY(QTest::qWaitForWindowExposed(&workspace.view));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/videos/a.mov")});
        // The middle of the fixture's window, which is 940 by 620.
        QDragEnterEvent enter(QPoint(470, 310), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // No leave or drop follows, so the window is still in its hovering state when it is
        // grabbed.
        QCoreApplication::sendEvent(&workspace.view, &enter);
        QVERIFY(workspace.view.mediaDrop()->hovering());
        save("workspace-drag-hovering", workspace.view.grab());
    }

private:
    static void save(const QString& name, const QPixmap& picture)
    {
        QVERIFY(Screenshots::save("workspace", name, picture));
    }

    // The sheet alone, and the window with the sheet over it.
    static void saveSheet(Workspace& workspace, QString name = QTest::currentDataTag())
    {
        // Callers have made sure that the panel is up, as its card is used unchecked below.
        QVERIFY(QTest::qWaitForWindowExposed(&workspace.view));
        // Lets pending layout and paint events of a new sheet run before the pictures are taken.
        QCoreApplication::processEvents();
        save(name, workspace.panel()->card()->grab());
        save(QStringLiteral("window-") + name, workspace.view.grab());
    }
};

TOVO_THEMED_QTEST_MAIN(WorkspaceScreenshotTest)

#include "WorkspaceScreenshotTest.moc"
