#include "ThemedTestMain.h"
#include "WorkspaceFixture.h"

#include "TovoButton.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>
#include <optional>

namespace {

// What the user does to a sheet.
enum class Gesture { Button, Escape, Return, CloseWindow, ActionButton };

void perform(WorkSheetDialog& dialog, Gesture gesture)
{
    switch (gesture) {
    case Gesture::Button:
        dialog.findChild<QAbstractButton*>("dismiss")->click();
        break;
    case Gesture::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    case Gesture::Return:
        QTest::keyClick(&dialog, Qt::Key_Return);
        break;
    case Gesture::CloseWindow:
        dialog.close();
        break;
    case Gesture::ActionButton:
        dialog.findChild<QAbstractButton*>("action")->click();
        break;
    }
}

std::unique_ptr<QMimeData> videosAndALink()
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile("/videos/a.mov"), QUrl("https://example.com/b.mp4"),
                   QUrl::fromLocalFile("/videos/c.m4v")});
    return data;
}

bool dropOn(QWidget& widget, const QMimeData& data)
{
    const QPoint at(widget.width() / 2, widget.height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &drop);
    return drop.isAccepted() && drop.dropAction() != Qt::IgnoreAction;
}

} // namespace

Q_DECLARE_METATYPE(Gesture)

class WorkspaceViewTest : public QObject {
    Q_OBJECT

private slots:
    void workingSheet_data()
    {
        QTest::addColumn<std::optional<double>>("fraction");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");

        QTest::newRow("before any report") << std::optional<double>() << QString() << 0 << -1 << "Preparing…";
        QTest::newRow("a message without a fraction")
            << std::optional<double>() << "Reading clip.mov" << 0 << -1 << "Reading clip.mov";
        QTest::newRow("a fraction") << std::optional<double>(0.25) << "Extracting clip.mov" << 1000 << 250
                                    << "Extracting clip.mov";
    }
    void workingSheet()
    {
        QFETCH(std::optional<double>, fraction);
        QFETCH(QString, message);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, shown);
        Workspace workspace;

