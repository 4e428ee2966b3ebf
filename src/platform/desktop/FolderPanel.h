#pragma once

#include <QDialog>

#include <filesystem>
#include <optional>
#include <string>

class QFileDialog;
class QLabel;

namespace desktop {

// A folder chooser that says why it is asking. Neither the desktop's file
// chooser nor Qt's has a message field, and a window title is cut short by a
// window manager or not shown without one, so the message sits at the top of
// the panel, above Qt's own chooser held inside it.
class FolderPanel : public QDialog {
    Q_OBJECT

public:
    FolderPanel(const std::string& message, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QFileDialog* chooser() const { return chooser_; }

private:
    QLabel* message_;
    QFileDialog* chooser_;
};

} // namespace desktop
