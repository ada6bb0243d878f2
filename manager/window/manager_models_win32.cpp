#include "manager_models_win32.h"

void InitModels(ManagerModels* models, SharedPortTable* table) {
    InitCatalogue(&models->catalogue, nullptr);
    InitPortList(&models->ports, nullptr);
    models->table = table;
    InitSortState(&models->sort);
    models->service.host = DefaultServiceHost;
}
