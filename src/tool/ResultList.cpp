/*
 * Shows extraction results as a column of labels, each with a visible text, a colour and a
 * separate spoken text worked out from the result alone. setResults() compares the incoming ids
 * with those it last showed, and on any difference throws away every line and builds them anew.
 */
#include "ResultList.h"

#include "AudioResult.h"
#include "ClampedLabel.h"
#include "ToolText.h"
#include "TovoAccessible.h"
#include "TovoStyle.h"

#include <QLayoutItem>
#include <QVBoxLayout>

#include <algorithm>

ResultList::ResultList(QWidget* parent) : ScrollList(105, Kind::List, parent)
{
    setObjectName(QStringLiteral("resultList"));
    itemsLayout()->setSpacing(7);
    // The focus ring runs just inside the list's edge; the lines keep clear of
    // it, as the queue's rows do inside their cards.
    itemsLayout()->setContentsMargins(ringClearance, ringClearance / 2, ringClearance, ringClearance / 2);
}

QString ResultList::lineText(const AudioResult& result)
{
    if (result.output)
        return ToolText::display(result.output->filename());
    // With neither an output nor an issue, the result counts as cancelled: "clip.mov · Cancelled".
    const QString reason = result.issue ? ToolText::display(*result.issue) : QStringLiteral("Cancelled");
    return ToolText::display(result.source()) + QStringLiteral(" · ") + reason;
}

QString ResultList::spokenText(const AudioResult& result)
{
    if (result.output)
        return ToolText::display(result.output->filename()) + QStringLiteral(" — saved");
    const QString source = ToolText::display(result.source());
    if (result.issue)
        return source + QStringLiteral(" — failed: ") + ToolText::display(*result.issue);
    return source + QStringLiteral(" — cancelled");
}

QColor ResultList::lineColour(const AudioResult& result)
{
    return result.issue ? ToolText::orange() : TovoStyle::muted();
}

void ResultList::setResults(const std::vector<AudioResult>& results)
{
    // Only ids are compared, in order and number, so a result that changes under the same id keeps
    // its old line. An empty list on a list never filled also stops here.
    const bool same = std::ranges::equal(results, shown_,
                                         [](const AudioResult& result, const Uuid& id) { return result.id() == id; });
    if (same)
        return;

    QVBoxLayout* lines = itemsLayout();
    // takeAt() hands the item to the caller, and deleting an item leaves its widget alive, so both
    // are deleted. The trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    shown_.clear();
    for (const auto& result : results) {
        auto* line = new ClampedLabel(0);
        line->setObjectName(QStringLiteral("resultLine"));
        line->setFont(ToolText::caption());
        line->setText(lineText(result));
        line->setColour(lineColour(result));
        TovoAccessible::setRole(line, QAccessible::ListItem);
        line->setAccessibleName(spokenText(result));
        lines->addWidget(line);
        shown_.push_back(result.id());
    }
    // Takes up the spare height, so a few lines stay together at the top.
    lines->addStretch();
    updateGeometry();
}
