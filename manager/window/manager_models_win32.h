// The manager's models: what it holds, without window handles. The window
// thread owns them; the views show them, the workers reach them only
// through calls on the window thread.
#pragma once

#include "../catalogue/data_folder_win32.h"
#include "../catalogue/proxy_catalogue.h"
#include "../catalogue/settings.h"
#include "../ports/health_checks.h"
#include "../ports/mapped_ports.h"
#include "../ports/relay_host_win32.h"
#include "../testing/test_run.h"
#include "../testing/testing_settings.h"
#include "../webservice/service_settings.h"
#include "port_candidates.h"
#include "port_checks.h"
#include "server_sort.h"

struct ManagerModels {
    ProxyCatalogue catalogue;
    MappedPortList ports;
    PortTableView table;     // the relays' table
    CandidateWatch candidateWatch;  // the catalogue's changes that may change the ports' candidates
    WindowsRelayHost host;   // port events and relay launches
    SortState sort;
    ManagerFlags flags;
    DataPaths paths;
    TestingSettings testSettings;  // config.ini's "testing" section
    ServiceSettings service;
    TestRun testRun;         // the last opening of the Testing Servers dialog
    HealthChecks checks;     // the schedule of the background checks of the ports' servers
    CheckPlanSync checkSync;  // what each port's plan was last set from
};

// Empty models over the relays' table, a view of tableSize bytes, and the
// view of their servers (null: none).
void InitModels(ManagerModels* models, SharedPortTable* table, unsigned tableSize, void* servers,
                unsigned serversSize);
// The ports' candidates chosen anew when the catalogue has changed since
// they were last chosen (CandidateWatch); nothing otherwise.
void RefreshStaleCandidates(ManagerModels* models);
