#include "FolderPanel.h"

#include <QFileDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace desktop {

FolderPanel::FolderPanel(const std::string& message, QWidget* parent)
    : QDialog(parent), message_(new QLabel(QString::fromStdString(message))), chooser_(new QFileDialog)
{
    setWindowTitle(QStringLiteral("Choose a Folder"));
    message_->setObjectName(QStringLiteral("panelMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    QFont font = message_->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    message_->setFont(font);

    // Held as a widget, the chooser can only be Qt's own, never the desktop's.
    chooser_->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser_->setWindowFlags(Qt::Widget);
    chooser_->setSizeGripEnabled(false);
    connect(chooser_, &QDialog::finished, this, &QDialog::done);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 0);
    layout->setSpacing(4);
    auto* text = new QVBoxLayout;
    text->setContentsMargins(16, 0, 16, 0);
    text->addWidget(message_);
    layout->addLayout(text);
    layout->addWidget(chooser_, 1);
    resize(720, 480);
}

} // namespace desktop
