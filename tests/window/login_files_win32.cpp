#include "login_files_win32.h"

#include <cctype>

#include "manager/catalogue/catalogue_file.h"
#include "manager/catalogue/login_text.h"
#include "manager/catalogue/user_protection_win32.h"
#include "shared/base64.h"

std::string LoginCatalogueText(const char* address, const std::vector<std::pair<std::string, std::string>>& logins,
                               const char* entropy) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    AddServerRow(&catalogue, MyProxyServersSlot, "127.0.0.8:1080", Socks, StatusUntested);
    for (const auto& login : logins) {
        ProxyServer server = ServerOf(address, Http, StatusAlive);
        server.login = ServerLogin{login.first, login.second};
        AddServerRow(&catalogue, MyProxyServersSlot, server);
    }
    WindowsUserProtection protection(entropy != nullptr ? entropy : CatalogueKeyEntropy);
    return FormatCatalogueText(&catalogue, &protection);
}

std::vector<std::string> StoredLogins(const std::string& text) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    WindowsUserProtection protection;
    ParseCatalogueText(&catalogue, text.data(), text.size(), &protection);
    std::vector<std::string> logins;
    const ServerList& list = catalogue.lists[MyProxyServersSlot];
    for (int row = 0; row < list.Count(); ++row)
        logins.push_back(list.Row(row).address + "|" + list.Row(row).login.userName + "|" + list.Row(row).login.password);
    return logins;
}

std::vector<std::string> PasswordForms(const std::string& userName, const std::string& password) {
    std::string hex = HexText((const unsigned char*)password.data(), password.size()), upperHex = hex, wide;
    for (char& c : upperHex) c = (char)std::toupper((unsigned char)c);
    for (char c : password) {
        wide += c;
        wide += '\0';
    }
    return {password, Base64Encode(password), Base64Encode(userName + ":" + password), hex, upperHex, wide,
            PercentEscape(password)};
}
