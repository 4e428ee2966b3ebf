/*
 * Checks the theme's colours, gradients, title markup and logo, and the look of widgets that Qt
 * draws by itself. Each slot ending in _data fills a table, and Qt Test then runs the slot named
 * without that suffix once per row, where QFETCH reads the columns by name. Drawn results are
 * turned back into plain values before they are compared: runsOf parses rich text, near compares a
 * pixel, and the widget test measures the shade of a grabbed picture. The widget test needs a
 * platform on which windows become exposed.
 */
#include "ThemedTestMain.h"
#include "ThemePalette.h"
#include "TovoStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QAbstractItemView>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <functional>

namespace {

using Run = QPair<QString, QString>; // text, colour name
using Runs = QList<Run>;

// Reads rich text back as runs of (text, colour), the way a label shows it.
Runs runsOf(const QString& html, int* pixelSize = nullptr, bool* bold = nullptr)
{
    // A fragment is a stretch of text with one character format, so neighbouring pieces that look
    // alike come back as one run. Block boundaries leave no trace in the result.
    QTextDocument document;
    document.setHtml(html);
    Runs runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            runs.append({fragment.text(), fragment.charFormat().foreground().color().name()});
            // Overwritten by every fragment, so the caller gets the values of the last one. Text
            // without fragments leaves both outputs as the caller set them.
            if (pixelSize)
                *pixelSize = fragment.charFormat().font().pixelSize();
            if (bold)
                *bold = fragment.charFormat().font().weight() == QFont::Bold;
        }
    return runs;
}

// Within rounding of the pixel centres a gradient is sampled at.
bool near(QRgb pixel, const QColor& colour)
{
    // Alpha is left out of the comparison. For a red of 178, the values 176 to 180 pass.
    return qAbs(qRed(pixel) - colour.red()) <= 2 && qAbs(qGreen(pixel) - colour.green()) <= 2
        && qAbs(qBlue(pixel) - colour.blue()) <= 2;
}

} // namespace

// Makes the gradient known to Qt's meta-type system, through which addColumn and QFETCH identify a
// column's type. The macro has to stand at global scope.
Q_DECLARE_METATYPE(QLinearGradient)

