/*
 * Stores the flag before announcing a change, so listeners calling isReady() read the new value.
 */
#include "WelcomeState.h"

WelcomeState::WelcomeState(QObject* parent) : QObject(parent) {}

void WelcomeState::setReady(bool ready)
{
    if (ready == ready_)
        return;
    ready_ = ready;
    emit readyChanged(ready);
}
