#pragma once

#include "platform/Alerts.h"

// Alerts as application-modal message boxes: the message in bold, the informative text below,
// the default button focused and the alternate one beside it.
class DialogAlerts : public Alerts
{
public:
    Answer runModal(const Alert &alert) override;
};
