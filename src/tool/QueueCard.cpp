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

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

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
    // Most changes (a setting, a track, results) leave the queue as it is.
    if (!buildPending_ && jobs.size() == rows_.size()
        && std::equal(jobs.begin(), jobs.end(), rows_.begin(),
                      [](const AudioJob& job, const JobRow* row) { return job.id() == row->jobId(); })) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            rows_[i]->sync(jobs[i]);
        return;
    }
    std::unordered_map<Uuid, JobRow*> built;
    built.reserve(rows_.size());
    for (JobRow* row : rows_)
        built.emplace(row->jobId(), row);

    // Every turn also lays out and chains all the rows built so far, so a
    // turn builds at least a quarter as many rows again as there are: the
    // turns then stay few however slow a row is to make (a debugging build).
    const std::size_t atLeast = rows_.size() / 4;
    std::size_t made = 0;
    QElapsedTimer slice;
    slice.start();
    bool more = false;
    std::vector<JobRow*> rows;
    rows.reserve(jobs.size());
    for (const auto& job : jobs) {
        if (auto kept = built.find(job.id()); kept != built.end()) {
            kept->second->sync(job);
            rows.push_back(kept->second);
            built.erase(kept);
        } else if (made < atLeast || slice.elapsed() < sliceMilliseconds) {
            rows.push_back(new JobRow(job, model_));
            ++made;
        } else {
            more = true;
        }
    }
    // A removed row may be the one whose Remove button is still being clicked.
    for (auto& [id, gone] : built) {
        gone->hide();
        gone->deleteLater();
    }
    if (more)
        scheduleBuild();
    if (rows == rows_)
        return;

    // Each row that shows on its own lays out the whole list again, which
    // over thousands of rows is quadratic: the rows show with the list's
    // layout switched off, and it lays them all out once afterwards, before
    // anything paints them where they were made.
    rowsLayout_->setEnabled(false);
    // Rows that only join the end leave the ones before them where they are.
    std::size_t from = 0;
    if (rows.size() > rows_.size() && std::equal(rows_.begin(), rows_.end(), rows.begin())) {
        from = rows_.size();
    } else {
        while (rowsLayout_->count() > 1)
            delete rowsLayout_->takeAt(0);
    }
    for (std::size_t i = from; i < rows.size(); ++i) {
        rowsLayout_->insertWidget(int(i), rows[i]);
        rows[i]->show();
    }
    rowsLayout_->setEnabled(true);
    rowsLayout_->activate();
    rows_ = std::move(rows);
    emit rowsChanged();
}

void QueueCard::scheduleBuild()
{
    if (buildPending_)
        return;
    buildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            buildPending_ = false;
            syncRows();
        },
        Qt::QueuedConnection);
}
