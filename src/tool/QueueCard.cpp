#include "QueueCard.h"

#include "JobRow.h"
#include "ScrollList.h"
#include "ToolModel.h"
#include "ToolText.h"
#include "ToolView.h"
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
    , m_model(model)
    , m_clear(new TovoButton(QStringLiteral("Clear")))
    , m_dropZone(new WorkspaceDropZone(QStringLiteral("Drop videos here"), QStringLiteral("MP4, MOV and M4V"),
                                       QString::fromUtf8(ToolView::openTitle.data(), ToolView::openTitle.size())))
    , m_list(new ScrollList)
    , m_rowsLayout(m_list->itemsLayout())
{
    setObjectName(QStringLiteral("queueCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* heading = ToolText::label(QStringLiteral("Video queue"), ToolText::headline(), ToolText::plain());
    TovoAccessible::setRole(heading, QAccessible::Heading);
    heading->setAccessibleName(heading->text());
    m_clear->setObjectName(QStringLiteral("clearButton"));
    connect(m_clear, &TovoButton::clicked, &m_model, &ToolModel::clear);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(m_clear);

    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    connect(m_dropZone, &WorkspaceDropZone::openRequested, &workbench, &Workbench::pick);

    m_list->setObjectName(QStringLiteral("queueList"));
    m_rowsLayout->setSpacing(9);
    m_rowsLayout->addStretch();

    contentLayout()->setSpacing(12);
    contentLayout()->addLayout(header);
    contentLayout()->addWidget(m_dropZone, 1);
    contentLayout()->addWidget(m_list, 1);
    refresh();
}

void QueueCard::refresh()
{
    const bool empty = m_model.queueEmpty();
    m_clear->setVisible(!empty);
    m_dropZone->setVisible(empty);
    m_list->setVisible(!empty);
    syncRows();
}

void QueueCard::syncRows()
{
    const auto& jobs = m_model.jobs();
    const bool same = std::ranges::equal(jobs, m_rows, [](const AudioJob& job, const JobRow* row) {
        return job.id() == row->jobId();
    });
    if (same) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            m_rows[i]->sync(jobs[i]);
        return;
    }

    std::vector<JobRow*> rows;
    rows.reserve(jobs.size());
    for (const auto& job : jobs) {
        auto kept = std::ranges::find_if(m_rows, [&](JobRow* row) { return row && row->jobId() == job.id(); });
        if (kept != m_rows.end()) {
            (*kept)->sync(job);
            rows.push_back(std::exchange(*kept, nullptr));
        } else {
            rows.push_back(new JobRow(job, m_model));
        }
    }
    // A removed row may be the one whose Remove button is still being clicked.
    for (JobRow* gone : m_rows) {
        if (!gone)
            continue;
        gone->hide();
        gone->deleteLater();
    }
    // Laid out again in queue order, ahead of the stretch that keeps them at the top.
    while (m_rowsLayout->count() > 1)
        delete m_rowsLayout->takeAt(0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        m_rowsLayout->insertWidget(int(i), rows[i]);
    m_rows = std::move(rows);
}
