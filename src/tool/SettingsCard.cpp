#include "SettingsCard.h"

#include "OutputFormat.h"

#include "AudioKind.h"
#include "AudioQuality.h"
#include "LoudnessPresets.h"
#include "ClampedLabel.h"
#include "PickerBox.h"
#include "ResultList.h"
#include "ScrollList.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int contentWidth = 264;

// A hairline across the card between the output settings and the destination.
class Divider : public QWidget {
public:
    Divider()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TovoStyle::border()); }
};

QLabel* heading(const QString& text)
{
    auto* label = ToolText::label(text, ToolText::headline(), ToolText::plain());
    TovoAccessible::setRole(label, QAccessible::Heading);
    label->setAccessibleName(text);
    return label;
}

// A figure in dB as a picker shows it, with a true minus sign: "−16".
QString decibels(double value)
{
    const QString figure = QString::number(std::abs(value), 'g', 3);
    return value < 0 ? QStringLiteral("−") + figure : figure;
}

QString loudnessEntry(const LoudnessPreset& preset)
{
    return QString::fromUtf8(preset.title.data(), qsizetype(preset.title.size())) + QStringLiteral(" ")
           + decibels(preset.integrated) + QStringLiteral(" LUFS");
}

} // namespace

SettingsCard::SettingsCard(ToolModel& model, QWidget* parent)
    : TovoCard(14, parent)
    , model_(model)
    , format_(new PickerBox)
    , quality_(new PickerBox)
    , rate_(new PickerBox)
    , bits_(new PickerBox)
    , loudness_(new PickerBox)
    , rateRow_(nullptr)
    , bitsRow_(nullptr)
    , bitRate_(new ClampedLabel(0))
    , loudnessCaption_(new ClampedLabel(0))
    , output_(new ScrollList(QWIDGETSIZE_MAX, ScrollList::Kind::Panel))
    , destination_(new ClampedLabel(2))
    , reset_(new TovoButton(QStringLiteral("Reset")))
    , summary_(ToolText::label(QString(), ToolText::caption(), ToolText::plain()))
    , results_(new ResultList)
    , reveal_(new TovoButton(QStringLiteral("Show in Folder")))
    , start_(new TovoButton(QStringLiteral("Start Extraction"), TovoButton::Primary))
{
    setObjectName(QStringLiteral("settingsCard"));
    setFixedWidth(contentWidth + 2 * padding());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    format_->setObjectName(QStringLiteral("formatPicker"));
    for (AudioKind kind : AudioKind::allCases)
        format_->addItem(QString::fromUtf8(kind.rawValue()), int(kind));
    connect(format_, &PickerBox::activated, this, [this](int index) {
        model_.setKind(AudioKind(AudioKind::Value(format_->itemData(index).toInt())));
    });

    quality_->setObjectName(QStringLiteral("qualityPicker"));
    for (AudioQuality quality : AudioQuality::allCases)
        quality_->addItem(QString::fromUtf8(quality.rawValue()), int(quality));
    connect(quality_, &PickerBox::activated, this, [this](int index) {
        model_.setQuality(AudioQuality(AudioQuality::Value(quality_->itemData(index).toInt())));
    });

    rate_->setObjectName(QStringLiteral("sampleRatePicker"));
    rate_->addItem(QStringLiteral("44.1 kHz"), qint64(44100));
    rate_->addItem(QStringLiteral("48 kHz"), qint64(48000));
    connect(rate_, &PickerBox::activated, this,
            [this](int index) { model_.setRate(rate_->itemData(index).toLongLong()); });

    bits_->setObjectName(QStringLiteral("bitDepthPicker"));
    bits_->addItem(QStringLiteral("16 bit"), qint64(16));
    bits_->addItem(QStringLiteral("24 bit"), qint64(24));
    connect(bits_, &PickerBox::activated, this,
            [this](int index) { model_.setBits(bits_->itemData(index).toLongLong()); });

    bitRate_->setObjectName(QStringLiteral("bitRateCaption"));
    bitRate_->setFont(ToolText::caption());
    bitRate_->setColour(TovoStyle::muted());

    // Entry 0 is Off, then each preset in its table's order.
    loudness_->setObjectName(QStringLiteral("loudnessPicker"));
    loudness_->addItem(QStringLiteral("Off"), 0);
    for (std::size_t i = 0; i < loudnessPresets.size(); ++i)
        loudness_->addItem(loudnessEntry(loudnessPresets[i]), int(i + 1));
    connect(loudness_, &PickerBox::activated, this, [this](int index) {
        const int entry = loudness_->itemData(index).toInt();
        model_.setLoudness(entry == 0 ? std::nullopt
                                      : std::optional(loudnessPresets[std::size_t(entry - 1)].integrated));
    });
    loudnessCaption_->setObjectName(QStringLiteral("loudnessCaption"));
    loudnessCaption_->setFont(ToolText::caption());
    loudnessCaption_->setColour(TovoStyle::muted());

    destination_->setObjectName(QStringLiteral("destination"));
    destination_->setFont(ToolText::caption());
    destination_->setColour(TovoStyle::muted());

    auto* choose = new TovoButton(QStringLiteral("Choose Folder…"));
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    connect(choose, &TovoButton::clicked, &model_, &ToolModel::chooseFolder);
    reset_->setObjectName(QStringLiteral("resetFolderButton"));
    connect(reset_, &TovoButton::clicked, &model_, &ToolModel::resetFolder);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->setSpacing(8);
    folderButtons->addWidget(choose);
    folderButtons->addWidget(reset_);
    folderButtons->addStretch();

    summary_->setObjectName(QStringLiteral("resultSummary"));
    reveal_->setObjectName(QStringLiteral("revealButton"));
    connect(reveal_, &TovoButton::clicked, &model_, &ToolModel::reveal);
    start_->setObjectName(QStringLiteral("startButton"));
    connect(start_, &TovoButton::clicked, &model_, &ToolModel::start);

    // The output settings and the destination scroll as one when the window
    // is too short for them, so that a picker or a caption more never makes
    // the window grow; the results and Start Extraction stay at the bottom.
    output_->setObjectName(QStringLiteral("outputSettings"));
    QVBoxLayout* stack = output_->itemsLayout();
    stack->setSpacing(16);
    stack->addWidget(heading(QStringLiteral("Audio output")));
    stack->addWidget(pickerRow(QStringLiteral("Format"), format_));
    stack->addWidget(pickerRow(QStringLiteral("Quality"), quality_));
    stack->addWidget(bitRate_);
    rateRow_ = pickerRow(QStringLiteral("Sample rate"), rate_);
    bitsRow_ = pickerRow(QStringLiteral("Bit depth"), bits_);
    stack->addWidget(rateRow_);
    stack->addWidget(bitsRow_);
    stack->addWidget(pickerRow(QStringLiteral("Loudness"), loudness_));
    stack->addWidget(loudnessCaption_);
    stack->addWidget(new Divider);
    stack->addWidget(heading(QStringLiteral("Save to")));
    stack->addWidget(destination_);
    stack->addLayout(folderButtons);

    QVBoxLayout* card = contentLayout();
    card->setSpacing(16);
    card->addWidget(output_);
    // At least 8 pixels of its own between the spacing on either side (a
    // box layout puts none next to a spacer), never less however short the
    // window; it keeps the results and the start button at the bottom of the card.
    card->addSpacerItem(new QSpacerItem(0, 8 + 16, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    card->addWidget(summary_);
    // The results keep the height of their lines (up to their fit limit):
    // when the window is short, the output settings above scroll instead.
    results_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    card->addWidget(results_);
    card->addWidget(reveal_, 0, Qt::AlignLeft);
    card->addWidget(start_, 0, Qt::AlignLeft);

    // The pickers line up behind the widest of their labels.
    int labelWidth = 0;
    for (auto* label : findChildren<QLabel*>(QStringLiteral("pickerLabel")))
        labelWidth = qMax(labelWidth, label->sizeHint().width());
    for (auto* label : findChildren<QLabel*>(QStringLiteral("pickerLabel")))
        label->setFixedWidth(labelWidth);

    refresh();
}

QWidget* SettingsCard::pickerRow(const QString& title, PickerBox* picker)
{
    auto* row = new QWidget;
    auto* label = ToolText::label(title, ToolText::body(), ToolText::plain());
    label->setObjectName(QStringLiteral("pickerLabel"));
    // A label reads as part of its picker, so it dims with it.
    QPalette dimmed = label->palette();
    dimmed.setColor(QPalette::Disabled, QPalette::WindowText, TovoStyle::faded(ToolText::plain(), 0.42));
    label->setPalette(dimmed);
    label->setBuddy(picker);
    picker->setAccessibleName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(picker, 1);
    return row;
}

QString SettingsCard::qualityCaption(const AudioSettings& settings)
{
    const OutputFormat& row = outputFormat(settings.kind);
    const QString codec = QString::fromUtf8(row.codecName);
    const QString rate = QString::number(row.bitRate(settings.quality) / 1000) + QStringLiteral(" kbps ") + codec;
    const QString kind = QString::fromUtf8(settings.kind.rawValue());
    switch (settings.quality) {
    case AudioQuality::original:
        if (settings.kind == AudioKind::wav || settings.kind == AudioKind::aiff)
            return QStringLiteral("Keeps each video’s sample rate; 24 bits for deeper sources");
        if (row.lossless())
            return QStringLiteral("Keeps FLAC audio as it is; other audio at each video’s sample rate");
        if (settings.kind == AudioKind::m4a)
            return QStringLiteral("Keeps AAC audio as it is; other audio at 256 kbps");
        return QStringLiteral("Keeps ") + kind + QStringLiteral(" audio as it is; other audio at ")
             + QString::number(row.bitRate(settings.quality) / 1000) + QStringLiteral(" kbps");
    case AudioQuality::speech:
        return row.lossless() ? QStringLiteral("One channel at 16 kHz, for speech-to-text tools")
                              : rate + QStringLiteral(", one channel, for speech-to-text tools");
    default:
        return rate;
    }
}

void SettingsCard::refresh()
{
    const AudioSettings& settings = model_.settings();
    const bool pcm = model_.isPcmFormat();
    format_->select(int(settings.kind));
    quality_->select(int(settings.quality));
    bits_->select(qint64(settings.bits));
    // Speech's 16 kHz is an entry of the rate picker only while Speech is chosen.
    const bool speech = settings.quality == AudioQuality::speech;
    if (const int slow = rate_->findData(qint64(16000)); speech && slow < 0)
        rate_->insertItem(0, QStringLiteral("16 kHz"), qint64(16000));
    else if (!speech && slow >= 0)
        rate_->removeItem(slow);
    rate_->select(qint64(settings.rate));
    // Original takes rate and depth from each video, so their pickers give way to a line saying so.
    const bool original = settings.quality == AudioQuality::original;
    bitRate_->setVisible(!pcm || original || speech);
    rateRow_->setVisible(pcm && !original);
    bitsRow_->setVisible(pcm && !original);
    bitRate_->setText(qualityCaption(settings));

    int loudnessEntry = settings.loudness ? -1 : 0;
    for (std::size_t i = 0; i < loudnessPresets.size(); ++i)
        if (settings.loudness && settings.loudness->integrated == loudnessPresets[i].integrated)
            loudnessEntry = int(i + 1);
    loudness_->select(loudnessEntry);
    loudnessCaption_->setText(settings.loudness
                                  ? QStringLiteral("One gain to ") + decibels(settings.loudness->integrated)
                                        + QStringLiteral(" LUFS; true peaks held at ")
                                        + decibels(settings.loudness->truePeak) + QStringLiteral(" dBTP")
                                  : QStringLiteral("Each video keeps its own level"));

    const auto& folder = model_.folder();
    destination_->setText(folder ? ToolText::display(*folder) : QStringLiteral("Each video’s source folder"));
    reset_->setVisible(folder.has_value());

    const bool shown = !model_.results().empty();
    summary_->setVisible(shown);
    results_->setVisible(shown);
    reveal_->setVisible(shown);
    summary_->setText(QString::number(model_.savedCount()) + QStringLiteral(" saved · ")
                       + QString::number(model_.failedCount()) + QStringLiteral(" failed"));
    results_->setResults(model_.results());
    results_->setAccessibleName(QStringLiteral("Results: ") + summary_->text());
    reveal_->setEnabled(model_.canReveal());

    start_->setEnabled(model_.canStart());
}

void SettingsCard::presentResults()
{
    // A reader announces the focused list by its name, which leads with the
    // summary; where Qt can announce without moving anything, it says so too.
    // A keyboard reason, so the ring shows when the work was started from the keyboard.
    results_->setFocus(Qt::ShortcutFocusReason);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent announcement(results_, summary_->text());
    QAccessible::updateAccessibility(&announcement);
#endif
}

QWidget* SettingsCard::restingFocus() const
{
    return start_->isVisibleTo(this) && start_->isEnabled() ? start_ : nullptr;
}
