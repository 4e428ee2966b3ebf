/*
 * Lays out a fixed-size window once, in the constructor, and then shows and hides that same
 * instance. The Done button and three key shortcuts lead to QWidget::close(), which hides the
 * window as long as WA_DeleteOnClose stays unset; setting it would destroy the widgets and the
 * position kept with them. showAbout() centres the window on its first call, tracked by placed_,
 * then focuses Done and brings the window forward. paintEvent() fills the backdrop behind the
 * child widgets.
 */
#include "AboutWindow.h"

#include "BackgroundMover.h"
#include "Product.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoCard.h"
#include "TovoLogo.h"
#include "TovoStyle.h"
#include "TovoWebsiteLink.h"
#include "platform/desktop/DesktopServices.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    return result;
}

void setColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

AboutWindow::AboutWindow(desktop::DesktopServices& desktop, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("About %1").arg(QString::fromUtf8(Product::name)));
    TovoAccessible::setRole(this, QAccessible::Dialog);
    setFixedSize(designWidth, designHeight);
    BackgroundMover::install(this);

    // Of the 730 px width, 72 go to the side margins, 27 to the gap and 265 to the card, which
    // leaves 366 for the identity column.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 36, 36, 36);
    row->setSpacing(27);

    auto* identity = new QVBoxLayout;
    identity->setContentsMargins(0, 8, 0, 0);
    identity->setSpacing(21);
    auto* name = new QHBoxLayout;
    name->setSpacing(12);
    name->addWidget(new TovoLogo(68, this), 0, Qt::AlignVCenter);
    auto* title = new QLabel(TovoStyle::title(32), this);
    title->setTextFormat(Qt::RichText);
    name->addWidget(title, 0, Qt::AlignVCenter);
    name->addStretch(1);
    identity->addLayout(name);
    auto* tagline = label(QString::fromUtf8(Product::tagline), 27, QFont::Bold, this);
    tagline->setWordWrap(true);
    identity->addWidget(tagline);
    identity->addStretch(1);
    row->addLayout(identity, 1);

    auto* card = new TovoCard(23, this);
    card->setFixedWidth(265);
    QVBoxLayout* facts = card->contentLayout();
    facts->setSpacing(12);
    auto* versionHeading = label(tr("VERSION"), 10, QFont::Bold, card);
    setColour(versionHeading, TovoStyle::muted());
    facts->addWidget(versionHeading);
    version_ = label(QString::fromStdString(desktop.versionText()), 17, QFont::DemiBold, card);
    // The version comes from outside this class; as plain text, nothing in it is read as markup.
    version_->setTextFormat(Qt::PlainText);
    facts->addWidget(version_);
    // Line distance adds the extra space between the two lines of one paragraph.
    auto* offline = label(QStringLiteral("<p style=\"-qt-line-height-type:line-distance; line-height:4px;\">%1<br>%2</p>")
                              .arg(tr("Works completely offline.").toHtmlEscaped(),
                                   tr("Your files never leave your computer.").toHtmlEscaped()),
                          13, QFont::Normal, card);
    // Both sentences are HTML-escaped before they enter the paragraph, so a translation with an
    // ampersand or angle bracket shows as written.
    offline->setTextFormat(Qt::RichText);
    offline->setWordWrap(true);
    offline->setContentsMargins(0, 5, 0, 0);
    // A separate translation string from the two visible sentences: change them together.
    offline->setAccessibleName(tr("Works completely offline. Your files never leave your computer."));
    facts->addWidget(offline);
    // Takes the spare height, which keeps the link and Done at the card's bottom.
    facts->addStretch(1);
    // The callback holds desktop by reference, so the services must outlive this window.
    websiteLink_ = new TovoWebsiteLink([&desktop](const std::string& address) { desktop.openWebAddress(address); }, tr("Visit "),
                                        tr(" to discover more free and paid creative software."), card);
    facts->addWidget(websiteLink_);
    doneButton_ = new TovoButton(tr("Done"), TovoButton::Primary, card);
    facts->addWidget(doneButton_, 0, Qt::AlignLeading);
    row->addWidget(card);

    // The button lives inside the window, so it can never outlast it.
    connect(doneButton_, &QAbstractButton::clicked, this, &QWidget::close);
    // Return and Enter are different keys to Qt, the main one and the keypad's.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

QString AboutWindow::versionText() const
{
    return version_->text();
}

void AboutWindow::showAbout()
{
    if (!placed_) {
        QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        // The frame is only known once the window has been shown, so the
        // content is what is centred.
        if (screen) {
            // For example, an available area of 1920 by 1040 at the origin has its centre at (959,
            // 519), which puts the 730 by 392 content at (595, 324).
            QRect content(QPoint(), size());
            content.moveCenter(screen->availableGeometry().center());
            setGeometry(content);
        }
        placed_ = true;
    }
    // Done is what a reader should land on; Qt would pick the link, the first Tab stop.
    doneButton_->setFocus(Qt::OtherFocusReason);
    // show() changes nothing on a window already visible; raise() and activateWindow() then bring
    // it forward.
    show();
    raise();
    activateWindow();
}

void AboutWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), TovoStyle::directed(TovoStyle::launch(), layoutDirection()));
}
