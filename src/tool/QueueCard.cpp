#include "QueueCard.h"

#include "JobRow.h"
#include "ScrollList.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "Product.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "Workbench.h"
#include "WorkspaceDropZone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

QueueCard::QueueCard(ToolModel& model, Workbench& workbench, QWidget* parent)
    : TovoCard(14, parent)
    , model_(model)
    , clear_(new TovoButton(QStringLiteral("Clear")))
    , dropZone_(new WorkspaceDropZone(QStringLiteral("Drop videos here"), QStringLiteral("MP4, MOV and M4V"),
                                       QString::fromUtf8(Product::openTitle)))
    , list_(new ScrollList)
    , rowsLayout_(list_->itemsLayout())
{
    setObjectName(QStringLiteral("queueCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* heading = ToolText::label(QStringLiteral("Video queue"), ToolText::headline(), ToolText::plain());
    TovoAccessible::setRole(heading, QAccessible::Heading);
    heading->setAccessibleName(heading->text());
    clear_->setObjectName(QStringLiteral("clearButton"));
    connect(clear_, &TovoButton::clicked, &model_, &ToolModel::clear);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(clear_);

    dropZone_->setObjectName(QStringLiteral("dropZone"));
    dropZone_->openButton()->setObjectName(QStringLiteral("dropZoneOpen"));
    connect(dropZone_, &WorkspaceDropZone::openRequested, &workbench, &Workbench::pick);

    list_->setObjectName(QStringLiteral("queueList"));
    list_->setAccessibleName(heading->text());
    rowsLayout_->setSpacing(9);
    rowsLayout_->addStretch();

    contentLayout()->setSpacing(12);
    contentLayout()->addLayout(header);
    contentLayout()->addWidget(dropZone_, 1);
    contentLayout()->addWidget(list_, 1);
    refresh();
}

void QueueCard::refresh()
{
    const bool empty = model_.queueEmpty();
    clear_->setVisible(!empty);
    dropZone_->setVisible(empty);
    list_->setVisible(!empty);
    syncRows();
}

QWidget* QueueCard::restingFocus() const
{
    QWidget* open = dropZone_->openButton();
    return dropZone_->isVisibleTo(this) && open->isEnabled() ? open : nullptr;
}

void QueueCard::syncRows()
{
    const auto& jobs = model_.jobs();
    const bool same = std::ranges::equal(jobs, rows_, [](const AudioJob& job, const JobRow* row) {
        return job.id() == row->jobId();
    });
    if (same) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            rows_[i]->sync(jobs[i]);
        return;
    }

    std::vector<JobRow*> rows;
    rows.reserve(jobs.size());
    for (const auto& job : jobs) {
        auto kept = std::ranges::find_if(rows_, [&](JobRow* row) { return row && row->jobId() == job.id(); });
        if (kept != rows_.end()) {
            (*kept)->sync(job);
            rows.push_back(std::exchange(*kept, nullptr));
        } else {
            rows.push_back(new JobRow(job, model_));
        }
    }
    // A removed row may be the one whose Remove button is still being clicked.
    for (JobRow* gone : rows_) {
        if (!gone)
            continue;
        gone->hide();
        gone->deleteLater();
    }
    // Laid out again in queue order, ahead of the stretch that keeps them at the top.
    while (rowsLayout_->count() > 1)
        delete rowsLayout_->takeAt(0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        rowsLayout_->insertWidget(int(i), rows[i]);
    rows_ = std::move(rows);
    emit rowsChanged();
}
