#include "SettingsCard.h"

#include "AudioKind.h"
#include "AudioQuality.h"
#include "ClampedLabel.h"
#include "PickerBox.h"
#include "ResultList.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

SettingsCard::SettingsCard(ToolModel& model, QWidget* parent)
    : TovoCard(14, parent)
    , m_model(model)
    , m_format(new PickerBox)
    , m_quality(new PickerBox)
    , m_rate(new PickerBox)
    , m_bits(new PickerBox)
    , m_rateRow(nullptr)
    , m_bitsRow(nullptr)
    , m_bitRate(ToolText::label(QString(), ToolText::caption(), TovoStyle::muted()))
    , m_destination(new ClampedLabel(2))
    , m_reset(new TovoButton(QStringLiteral("Reset")))
    , m_summary(ToolText::label(QString(), ToolText::caption(), ToolText::plain()))
    , m_results(new ResultList)
    , m_reveal(new TovoButton(QStringLiteral("Reveal in Finder")))
    , m_start(new TovoButton(QStringLiteral("Start Extraction"), TovoButton::Primary))
{
    setObjectName(QStringLiteral("settingsCard"));
    setFixedWidth(contentWidth + 2 * padding());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_format->setObjectName(QStringLiteral("formatPicker"));
    for (AudioKind kind : AudioKind::allCases)
        m_format->addItem(fromView(kind.rawValue()), int(kind));
    connect(m_format, &PickerBox::activated, this, [this](int index) {
        m_model.setKind(AudioKind(AudioKind::Value(m_format->itemData(index).toInt())));
    });

    m_quality->setObjectName(QStringLiteral("qualityPicker"));
    for (AudioQuality quality : AudioQuality::allCases)
        m_quality->addItem(fromView(quality.rawValue()), int(quality));
    connect(m_quality, &PickerBox::activated, this, [this](int index) {
        m_model.setQuality(AudioQuality(AudioQuality::Value(m_quality->itemData(index).toInt())));
    });

    m_rate->setObjectName(QStringLiteral("sampleRatePicker"));
    m_rate->addItem(QStringLiteral("44.1 kHz"), qint64(44100));
    m_rate->addItem(QStringLiteral("48 kHz"), qint64(48000));
    connect(m_rate, &PickerBox::activated, this,
            [this](int index) { m_model.setRate(m_rate->itemData(index).toLongLong()); });

    m_bits->setObjectName(QStringLiteral("bitDepthPicker"));
    m_bits->addItem(QStringLiteral("16 bit"), qint64(16));
    m_bits->addItem(QStringLiteral("24 bit"), qint64(24));
    connect(m_bits, &PickerBox::activated, this,
            [this](int index) { m_model.setBits(m_bits->itemData(index).toLongLong()); });

    m_bitRate->setObjectName(QStringLiteral("bitRateCaption"));

    m_destination->setObjectName(QStringLiteral("destination"));
    m_destination->setFont(ToolText::caption());
    m_destination->setColour(TovoStyle::muted());

    auto* choose = new TovoButton(QStringLiteral("Choose Folder…"));
    choose->setObjectName(QStringLiteral("chooseFolderButton"));
    connect(choose, &TovoButton::clicked, &m_model, &ToolModel::chooseFolder);
    m_reset->setObjectName(QStringLiteral("resetFolderButton"));
    connect(m_reset, &TovoButton::clicked, &m_model, &ToolModel::resetFolder);
    auto* folderButtons = new QHBoxLayout;
    folderButtons->setSpacing(8);
    folderButtons->addWidget(choose);
    folderButtons->addWidget(m_reset);
    folderButtons->addStretch();

    m_summary->setObjectName(QStringLiteral("resultSummary"));
    m_reveal->setObjectName(QStringLiteral("revealButton"));
    connect(m_reveal, &TovoButton::clicked, &m_model, &ToolModel::reveal);
    m_start->setObjectName(QStringLiteral("startButton"));
    connect(m_start, &TovoButton::clicked, &m_model, &ToolModel::start);

    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(16);
    stack->addWidget(heading(QStringLiteral("Audio output")));
    stack->addWidget(pickerRow(QStringLiteral("Format"), m_format));
    stack->addWidget(pickerRow(QStringLiteral("Quality"), m_quality));
    stack->addWidget(m_bitRate);
    m_rateRow = pickerRow(QStringLiteral("Sample rate"), m_rate);
    m_bitsRow = pickerRow(QStringLiteral("Bit depth"), m_bits);
    stack->addWidget(m_rateRow);
    stack->addWidget(m_bitsRow);
    stack->addWidget(new Divider);
    stack->addWidget(heading(QStringLiteral("Save to")));
    stack->addWidget(m_destination);
    stack->addLayout(folderButtons);
    // At least 8 pixels of its own between the spacing on either side; it
    // keeps the results and the start button at the bottom of the card.
    stack->addSpacerItem(new QSpacerItem(0, 8 + 16, QSizePolicy::Minimum, QSizePolicy::Expanding));
    stack->addWidget(m_summary);
    stack->addWidget(m_results);
    stack->addWidget(m_reveal, 0, Qt::AlignLeft);
    stack->addWidget(m_start, 0, Qt::AlignLeft);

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

void SettingsCard::refresh()
{
    const AudioSettings& settings = m_model.settings();
    const bool pcm = m_model.isPcmFormat();
    m_format->select(int(settings.kind));
    m_quality->select(int(settings.quality));
    m_rate->select(qint64(settings.rate));
    m_bits->select(qint64(settings.bits));
    // Original takes rate and depth from each video, so their pickers give way to a line saying so.
    const bool original = settings.quality == AudioQuality::original;
    m_bitRate->setVisible(!pcm || original);
    m_rateRow->setVisible(pcm && !original);
    m_bitsRow->setVisible(pcm && !original);
    if (original)
        m_bitRate->setText(pcm ? QStringLiteral("Keeps each video’s sample rate; 24 bits for deeper sources")
                               : QStringLiteral("Keeps AAC audio as it is; other audio at 256 kbps"));
    else
        m_bitRate->setText(QString::number(settings.quality.bitRate() / 1000) + QStringLiteral(" kbps AAC"));

    const auto& folder = m_model.folder();
    m_destination->setText(folder ? ToolText::display(*folder) : QStringLiteral("Each video’s source folder"));
    m_reset->setVisible(folder.has_value());

    const bool shown = !m_model.results().empty();
    m_summary->setVisible(shown);
    m_results->setVisible(shown);
    m_reveal->setVisible(shown);
    m_summary->setText(QString::number(m_model.savedCount()) + QStringLiteral(" saved · ")
                       + QString::number(m_model.failedCount()) + QStringLiteral(" failed"));
    m_results->setResults(m_model.results());
    m_reveal->setEnabled(m_model.canReveal());

    m_start->setEnabled(m_model.canStart());
}
