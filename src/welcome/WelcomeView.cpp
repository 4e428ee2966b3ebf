/*
 * Builds the welcome screen once in the constructor and then switches it between starting and
 * ready. showReady() swaps the starting indicator for the action buttons and enables the Return
 * and Enter shortcuts; it runs once during construction and again on readyChanged. Clicks, keys
 * and drops end in callbacks given by the owner, which are checked before use because they may be
 * empty. The divider and footer widgets reserve space whose geometry paintEvent() reads to draw
 * them.
 */
#include "WelcomeView.h"

#include "BackgroundMover.h"
#include "MediaDrop.h"
#include "Product.h"
#include "StartingIndicator.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "TovoWebsiteLink.h"
#include "WelcomeArtwork.h"
#include "WelcomeState.h"
#include "platform/desktop/DesktopServices.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Not passed to a layout: the main row gets what the divider and footer leave, 418 - 1 - 55 = 362.
// It is here for the static_assert in the constructor, which stops the build when the bands no
// longer add up to designHeight.
constexpr int mainRowHeight = 362;
constexpr int footerHeight = 55;


QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    QFont font = result->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, colour);
    result->setPalette(palette);
    return result;
}

QFont monospaced(const QFont& base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the font really matched, which may be proportional even though a fixed
    // one was asked for. The fallback then asks for the monospace family, with the typewriter hint
    // in case it is missing.
    if (!QFontInfo(font).fixedPitch()) {
        font = base;
        font.setFamilies({QStringLiteral("monospace")});
        font.setStyleHint(QFont::TypeWriter);
    }
    return font;
}

} // namespace

WelcomeView::WelcomeView(WelcomeState& state, desktop::DesktopServices& desktop, const QString& version, Action open,
                         Action continueToWorkspace, ImportFiles importFiles, QWidget* parent)
    : QWidget(parent)
    , state_(&state)
    , open_(std::move(open))
    , continueToWorkspace_(std::move(continueToWorkspace))
    , importFiles_(std::move(importFiles))
{
    setFixedSize(designWidth, designHeight);
    BackgroundMover::install(this);
    // Before launching has finished, the outline still follows a drag; the drop itself is refused.
    drop_ = MediaDrop::install(
        this,
        [this](std::vector<std::filesystem::path> files) {
            if (importFiles_)
                importFiles_(std::move(files));
        },
        [this] { return isReady(); });

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);

    auto* mainRow = new QHBoxLayout;
    mainRow->setSpacing(0);
    screen->addLayout(mainRow, 1);
    mainRow->addWidget(new WelcomeArtwork(this));

    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 0, 30, 0);
    column->setSpacing(15);
    mainRow->addLayout(column, 1);
    // This stretch and the one at the end of the column share the spare height, which centres the
    // content vertically.
    column->addStretch(1);

    // The version sits on the name's baseline; both rest on the row's
    // bottom, so the smaller text is lifted by the difference in descent.
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* title = new QLabel(TovoStyle::title(28), this);
    title->setTextFormat(Qt::RichText);
    auto* versionLabel = label(QStringLiteral("v") + version, 11, QFont::Medium, TovoStyle::muted(), this);
    QFont versionFont = monospaced(versionLabel->font());
    versionFont.setPixelSize(11);
    versionFont.setWeight(QFont::Medium);
    versionLabel->setFont(versionFont);
    // Used for its metrics alone. It has to match the 28 passed to TovoStyle::title(), or the
    // baselines drift apart.
    QFont titleFont = font();
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::Bold);
    // With descents of 7 and 3, say, the version gets a bottom margin of 4; qMax() keeps the
    // margin from going negative when its font has the deeper descent.
    const int lift = QFontMetrics(titleFont).descent() - QFontMetrics(versionFont).descent();
    versionLabel->setContentsMargins(0, 0, 0, qMax(0, lift));
    titleRow->addWidget(title, 0, Qt::AlignBottom);
    titleRow->addWidget(versionLabel, 0, Qt::AlignBottom);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    auto* headline = label(QString::fromUtf8(Product::entryHeadline), 39, QFont::ExtraBold, Qt::white, this);
    QFont headlineFont = headline->font();
    headlineFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.8);
    headline->setFont(headlineFont);
    headline->setWordWrap(true);
    headline->setAccessibleName(headline->text());
    TovoAccessible::setRole(headline, QAccessible::Heading);
    column->addWidget(headline);

    auto* detail = label(QString::fromUtf8(Product::entryDetail), 14, QFont::Normal, TovoStyle::muted(), this);
    detail->setWordWrap(true);
    column->addWidget(detail);

    // Holds the buttons and the drop hint together, so a single setVisible() switches them. Its
    // top margin of 9 matches that of starting_, so whichever is shown begins at the same distance
    // from the text above.
    actions_ = new QWidget(this);
    auto* actions = new QVBoxLayout(actions_);
    actions->setContentsMargins(0, 9, 0, 0);
    actions->setSpacing(15);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    openButton_ = new TovoButton(QString::fromUtf8(Product::openTitle), TovoButton::Primary, actions_);
    workspaceButton_ = new TovoButton(tr("Open Workspace"), TovoButton::Secondary, actions_);
    buttons->addWidget(openButton_, 0, Qt::AlignVCenter);
    buttons->addWidget(workspaceButton_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    actions->addLayout(buttons);
    actions->addWidget(label(tr("You can also drop files here."), 10, QFont::Normal, TovoStyle::muted(), actions_));
    column->addWidget(actions_);

    starting_ = new QWidget(this);
    auto* starting = new QVBoxLayout(starting_);
    starting->setContentsMargins(0, 9, 0, 0);
    startingIndicator_ = new StartingIndicator(tr("Starting %1\u2026").arg(QString::fromUtf8(Product::name)), starting_);
    starting->addWidget(startingIndicator_, 0, Qt::AlignLeading);
    column->addWidget(starting_);
    column->addStretch(1);

    // Drawn by paintEvent(): these only reserve their bands in the layout.
    divider_ = new QWidget(this);
    divider_->setFixedHeight(1);
    screen->addWidget(divider_);
    footer_ = new QWidget(this);
    footer_->setFixedHeight(footerHeight);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(27, 0, 27, 0);
    // desktop is captured by reference and must outlive the view.
    websiteLink_ = new TovoWebsiteLink([&desktop](const std::string& address) { desktop.openWebAddress(address); }, tr("Free and one-off purchase software at "), {}, footer_);
    footer->addWidget(websiteLink_, 0, Qt::AlignLeading | Qt::AlignVCenter);
    footer->addStretch(1);
    screen->addWidget(footer_);
    static_assert(mainRowHeight + 1 + footerHeight == designHeight);

    connect(openButton_, &QAbstractButton::clicked, this, &WelcomeView::openVideos);
    connect(workspaceButton_, &QAbstractButton::clicked, this, [this] {
        if (continueToWorkspace_)
            continueToWorkspace_();
    });
    // Return is the open button's key, as a default button's would be.
    // Holding it down opens one panel, not one per repeat.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, &WelcomeView::openVideos);
        // Kept so that showReady() can switch the keys off until launch is done.
        openKeys_.push_back(shortcut);
    }

    connect(&state, &WelcomeState::readyChanged, this, &WelcomeView::showReady);
    // The signal reports changes alone, so a state that was ready beforehand would go unnoticed
    // without this call.
    showReady(state.isReady());
}

