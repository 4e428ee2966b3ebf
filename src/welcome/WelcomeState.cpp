#include "WelcomeState.h"

WelcomeState::WelcomeState(QObject* parent) : QObject(parent) {}

void WelcomeState::setReady(bool ready)
{
    if (ready == m_ready)
        return;
    m_ready = ready;
    emit readyChanged(ready);
}
