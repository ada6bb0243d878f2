// The main window as the port monitor reaches it when a relay reports
// fail-overs: the port follows on the window thread (FollowPortFailover),
// the failed servers' last check from the seams' clock.
#pragma once

#include "../ports/port_readings.h"
#include "platform_seams_win32.h"

struct ManagerModels;

struct WindowFailoverFollower : public FailoverFollower {
    ManagerModels* models = nullptr;
    const PlatformSeams* seams = nullptr;
    void FollowFailover(MappedPortList* list, int row, const FailoverNews& news) override;
};