        workspace.hold(fraction, message.toStdString());
        QTRY_VERIFY(workspace.dialog());
        QTRY_COMPARE(workspace.part<QLabel>("message")->text(), shown);
        QCOMPARE(workspace.part<QLabel>("title")->text(), QString("Extracting audio"));
        auto* bar = workspace.part<QProgressBar>("progress");
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), maximum);
        if (maximum != 0)
            QCOMPARE(bar->value(), value);
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Cancel"));
        QVERIFY(!workspace.part<QWidget>("action")->isVisible());
        QVERIFY(!workspace.part<QWidget>("detail")->isVisible());
        QCOMPARE(workspace.dialog()->width(), 450);
        QVERIFY(workspace.dialog()->windowModality() == Qt::WindowModal);
    }

    // Cancel only asks; the sheet stays until the operation notices and stops,
    // and then goes without a report. Closing the window does not even ask.
    void cancellingAWorkingSheet_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("asks");
        QTest::newRow("Cancel") << Gesture::Button << true;
        QTest::newRow("Escape") << Gesture::Escape << true;
        QTest::newRow("Return") << Gesture::Return << false;
        QTest::newRow("closing the window") << Gesture::CloseWindow << false;
    }
    void cancellingAWorkingSheet()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, asks);
        Workspace workspace;
        workspace.hold();
        QTRY_VERIFY(workspace.dialog());
        QTRY_VERIFY(workspace.started());
        QPointer<WorkSheetDialog> dialog = workspace.dialog();

        perform(*dialog, gesture);
        QCOMPARE(workspace.stopRequested(), asks);
        if (asks)
            QTRY_VERIFY(workspace.stopped);
        QCoreApplication::processEvents();
        QCOMPARE(workspace.dialog(), dialog.data());
        QVERIFY(workspace.workbench.busy());
        QVERIFY(workspace.workbench.sheet().has_value());
        if (!asks)
            (*workspace.workbench.cancel())();

        workspace.notice.open();
        QTRY_VERIFY(!workspace.workbench.busy());
        QVERIFY(!workspace.workbench.sheet().has_value());
        QVERIFY(!workspace.view.sheetDialog());
        QTRY_VERIFY(dialog.isNull());
    }

    void finishedSheet_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::newRow("Done") << Gesture::Button;
        QTest::newRow("Escape") << Gesture::Escape;
        QTest::newRow("Return") << Gesture::Return;
        QTest::newRow("closing the window") << Gesture::CloseWindow;
    }
    void finishedSheet()
    {
        QFETCH(Gesture, gesture);
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish", "The file “clip.mov” has no audio track.");
        QVERIFY(workspace.dialog());
        QCOMPARE(workspace.part<QLabel>("title")->text(), QString("Couldn’t finish"));
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("The file “clip.mov” has no audio track."));
        QVERIFY(workspace.part<QWidget>("detail")->isVisible());
        QVERIFY(!workspace.part<QWidget>("progress")->isVisible());
        QVERIFY(!workspace.part<QWidget>("message")->isVisible());
        QVERIFY(!workspace.part<QWidget>("action")->isVisible());
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Done"));
        QPointer<WorkSheetDialog> dialog = workspace.dialog();

        perform(*dialog, gesture);
        QVERIFY(!workspace.workbench.sheet().has_value());
        QVERIFY(!workspace.view.sheetDialog());
        QTRY_VERIFY(dialog.isNull());
    }

    // A sheet with an action: Return runs it, on a later turn, once the sheet is gone.
    void sheetWithAnAction_data()
    {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<bool>("runs");
        QTest::newRow("Return") << Gesture::Return << true;
        QTest::newRow("the action's button") << Gesture::ActionButton << true;
        QTest::newRow("Escape") << Gesture::Escape << false;
        QTest::newRow("Cancel") << Gesture::Button << false;
    }
    void sheetWithAnAction()
    {
        QFETCH(Gesture, gesture);
        QFETCH(bool, runs);
        Workspace workspace;
        std::optional<bool> sheetGoneWhenRun;
        WorkSheet sheet("Replace the file?", "A file named “clip.m4a” already exists.");
        sheet.actionTitle = "Replace";
        sheet.action = [&] { sheetGoneWhenRun = !workspace.workbench.sheet().has_value(); };
        workspace.workbench.setSheet(sheet);
        QVERIFY(workspace.dialog());
        QCOMPARE(workspace.part<QAbstractButton>("dismiss")->text(), QString("Cancel"));
        QVERIFY(workspace.part<QWidget>("action")->isVisible());
        QCOMPARE(workspace.part<QAbstractButton>("action")->text(), QString("Replace"));

        perform(*workspace.dialog(), gesture);
        QVERIFY(!workspace.workbench.sheet().has_value());
        QVERIFY(!sheetGoneWhenRun.has_value());
        if (runs) {
            QTRY_VERIFY(sheetGoneWhenRun.has_value());
            QVERIFY(*sheetGoneWhenRun);
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!sheetGoneWhenRun.has_value());
        }
    }

    void aNewSheetReplacesTheDialog()
    {
        Workspace workspace;
        workspace.workbench.report("Couldn’t finish", "First.");
        QPointer<WorkSheetDialog> first = workspace.dialog();
        QVERIFY(first);

        // The same sheet with a changed detail is updated in place.
        WorkSheet changed = *workspace.workbench.sheet();
        changed.detail = "First, corrected.";
        workspace.workbench.setSheet(changed);
        QCOMPARE(workspace.dialog(), first.data());
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("First, corrected."));

        workspace.workbench.report("Couldn’t finish", "Second.");
        QVERIFY(workspace.dialog());
        QVERIFY(workspace.dialog() != first.data());
        QCOMPARE(workspace.part<QLabel>("detail")->text(), QString("Second."));
        QTRY_VERIFY(first.isNull());

        workspace.workbench.clearSheet();
        QVERIFY(!workspace.view.sheetDialog());
    }

    void openButtonIsDisabledWhileBusy()
    {
        Workspace workspace;
        auto* open = workspace.view.findChild<TovoButton*>("open");
        QVERIFY(open->isVisible());
        QCOMPARE(open->text(), QString("Open Videos…"));
        QVERIFY(open->isEnabled());

        workspace.desktop.videoAnswers.push_back(ScriptedDesktop::confirm({"/videos/a.mov"}));
        open->click();
        QCOMPARE(workspace.desktop.videoPanels, 1);
        QCOMPARE(workspace.opened, std::vector<Paths>{Paths{"/videos/a.mov"}});

        workspace.hold();
        QVERIFY(!open->isEnabled());
        (*workspace.workbench.cancel())();
        workspace.notice.open();
        QTRY_VERIFY(!workspace.workbench.busy());
        QVERIFY(open->isEnabled());
    }

    void logoOpensAbout()
    {
        Workspace workspace;
        auto* logo = workspace.view.findChild<QAbstractButton*>("about");
        QCOMPARE(logo->accessibleName(), QString("About TovoExtract"));
        QCOMPARE(logo->toolTip(), QString("About TovoExtract"));
        QSignalSpy about(&workspace.view, &WorkspaceView::aboutRequested);
        QTest::mouseClick(logo, Qt::LeftButton);
        QCOMPARE(about.size(), 1);
    }

    void dropsGoToTheWorkbenchUnlessBusy()
    {
        Workspace workspace;
        const auto data = videosAndALink();
        QVERIFY(dropOn(workspace.view, *data));
        QTRY_COMPARE(workspace.opened.size(), size_t(1));
        QCOMPARE(workspace.opened.front(), (Paths{"/videos/a.mov", "/videos/c.m4v"}));

        workspace.hold();
        QVERIFY(!dropOn(workspace.view, *data));
        QCoreApplication::processEvents();
        QCOMPARE(workspace.opened.size(), size_t(1));
    }
};

TOVO_THEMED_QTEST_MAIN(WorkspaceViewTest)

#include "WorkspaceViewTest.moc"
