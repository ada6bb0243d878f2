/*
 * Builds the manager's empty models over the relays' table, and chooses the ports' candidates anew
 * only once catalogue changes have marked them stale.
 */
#include "manager_models_win32.h"

void InitModels(ManagerModels* models, SharedPortTable* table, unsigned tableSize, void* servers,
                unsigned serversSize) {
    InitCatalogue(&models->catalogue, nullptr);
    InitPortList(&models->ports, nullptr);
    // A null servers view gets size 0, whatever serversSize says.
    models->table = PortTableView{table, tableSize, servers, servers != nullptr ? serversSize : 0};
    InitSortState(&models->sort);
    models->service.host = DefaultServiceHost;
}

void RefreshStaleCandidates(ManagerModels* models) {
    if (!models->candidateWatch.stale) return;
    models->candidateWatch.stale = 0;
    RefreshPortCandidates(&models->catalogue, &models->ports, models->table, &models->host);
}
