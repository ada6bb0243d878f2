// A proxylist.dat text of a given size, with the texts a tested catalogue
// holds; shared by the benchmarks of the file and of the manager's window.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "manager/catalogue/catalogue_file.h"

// Servers in the slots firstSlot .. firstSlot + slotCount - 1, in turn.
inline std::string MakeCatalogueText(int servers, int firstSlot, int slotCount) {
    std::string text;
    char line[160];
    for (int i = 0; i < servers; ++i) {
        int slot = firstSlot + i % slotCount;
        std::snprintf(line, sizeof line, "%d.%d.%d.%d:%d;%d;%d;%d;2026.12.%d %d:%d;%d\r\n", 10 + i % 200,
                      (i / 200) % 256, (i / 51200) % 256, i % 251, 1024 + i % 60000, i % 2, i % 3, 50 + i % 5000,
                      1 + i % 28, i % 24, i % 60, slot);
        text += line;
    }
    return text;
}

// The password of row N of a catalogue from MakeLoginCatalogueText.
inline std::string LoginCataloguePassword(int row) { return "pw-" + std::to_string(row) + "-S3cret!"; }

// Servers all in My Proxy Servers, every loginEvery-th one (from the first)
// with a login, written as the manager writes them, its passwords sealed
// under the given protection.
inline std::string MakeLoginCatalogueText(int servers, int loginEvery, UserProtection* protection) {
    std::string plain = MakeCatalogueText(servers, MyProxyServersSlot, 1);
    ProxyCatalogue* catalogue = new ProxyCatalogue;
    InitCatalogue(catalogue, nullptr);
    ParseCatalogueText(catalogue, plain.data(), plain.size(), protection);
    std::vector<ProxyServer> rows;
    for (int row = 0; row < catalogue->lists[MyProxyServersSlot].Count(); ++row) {
        rows.push_back(catalogue->lists[MyProxyServersSlot].Row(row));
        if (row % loginEvery != 0) continue;
        rows.back().login.userName = "user-" + std::to_string(row) + "@country-de";
        rows.back().login.password = LoginCataloguePassword(row);
    }
    InitCatalogue(catalogue, nullptr);
    AddServerRows(catalogue, MyProxyServersSlot, rows);
    std::string text = FormatCatalogueText(catalogue, protection);
    delete catalogue;
    return text;
}
