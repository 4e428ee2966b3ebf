#include "MediaDrop.h"

#include "ChildOverlay.h"
#include "TovoStyle.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

namespace {

std::vector<std::filesystem::path> localFiles(const QMimeData* data)
{
    std::vector<std::filesystem::path> files;
    if (data == nullptr)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            // The file system's own bytes, so names that are not valid UTF-8 survive.
            files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

} // namespace

MediaDrop* MediaDrop::install(QWidget* target, Deliver deliver, Enabled enabled)
{
    return new MediaDrop(target, std::move(deliver), std::move(enabled));
}

MediaDrop::MediaDrop(QWidget* target, Deliver deliver, Enabled enabled)
    : QObject(target)
    , target_(target)
    // Over the target's children; clicks and drags pass through it to them.
    , outline_(new ChildOverlay(target,
                                [](QPainter& painter, const QRectF& area) {
                                    TovoStyle::strokeInside(painter, area.adjusted(3, 3, -3, -3), 12,
                                                            TovoStyle::accent(), 2);
                                }))
    , deliver_(std::move(deliver))
    , enabled_(std::move(enabled))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

void MediaDrop::setHovering(bool hovering)
{
    if (hovering == hovering_)
        return;
    hovering_ = hovering;
    outline_->setShown(hovering);
    emit hoveringChanged(hovering);
}

bool MediaDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_)
        return false;

    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (localFiles(enter->mimeData()).empty()) {
            // Text, web links and the like are not ours; a child may still want them.
            enter->ignore();
            return true;
        }
        setHovering(true);
        // Accepted even when drops are refused: the drag stays ours, so the
        // outline can follow it until it leaves.
        if (isEnabled()) {
            enter->acceptProposedAction();
        } else {
            enter->setDropAction(Qt::IgnoreAction);
            enter->accept();
        }
        return true;
    }

    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        // Asked on every move, so the answer changes as soon as the workbench
        // becomes busy or idle under a hovering drag.
        if (hovering_ && isEnabled())
            move->acceptProposedAction();
        else
            move->ignore();
        return true;
    }

    case QEvent::DragLeave:
        setHovering(false);
        return true;

    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        setHovering(false);
        std::vector<std::filesystem::path> files = localFiles(drop->mimeData());
        if (!isEnabled() || files.empty() || !deliver_) {
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Handed on after the drop has been answered: the file manager waits
        // for the answer, and the receiver may start work or open a sheet.
        QMetaObject::invokeMethod(
            this, [this, files = std::move(files)]() mutable { deliver_(std::move(files)); }, Qt::QueuedConnection);
        return true;
    }

    default:
        return false;
    }
}
