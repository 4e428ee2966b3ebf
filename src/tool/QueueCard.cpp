#include "QueueCard.h"

#include "JobRow.h"
#include "ListAccessible.h"
#include "RowStackLayout.h"
#include "ScrollList.h"
#include "TabOrder.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "Product.h"
#include "TovoAccessible.h"
#include "TovoButton.h"
#include "TovoStyle.h"
#include "Workbench.h"
#include "WorkspaceDropZone.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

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
    // The rows stand in blocks, stacked, that place a row that joins without
    // measuring the others again; and a row painted looks past the few rows
    // of its block, not past thousands of siblings. The list reads the rows
    // as its items.
    auto* host = new QWidget;
    host->setProperty(ListAccessible::groupProperty, true);
    stack_ = new RowStackLayout(rowSpacing, host);
    rowsLayout_->addWidget(host);
    rowsLayout_->addStretch();

    contentLayout()->setSpacing(12);
    contentLayout()->addLayout(header);
    contentLayout()->addWidget(dropZone_, 1);
    contentLayout()->addWidget(list_, 1);

    // While working, rows that come into view, by a scroll or a window grown, look disabled too.
    const auto disableInView = [this] {
        if (working_)
            disableBlocksInView();
    };
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, disableInView);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this, disableInView);
    list_->viewport()->installEventFilter(this);
    refresh();
}

bool QueueCard::eventFilter(QObject* watched, QEvent* event)
{
    if (working_ && watched == list_->viewport() && event->type() == QEvent::Resize)
        disableBlocksInView();
    return TovoCard::eventFilter(watched, event);
}

void QueueCard::refresh()
{
    const bool empty = model_.queueEmpty();
    clear_->setVisible(!empty);
    dropZone_->setVisible(empty);
    list_->setVisible(!empty);
    showWorking(model_.busy());
    syncRows();
}

void QueueCard::showWorking(bool working)
{
    if (working == working_)
        return;
    working_ = working;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != list_)
            child->setEnabled(!working);
    list_->verticalScrollBar()->setEnabled(!working);
    if (working) {
        disableBlocksInView();
        return;
    }
    for (QWidget* block : disabledBlocks_)
        block->setEnabled(true);
    disabledBlocks_.clear();
}

void QueueCard::disableBlocksInView()
{
    // The blocks stand in order, top to bottom, in the list's content.
    QWidget* viewport = list_->viewport();
    const auto top = [viewport](const QWidget* block) { return block->mapTo(viewport, QPoint()).y(); };
    auto block = std::ranges::partition_point(
        blocks_, [&](const QWidget* b) { return top(b) + b->height() < 0; });
    for (; block != blocks_.end() && top(*block) <= viewport->height(); ++block)
        if ((*block)->isEnabled()) {
            (*block)->setEnabled(false);
            disabledBlocks_.push_back(*block);
        }
}

QWidget* QueueCard::restingFocus() const
{
    QWidget* open = dropZone_->openButton();
    return dropZone_->isVisibleTo(this) && open->isEnabled() ? open : nullptr;
}

void QueueCard::syncRows()
{
    // Settings, tracks, results and busy leave the queue as it is.
    if (model_.queueVersion() == shownVersion_)
        return;
    shownVersion_ = model_.queueVersion();
    const auto& jobs = model_.jobs();
    // The model adds at the end and removes, never reorders: the rows still
    // match when the jobs they show are still the first ones.
    const bool kept = rows_.size() <= jobs.size()
                      && (rows_.empty()
                          || (rows_.front()->jobId() == jobs.front().id()
                              && rows_.back()->jobId() == jobs[rows_.size() - 1].id()));
    if (!kept)
        dropGoneRows();
    if (rows_.size() < jobs.size())
        buildRows();
}

