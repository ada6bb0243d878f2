// The main window as the port monitor reaches it when a relay reports
// fail-overs: the port follows on the window thread (FollowPortFailover),
// the failed servers' last check from the seams' clock, those of a checked
// port handed to its checks; and a port in use has its servers checked.
#pragma once

#include "../ports/port_readings.h"
#include "platform_seams_win32.h"

struct ManagerModels;

struct WindowFailoverFollower : public FailoverFollower {
    ManagerModels* models = nullptr;
    const PlatformSeams* seams = nullptr;
    void FollowFailover(MappedPortList* list, int row, const FailoverNews& news) override;
    // The port's servers are checked while it is in use.
    void PortUsed(const MappedPortList* list, int row) override;
};
