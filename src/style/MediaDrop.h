#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

class ChildOverlay;
class QWidget;

// Makes a widget a drop target for files dragged from the file manager. While
// a drag with files hovers, an accent outline is drawn over the whole widget,
// also when the drop will be refused, so the user sees where the files would
// go and that they cannot go there now. Only local files are handed on; what
// kind of file they are is for the receiver to judge.
class MediaDrop : public QObject {
    Q_OBJECT

public:
    using Deliver = std::function<void(std::vector<std::filesystem::path>)>;
    using Enabled = std::function<bool()>;

    // Installs on target, owned by it. enabled is asked at every drag move and
    // drop, so it can follow state that changes during the drag; absent means
    // always enabled. deliver gets the dropped files once per drop, in drop
    // order, on a later turn of the event loop.
    static MediaDrop* install(QWidget* target, Deliver deliver, Enabled enabled = {});

    bool hovering() const { return hovering_; }

signals:
    void hoveringChanged(bool hovering);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MediaDrop(QWidget* target, Deliver deliver, Enabled enabled);

    bool isEnabled() const { return !enabled_ || enabled_(); }
    void setHovering(bool hovering);

    QWidget* target_;
    ChildOverlay* outline_;
    Deliver deliver_;
    Enabled enabled_;
    bool hovering_ = false;
};
