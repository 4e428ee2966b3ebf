#pragma once

#include "FocusRing.h"

#include <QAbstractButton>
#include <QStringView>
#include <QTextDocument>

#include <functional>
#include <string>

// One line of text naming the maker's website, the host name underlined in
// the accent colour between muted leading and trailing text. Clicking
// anywhere on it hands the website's address to the opener the caller gave,
// which asks the desktop to show it in the browser. The address and
// the host name shown come from the settings "website/address" and
// "website/host", read when the link is built.
class TovoWebsiteLink : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString trailing READ trailing WRITE setTrailing NOTIFY trailingChanged)

public:
    static constexpr QStringView fallbackAddress = u"https://tovotools.com";
    static constexpr QStringView fallbackHost = u"tovotools.com";

    // Receives the address, fully encoded, when it is a complete URL.
    using Opener = std::function<void(const std::string& address)>;

    TovoWebsiteLink(Opener open, const QString& leading, const QString& trailing = {}, QWidget* parent = nullptr);

    QString leading() const { return leading_; }
    QString trailing() const { return trailing_; }
    void setTrailing(const QString& trailing);

    QString address() const { return address_; }
    QString host() const { return host_; }
    // The three runs as one plain string, as read out to assistive technology.
    QString plainText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void trailingChanged(const QString& trailing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildText();
    void openWebsite();

    Opener open_;
    QString leading_;
    QString trailing_;
    QString address_;
    QString host_;
    FocusRing ring_{this};
    // Laid out at whatever width is asked about; heightForWidth() is const.
    mutable QTextDocument text_;
};