bool WelcomeView::isReady() const
{
    // A null state_ counts as not ready, which also blocks opening.
    return state_ && state_->isReady();
}

void WelcomeView::showReady(bool ready)
{
    // A hidden widget takes no room in the layout, so the two blocks share one place in the
    // column.
    actions_->setVisible(ready);
    starting_->setVisible(!ready);
    for (QShortcut* key : openKeys_)
        key->setEnabled(ready);
}

void WelcomeView::openVideos()
{
    // The key can fire from a queued event after the buttons were hidden.
    if (isReady() && open_)
        open_();
}

// Later fills lie over earlier ones: backdrop, light, then the divider and the translucent footer
// band.
void WelcomeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    painter.fillRect(area, TovoStyle::directed(TovoStyle::launch(), layoutDirection()));

    // Light from the leading edge, behind the artwork. The stops map the
    // glow's start radius onto a plain radial gradient; the clear end keeps
    // the glow's hue so the fade does not pass through grey.
    constexpr qreal startRadius = 15;
    constexpr qreal endRadius = 530;
    // The leading edge is on the right in a right-to-left layout, so the light moves with the
    // artwork.
    const qreal x = layoutDirection() == Qt::RightToLeft ? area.width() : 0;
    QRadialGradient light(QPointF(x, area.height() / 2), endRadius);
    const QColor& glow = TovoStyle::glow();
    // 15 / 530 is about 0.028. The middle stop, (0.028 + 1) / 2 = 0.514, lies at a radius of
    // 272.5, halfway between 15 and 530.
    const qreal start = startRadius / endRadius;
    light.setStops({{0, TovoStyle::faded(glow, 0.27)},
                    {start, TovoStyle::faded(glow, 0.27)},
                    {(start + 1) / 2, TovoStyle::faded(glow, 0.06)},
                    {1, TovoStyle::faded(glow, 0)}});
    painter.fillRect(area, light);

    painter.fillRect(divider_->geometry(), TovoStyle::border());
    // 0.22 * 255 = 56.1 rounds to an alpha of 56, so the backdrop shows through.
    painter.fillRect(footer_->geometry(), QColor(0, 0, 0, qRound(0.22 * 255)));
}

bool WelcomeView::isDropTargeted() const
{
    // Asks the drop handler alone; isReady() plays no part here.
    return drop_->hovering();
}
