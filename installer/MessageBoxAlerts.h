#pragma once

#include "installer/ShelverAlerts.h"

// Alerts as application-modal message boxes with a single button.
class MessageBoxAlerts : public ShelverAlerts
{
public:
    void runModal(const Alert &alert) override;
};
