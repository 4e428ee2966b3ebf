/*
 * Builds the row for one queued job and keeps its track display in step with the job. The
 * constructor lays out the name, the detail line, the track and the Remove button, then calls
 * sync() for the first selection and spoken name. A choice in the picker goes to the model by job
 * id and then through sync(), the same way a change from outside comes in.
 */
#include "JobRow.h"

#include "AudioJob.h"
#include "ClampedLabel.h"
#include "PickerBox.h"
#include "TimeLabel.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

JobRow::JobRow(const AudioJob& job, ToolModel& model, QWidget* parent) : TovoCard(10, parent), jobId_(job.id())
{
    setObjectName(QStringLiteral("jobRow"));
    TovoAccessible::setRole(this, QAccessible::ListItem);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QString fileName = ToolText::display(job.url().filename());

    auto* name = new ClampedLabel(1);
    name->setObjectName(QStringLiteral("fileName"));
    name->setFont(ToolText::medium());
    name->setText(fileName);

    auto* detail = new ClampedLabel(0);
    detail->setObjectName(QStringLiteral("jobDetail"));
    detail->setFont(ToolText::caption());
    // An issue takes the place of the duration; spokenText() makes the same choice, so the row
    // reads as it looks.
    if (job.issue) {
        detail->setText(ToolText::display(*job.issue));
        detail->setColour(ToolText::orange());
    } else {
        detail->setText(QString::fromStdString(timeLabel(job.duration)));
        detail->setColour(TovoStyle::muted());
    }

    auto* text = new QVBoxLayout;
    text->setSpacing(5);
    text->addWidget(name);
    text->addWidget(detail);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addLayout(text, 1);
    // The least gap to the controls: the spacing on both sides of an 8-pixel spacer.
    row->addSpacing(8 + 12);

    // Two or more tracks give a picker, one gives a plain label, and none leaves the space empty.
    if (job.tracks.size() >= 2) {
        picker_ = new PickerBox;
        picker_->setObjectName(QStringLiteral("trackPicker"));
        picker_->setAccessibleName(QStringLiteral("Audio track for ") + fileName);
        // As wide as its longest label where the window has room, narrower (cut
        // with "…" and the whole label in its tooltip) where it hasn't.
        picker_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Each entry carries its track index as data. It is stored as qint64 because sync() looks
        // it up with a value of that type.
        for (std::size_t i = 0; i < job.tracks.size(); ++i)
            picker_->addItem(ToolText::display(job.tracks[i].label()), qint64(i));
        // activated() comes from a user's choice, not from the setCurrentIndex() inside select(),
        // so sync() can't set this off again. The job is copied because the reference may be gone
        // by then; the model is held by reference and must outlive the row.
        connect(picker_, &PickerBox::activated, this, [this, &model, job](int index) {
            const std::int64_t track = picker_->itemData(index).toLongLong();
            model.chooseTrack(jobId_, track);
            // The queue doesn't sync its rows when only a track changes: the row follows its own choice.
            AudioJob chosen = job;
            chosen.track = track;
            sync(chosen);
        });
        row->addWidget(picker_);
    } else if (job.tracks.size() == 1) {
        auto* track = new ClampedLabel(1);
        track->setObjectName(QStringLiteral("trackLabel"));
        track->setFont(ToolText::caption());
        track->setColour(TovoStyle::muted());
        track->setText(ToolText::display(job.tracks.front().label()));
        row->addWidget(track);
    }

    auto* remove = new TovoButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setAccessibleName(QStringLiteral("Remove ") + fileName);
    connect(remove, &TovoButton::clicked, this, [this, &model] { model.removeJob(jobId_); });
    row->addWidget(remove);

    contentLayout()->addLayout(row);
    // Comes last because it needs the filled picker. shownTrack_ is still empty and so differs
    // from any track, which lets this first call through.
    sync(job);
}

void JobRow::sync(const AudioJob& job)
{
    if (shownTrack_ == job.track)
        return;
    shownTrack_ = job.track;
    // A track that is not among the entries clears the selection, since select() then finds index
    // -1.
    if (picker_)
        picker_->select(qint64(job.track));
    const QString spoken = spokenText(job);
    if (spoken != accessibleName())
        setAccessibleName(spoken);
}

QString JobRow::spokenText(const AudioJob& job)
{
    QStringList parts{ToolText::display(job.url().filename())};
    parts << (job.issue ? ToolText::display(*job.issue) : QString::fromStdString(timeLabel(job.duration)));
    // An index outside the list leaves the track out: with two tracks, 0 and 1 are spoken, while
    // -1 or 2 ends the text after the issue or duration.
    if (job.track >= 0 && std::size_t(job.track) < job.tracks.size())
        parts << ToolText::display(job.tracks[std::size_t(job.track)].label());
    return parts.join(QStringLiteral(", "));
}