void QueueCard::dropGoneRows()
{
    std::unordered_set<Uuid> queued;
    queued.reserve(model_.jobs().size());
    for (const auto& job : model_.jobs())
        queued.insert(job.id());
    // A block whose rows all go leaves whole: one widget hidden, not each row.
    std::unordered_map<const QWidget*, int> goneIn;
    for (JobRow* row : rows_)
        if (!queued.contains(row->jobId()))
            ++goneIn[row->parentWidget()];
    std::unordered_set<const QWidget*> whole;
    for (const auto& [block, gone] : goneIn)
        if (gone == block->layout()->count())
            whole.insert(block);
    const auto goesWhole = [&](const QWidget* block) { return whole.contains(block); };
    std::vector<JobRow*> rows;
    for (JobRow* row : rows_) {
        if (queued.contains(row->jobId())) {
            rows.push_back(row);
            continue;
        }
        if (goesWhole(row->parentWidget()))
            continue;
        // Not reparented: that walks the window's whole focus chain, per row.
        row->hide();
        static_cast<RowStackLayout*>(row->parentWidget()->layout())->removeWidget(row);
        bury(row);
    }
    rows_ = std::move(rows);
    std::erase_if(blocks_, [&](QWidget* block) {
        if (!goesWhole(block))
            return false;
        stack_->removeWidget(block);
        std::erase(disabledBlocks_, block);
        block->hide();
        bury(block);
        return true;
    });
    // Blocks before the last may have lost rows.
    stack_->forget();
    emit rowsChanged();
}

void QueueCard::bury(QWidget* gone)
{
    // Deleted a slice per turn, as rows are built, so a Clear of thousands
    // doesn't stall the window; and never within the handler that removed
    // them, which may be a removed row's own Remove button being clicked.
    buried_.emplace_back(gone);
    if (burying_)
        return;
    burying_ = true;
    QMetaObject::invokeMethod(this, &QueueCard::deleteBuried, Qt::QueuedConnection);
}

void QueueCard::deleteBuried()
{
    burying_ = false;
    QElapsedTimer slice;
    slice.start();
    // A row buried alone may have gone since with its block.
    while (!buried_.empty() && slice.elapsed() < sliceMilliseconds) {
        delete buried_.back().data();
        buried_.pop_back();
    }
    if (!buried_.empty()) {
        burying_ = true;
        QMetaObject::invokeMethod(this, &QueueCard::deleteBuried, Qt::QueuedConnection);
    }
}

RowStackLayout* QueueCard::blockWithRoom()
{
    if (blocks_.empty() || blocks_.back()->layout()->count() >= blockRows) {
        auto* block = new QWidget;
        block->setProperty(ListAccessible::groupProperty, true);
        new RowStackLayout(rowSpacing, block);
        stack_->addWidget(block);
        block->show();
        blocks_.push_back(block);
        // A block that joins while working is in view or will be; empty, it costs nothing to disable.
        if (working_) {
            block->setEnabled(false);
            disabledBlocks_.push_back(block);
        }
    }
    return static_cast<RowStackLayout*>(blocks_.back()->layout());
}

void QueueCard::buildRows()
{
    const auto& jobs = model_.jobs();
    const std::size_t from = rows_.size();
    // A build scheduled before a removal or a clear may find nothing left to do.
    if (from >= jobs.size())
        return;
    QElapsedTimer slice;
    slice.start();
    // At least one row a turn, however slow a row is to make (a debugging build).
    do {
        auto* row = new JobRow(jobs[rows_.size()], model_);
        blockWithRoom()->addWidget(row);
        row->show();
        rows_.push_back(row);
    } while (rows_.size() < jobs.size() && slice.elapsed() < sliceMilliseconds);
    if (rows_.size() < jobs.size())
        scheduleBuild();
    if (from == 0) {
        emit rowsChanged();
        return;
    }
    // Joining the end of the chain puts the new rows' stops between the last
    // row's and whatever followed them, as a full pass would.
    const auto before = TabOrder::stops(rows_[from - 1]);
    QWidget* previous = before.empty() ? rows_[from - 1] : before.back();
    for (std::size_t i = from; i < rows_.size(); ++i)
        for (QWidget* stop : TabOrder::stops(rows_[i])) {
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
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
            buildRows();
        },
        Qt::QueuedConnection);
}
