/*
 * Puts each control into a window of its own, filled with the ink colour, and saves a grab of it
 * in the "style" group. Nothing is compared with a reference; the checks cover window exposure and
 * the result of saving. initTestCase runs first, and a skip there makes Qt Test leave out the
 * slots that follow.
 */
#include "Screenshots.h"
#include "ThemedTestMain.h"
#include "TovoButton.h"
#include "TovoCard.h"
#include "TovoLogo.h"
#include "TovoStyle.h"
#include "TovoWebsiteLink.h"
#include "WorkspaceDropZone.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

// Renders each control on the ink surface to PNG files for a person to look at.
class StyleScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TOVO_SKIP_UNLESS_SCREENSHOTS();
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<QString>("state");
        // Gives six rows with tags such as "primary-enabled", which buttons() reuses as picture
        // names.
        for (bool primary : {true, false})
            for (const char* state : {"enabled", "disabled", "pressed"})
                QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(primary ? "primary" : "secondary", state)))
                    << primary << QString::fromLatin1(state);
    }
    void buttons()
    {
        QFETCH(bool, primary);
        QFETCH(QString, state);
        auto* button = new TovoButton(QStringLiteral("Open Videos\u2026"),
                                      primary ? TovoButton::Primary : TovoButton::Secondary);
        button->setEnabled(state != QLatin1String("disabled"));
        // Shows the pressed look without a mouse event.
        button->setDown(state == QLatin1String("pressed"));
        save(QTest::currentDataTag(), button);
    }

    void card()
    {
        auto* label = new QLabel("Queue\n3 videos \u00b7 12:04");
        label->setStyleSheet("color: white;");
        save("card", tovoCard(label), QSize(260, 80));
    }

    void dropZone()
    {
        save("dropzone",
             new WorkspaceDropZone("Drop videos here", "MP4, MOV and M4V", QStringLiteral("Open Videos\u2026")),
             QSize(620, 400));
    }

    void link()
    {
        save("link", new TovoWebsiteLink({}, "Visit ", " to discover more free and paid creative software."),
             QSize(320, 32));
        save("link-one-line", new TovoWebsiteLink({}, "Free and one-off purchase software at "));
    }

    void logo()
    {
        // The logo is a pixmap already, so it is saved as it is, without a host window or margin.
        QVERIFY(Screenshots::save("style", "logo-128", TovoStyle::logo(128)));
        save("logo-widget-70", new TovoLogo(70));
    }

private:
    // Frames the control with room around it so glows and shadows show. Sizes
    // are set explicitly: a scaled offscreen screen is too small for adjustSize().
    static void save(const char* name, QWidget* control, QSize size = {})
    {
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, TovoStyle::ink());
        host.setPalette(palette);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(24, 24, 24, 24);
        // The host becomes the control's parent and deletes it when save() returns, so callers
        // pass a new widget and must not use it afterwards.
        layout->addWidget(control);
        // A default QSize is (-1, -1) and so invalid, which selects the control's own preferred
        // size, with the height recalculated for wrapping content.
        if (!size.isValid()) {
            size = control->sizeHint();
            if (control->hasHeightForWidth())
                size.setHeight(control->heightForWidth(size.width()));
        }
        // 48 is the 24-pixel margin on both sides, so the control gets the size asked for: 260 by
        // 80 makes a host of 308 by 128.
        host.resize(size + QSize(48, 48));
        host.show();
        // A failure here leaves save() but not the calling slot, so link() still goes on to its
        // second picture.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(Screenshots::save("style", QLatin1String(name), host.grab()));
    }
};

TOVO_THEMED_QTEST_MAIN(StyleScreenshotTest)

#include "StyleScreenshotTest.moc"
