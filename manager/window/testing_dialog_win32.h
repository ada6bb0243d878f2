// The Testing Servers dialog (resource 115): "Test Server" opens it over
// the main window; it tests the selected servers of the current category,
// shows the counts once a tick (Alive and Dead on one line, Login refused on
// the next), and on closing ends the run and moves the dead servers to
// "Dead"; those whose login was refused stay.
#pragma once

#include <windows.h>

#include "../testing/test_batch_win32.h"
#include "platform_seams_win32.h"

struct ManagerModels;
struct ManagerViews;
struct ManagerWorkers;

// The main window as a test run reaches it, on the window thread: the
// seams' clock and the status bar.
struct WindowTestRun : public TestRunWindow {
    const ManagerViews* views = nullptr;
    const PlatformSeams* seams = nullptr;
    CheckTime Now() override;
    void ShowStatus(const char* text) override;
};

// One opening of the dialog.
struct TestingDialog {
    ManagerModels* models;
    ManagerViews* views;
    ManagerWorkers* workers;
    const PlatformSeams* seams;
    TestBatch batch;
    int closing;
};

// Modal, until the user closes it: the run is the models' testRun, its
// servers the current list's selected rows.
void RunTestingDialog(ManagerModels* models, ManagerViews* views, ManagerWorkers* workers, const PlatformSeams* seams);