class PaletteTest : public QObject {
    Q_OBJECT

private slots:
    void themeRGBReadsRRGGBB_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("accent") << quint32(0x52E8B8) << 82 << 232 << 184;
        // Only the low 24 bits may count: 0xFF52E8B8 has to give the same 82, 232, 184 as the row
        // above.
        QTest::newRow("top byte ignored") << quint32(0xFF52E8B8) << 82 << 232 << 184;
        QTest::newRow("stray top bits") << quint32(0x12345678) << 0x34 << 0x56 << 0x78;
        QTest::newRow("black") << quint32(0) << 0 << 0 << 0;
        QTest::newRow("white") << quint32(0xFFFFFF) << 255 << 255 << 255;
    }
    void themeRGBReadsRRGGBB()
    {
        QFETCH(quint32, value);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const ThemeRGB rgb(value);
        // Channels are fractions of 255, so 82 is expected as about 0.3216.
        QCOMPARE(rgb.red(), red / 255.0);
        QCOMPARE(rgb.green(), green / 255.0);
        QCOMPARE(rgb.blue(), blue / 255.0);
        // Equality must ignore the top byte too: 0x12345678 has to equal 0x345678.
        QVERIFY(rgb == ThemeRGB(value & 0xFFFFFFu));
    }

    void forAppPicksRowByExactName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint32>("accent");
        QTest::addColumn<quint32>("highlight");
        QTest::addColumn<quint32>("glow");
        QTest::addColumn<quint32>("shadow");
        // The u suffix matters: the columns are quint32, and a plain literal such as 0x52E8B8
        // would be an int, which Qt Test rejects as a type mismatch.
        const auto own = [](const char* tag, const char* name) {
            QTest::newRow(tag) << name << 0x52E8B8u << 0xB2FFE4u << 0x20D6A6u << 0x057C6Au;
        };
        const auto fallback = [](const char* tag, const char* name) {
            QTest::newRow(tag) << name << 0xFFA964u << 0xFFDDB1u << 0xFF813Au << 0xCD451Eu;
        };
        // One spelling gets its own row of colours. A change of case, an added space, a mere
        // prefix or an empty name must all land on the fallback instead of a near match.
        own("own name", "TovoExtract");
        fallback("other case", "tovoextract");
        fallback("empty", "");
        fallback("trailing space", "TovoExtract ");
        fallback("prefix only", "Tovo");
        fallback("unknown", "Somebody Else");
    }
    void forAppPicksRowByExactName()
    {
        QFETCH(QString, name);
        QFETCH(quint32, accent);
        QFETCH(quint32, highlight);
        QFETCH(quint32, glow);
        QFETCH(quint32, shadow);
        const ThemePalette palette = ThemePalette::forApp(name);
        QVERIFY(palette.accent() == ThemeRGB(accent));
        QVERIFY(palette.highlight() == ThemeRGB(highlight));
        QVERIFY(palette.glow() == ThemeRGB(glow));
        QVERIFY(palette.shadow() == ThemeRGB(shadow));
    }

    void colourTokens_data()
    {
        QTest::addColumn<QColor>("token");
        QTest::addColumn<QString>("rgb");
        QTest::addColumn<double>("alpha");
        QTest::newRow("accent") << TovoStyle::accent() << "#52e8b8" << 1.0;
        QTest::newRow("highlight") << TovoStyle::highlight() << "#b2ffe4" << 1.0;
        QTest::newRow("glow") << TovoStyle::glow() << "#20d6a6" << 1.0;
        QTest::newRow("ink") << TovoStyle::ink() << "#0a0b0f" << 1.0;
        QTest::newRow("muted") << TovoStyle::muted() << "#a6adbf" << 1.0;
        QTest::newRow("panel") << TovoStyle::panel() << "#14161d" << 1.0;
        QTest::newRow("raised") << TovoStyle::raised() << "#1b1d25" << 1.0;
        // QColor::name() leaves out alpha, hence the separate column: the border is plain white
        // and differs by its 12% opacity.
        QTest::newRow("border") << TovoStyle::border() << "#ffffff" << 0.12;
    }
    void colourTokens()
    {
        QFETCH(QColor, token);
        QFETCH(QString, rgb);
        QFETCH(double, alpha);
        QCOMPARE(token.name(), rgb);
        // QColor keeps 16 bits per channel, so 0.12 reads back as about 0.119997. The bound still
        // catches an alpha cut to 8 bits, where 31/255 is 0.1216.
        QVERIFY(qAbs(token.alphaF() - alpha) < 1e-3);
        // Fractions outside 0 to 1 would make QColor report ExtendedRgb instead.
        QCOMPARE(token.spec(), QColor::Rgb);
    }

    // The bound of 1e-4 is finer than an 8-bit step. Ink's blue of 0.057 is 14.5 of 255 and is
    // named 0f, but 15/255 is 0.0588, which is 0.0018 away and would fail.
    void exactFractions()
    {
        // The 8-bit names above round; the fractions are what the tokens hold.
        QVERIFY(qAbs(TovoStyle::ink().blueF() - 0.057) < 1e-4);
        QVERIFY(qAbs(TovoStyle::panel().greenF() - 0.087) < 1e-4);
        QVERIFY(qAbs(TovoStyle::raised().redF() - 0.107) < 1e-4);
    }

    void corner() { QCOMPARE(TovoStyle::corner, 16.0); }

    void gradients_data()
    {
        QTest::addColumn<QLinearGradient>("gradient");
        QTest::addColumn<QGradientStops>("stops");
        QTest::newRow("launch") << TovoStyle::launch()
                                << QGradientStops{{0.0, TovoStyle::raised()}, {0.5, TovoStyle::ink()},
                                                  {1.0, QColor(Qt::black)}};
        QTest::newRow("actionFill") << TovoStyle::actionFill()
                                    << QGradientStops{{0.0, TovoStyle::highlight()}, {1.0, TovoStyle::accent()}};
    }
    void gradients()
    {
        QFETCH(QLinearGradient, gradient);
        QFETCH(QGradientStops, stops);
        QCOMPARE(gradient.stops(), stops);
        // In this mode the coordinates are fractions of the filled shape's bounding box, so (0, 0)
        // to (1, 1) runs from its top-left to its bottom-right corner at any size.
        QCOMPARE(gradient.coordinateMode(), QGradient::ObjectMode);
        QCOMPARE(gradient.start(), QPointF(0, 0));
        QCOMPARE(gradient.finalStop(), QPointF(1, 1));

        // For right-to-left layouts x is flipped while y and the stops stay, so the gradient runs
        // from the top-right to the bottom-left corner.
        const QLinearGradient mirrored = TovoStyle::directed(gradient, Qt::RightToLeft);
        QCOMPARE(mirrored.start(), QPointF(1, 0));
        QCOMPARE(mirrored.finalStop(), QPointF(0, 1));
        QCOMPARE(mirrored.stops(), stops);
        QCOMPARE(TovoStyle::directed(gradient, Qt::LeftToRight).start(), QPointF(0, 0));
    }

    void gradientFillsAnyShape()
    {
        // Object-bounding coordinates: the top-left pixel of any filled rect is the first stop.
        QImage image(200, 40, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. The check just outside the rectangle depends on
        // this fill.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The rectangle starts at x = 100 on purpose: a gradient laid out from the image's origin
        // would not show its first stop there.
        painter.fillRect(QRect(100, 0, 100, 40), TovoStyle::actionFill());
        // Painting has to be finished before the pixels are read.
        painter.end();
        QVERIFY(near(image.pixel(100, 0), TovoStyle::highlight()));
        // The centre of the last pixel lies at (0.995 + 0.9875) / 2 = 0.991 of the way. Red falls
        // by 96 from one stop to the other, so it is off by less than 1, inside near's tolerance.
        QVERIFY(near(image.pixel(199, 39), TovoStyle::accent()));
        QVERIFY(!near(image.pixel(99, 0), TovoStyle::highlight()));
    }

    void title_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Runs>("runs");
        const QString accent = TovoStyle::accent().name();
        QTest::newRow("own name") << "TovoExtract" << Runs{{"Tovo", "#ffffff"}, {"Extract", accent}};
        QTest::newRow("four characters") << "Tovo" << Runs{{"Tovo", "#ffffff"}};
        // The white part is the fixed word, not a cut of the name, so a name of two characters
        // still shows it in full.
        QTest::newRow("shorter") << "Tv" << Runs{{"Tovo", "#ffffff"}};
        // The accent accounts for a code unit of its own. Skipping four code units would leave
        // "oMix" in the second run; skipping four visible characters leaves "Mix".
        QTest::newRow("combining mark counts once")
            << QStringLiteral("To\u0301voMix") << Runs{{"Tovo", "#ffffff"}, {"Mix", accent}};
        // Unescaped, the tag would be taken as markup and vanish from the text that runsOf reads
        // back.
        QTest::newRow("markup shown verbatim") << "Tovo<b>&" << Runs{{"Tovo", "#ffffff"}, {"<b>&", accent}};
    }
    void title()
    {
        QFETCH(QString, name);
        QFETCH(Runs, runs);
        // These starting values fail the checks below if the title yields no fragment at all.
        int pixelSize = 0;
        bool bold = false;
        QCOMPARE(runsOf(TovoStyle::title(28, name), &pixelSize, &bold), runs);
        QCOMPARE(pixelSize, 28);
        QVERIFY(bold);
    }

    void titleDefaultsToTheTool()
    {
        // value(1) returns an empty pair when there is no second run, so a missing run shows up as
        // a failed comparison rather than an out-of-range access.
        QCOMPARE(runsOf(TovoStyle::title(24)).value(1).first, QStringLiteral("Extract"));
    }

    void logoRendersIcon_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("drop zone") << 70 << 1.0;
        QTest::newRow("128") << 128 << 1.0;
        // A size of 43 at ratio 2 needs a pixmap of 86 by 86 pixels that still reports 43 by 43 in
        // layout units.
        QTest::newRow("header on a dense screen") << 43 << 2.0;
    }
    void logoRendersIcon()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        const QPixmap logo = TovoStyle::logo(size, ratio);
        QVERIFY(!logo.isNull());
        QCOMPARE(logo.deviceIndependentSize(), QSizeF(size, size));
        QCOMPARE(logo.devicePixelRatio(), ratio);
        const QImage image = logo.toImage();
        QCOMPARE(image.size(), QSize(qRound(size * ratio), qRound(size * ratio)));
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the tile's rounded corner leaves the corner clear
    }

    void appIcon() { QVERIFY(!TovoStyle::appIcon().pixmap(32, 32).isNull()); }

    // What Qt draws by itself under the theme: each opened the way the
    // application opens it, then its surface read back from the screen.
    void stockWidgetsAreDark_data()
    {
        // Each row carries a function that opens one widget as a child of the given window and
        // returns the top-level widget to inspect, or null if none appeared.
        QTest::addColumn<std::function<QWidget*(QWidget&)>>("open");
        QTest::newRow("pick-list") << std::function<QWidget*(QWidget&)>([](QWidget& window) -> QWidget* {
            auto* picker = new QComboBox(&window);
            picker->addItems({"M4A", "WAV", "AIFF"});
            picker->show();
            picker->showPopup();
            // The open list lives in a popup window of its own, so the view's window is inspected,
            // not the combo box.
            return picker->view()->window();
        });
        QTest::newRow("menu") << std::function<QWidget*(QWidget&)>([](QWidget& window) -> QWidget* {
            auto* menu = new QMenu(&window);
            menu->addAction("About TovoExtract");
            menu->addAction("Quit TovoExtract");
            // popup() returns at once, whereas exec() would block the test until the menu closed.
            // The dialogs below use show() for the same reason.
            menu->popup(QPoint(20, 20));
            return menu;
        });
        QTest::newRow("tooltip") << std::function<QWidget*(QWidget&)>([](QWidget& window) -> QWidget* {
            QToolTip::showText(window.mapToGlobal(QPoint(10, 10)), "Opens the TovoTools website", &window);
            // Qt creates the tooltip's widget internally and hands out no pointer, so it is found
            // by its class name among the visible top-level widgets.
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->inherits("QTipLabel") && widget->isVisible())
                    return widget;
            return nullptr;
        });
        QTest::newRow("file dialog") << std::function<QWidget*(QWidget&)>([](QWidget& window) -> QWidget* {
            auto* dialog = new QFileDialog(&window);
            // A native dialog would be drawn by the platform, leaving nothing of Qt's own painting
            // to measure.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->show();
            return dialog;
        });
        QTest::newRow("message box") << std::function<QWidget*(QWidget&)>([](QWidget& window) -> QWidget* {
            auto* box = new QMessageBox(QMessageBox::Information, "TovoExtract", "Nothing to show.", QMessageBox::Ok, &window);
            box->show();
            return box;
        });
    }
    void stockWidgetsAreDark()
    {
        QFETCH(std::function<QWidget*(QWidget&)>, open);
        QWidget window;
        window.resize(400, 300);
        window.show();
        // The parent has to be on screen first, since the openers place their popups relative to
        // it or on top of it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* shown = open(window);
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // grab() has the widget paint itself into a pixmap, so windows lying over it do not spoil
        // the picture.
        const QImage picture = shown->grab().toImage();
        // Most of the surface is background; its median shade says what the user sees.
        std::vector<int> shades;
        for (int y = 0; y < picture.height(); y += 3)
            for (int x = 0; x < picture.width(); x += 3)
                shades.push_back(qGray(picture.pixel(x, y)));
        // Puts the median in the middle slot without a full sort; the other elements stay in no
        // useful order. Light text and icons do not move the median while they cover less than
        // half of the samples.
        std::nth_element(shades.begin(), shades.begin() + long(shades.size() / 2), shades.end());
        QVERIFY2(shades[shades.size() / 2] < 60, qPrintable(QString::number(shades[shades.size() / 2])));
        QCOMPARE(shown->palette().color(QPalette::WindowText), QColor(Qt::white));
        // Asks for the tooltip to go before the next row. A failed check above returns from the
        // slot before reaching this.
        QToolTip::hideText();
    }
};

TOVO_THEMED_QTEST_MAIN(PaletteTest)

#include "PaletteTest.moc"
