#pragma once

#include <QObject>

// Whether the application has finished launching. Until then the welcome
// screen shows a starting indicator instead of its actions and refuses drops.
// The shell keeps the one instance and sets it ready once.
class WelcomeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ready READ isReady WRITE setReady NOTIFY readyChanged)

public:
    explicit WelcomeState(QObject* parent = nullptr);

    bool isReady() const { return ready_; }
    void setReady(bool ready);

signals:
    void readyChanged(bool ready);

private:
    bool ready_ = false;
};
