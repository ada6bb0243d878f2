#include "catalogue_file.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "../../shared/line_breaks.h"
#include "../../shared/number_text.h"
#include "../../shared/row_text.h"
#include "catalogue_passwords.h"
#include "catalogue_texts.h"
#include "login_text.h"
#include "server_login.h"
#include "settings_sections.h"
#include "server_texts.h"

static const char* const CategoryKeyFormat = "cat%d";

static const char FieldSeparator = ';';
// Six fields for every server, two more for one with a login; fields
// beyond are not read.
static const int FieldCount = 6;
static const int MostFields = 8;
enum CatalogueField { FieldAddress, FieldType, FieldStatus, FieldDelay, FieldLastCheck, FieldSlot, FieldUserName,
                      FieldPassword };

static void CategoryKey(int slot, char* key, size_t size) { std::snprintf(key, size, CategoryKeyFormat, slot); }

// A field of a line, where it stands in the text.
struct FieldText {
    const char* text;
    size_t length;
    std::string Copy() const { return std::string(text, length); }
};

// Splits a line at every ';'; returns how many fields it has (fields beyond
// the eighth are not kept).
static int SplitFields(const char* line, size_t length, FieldText fields[MostFields]) {
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && line[i] != FieldSeparator) continue;
        if (count < MostFields) fields[count] = FieldText{line + start, i - start};
        ++count;
        start = i + 1;
    }
    return count;
}

static int FieldNumber(const FieldText& field) { return ReadNumber(field.Copy().c_str()); }

// The login of a line's seventh and eighth fields. A password that no key
// read here opens stays empty, its field kept to be written back.
static void ReadLoginFields(const FieldText fields[MostFields], int count, const PasswordOpener& opener,
                            ProxyServer* server) {
    if (count <= FieldUserName) return;
    std::string userName = PercentDecode(fields[FieldUserName].text, fields[FieldUserName].length);
    if (!IsValidUserName(userName)) return;
    server->login.userName = std::move(userName);
    const FieldText& password = fields[FieldPassword];
    if (count <= FieldPassword || password.length == 0) return;
    if (!opener.Open(password.text, password.length, &server->login.password)) {
        server->login.password.clear();
        server->unreadPassword = password.Copy();
    }
}

static void ReadServerLine(ProxyCatalogue* catalogue, const PasswordOpener& opener, const char* line, size_t length) {
    if (length == 0 || std::memchr(line, '\0', length) != nullptr || IsKeyLine(line, length)) return;
    FieldText fields[MostFields];
    int count = SplitFields(line, length, fields);
    if (count < FieldCount) return;
    int slot = FieldNumber(fields[FieldSlot]);
    if (slot < 0 || slot >= CategorySlotCount) return;
    ProxyServer server = ServerOf(fields[FieldAddress].Copy(), TypeOfCode(FieldNumber(fields[FieldType])),
                                  StatusOfCode(FieldNumber(fields[FieldStatus])));
    ReadDelayField(fields[FieldDelay].Copy().c_str(), &server);
    ReadLastCheckField(fields[FieldLastCheck].Copy().c_str(), &server);
    ReadLoginFields(fields, count, opener, &server);
    int unread = !server.unreadPassword.empty();
    int row = AddServerRow(catalogue, slot, std::move(server));
    if (slot < UserSlotCount) catalogue->slotInUse[slot] = 1;
    if (row >= 0) catalogue->unreadPasswords += unread;
}

void ParseCatalogueText(ProxyCatalogue* catalogue, const char* text, size_t length, UserProtection* protection) {
    // The key lines follow the servers: they are read first.
    PasswordOpener opener;
    LineCursor cursor = StartLines(text, length);
    const char* line;
    size_t lineLength;
    while (NextLine(&cursor, &line, &lineLength))
        if (IsKeyLine(line, lineLength)) opener.AddKeyLine(line, lineLength);
    opener.Unlock(catalogue, protection);
    cursor = StartLines(text, length);
    while (NextLine(&cursor, &line, &lineLength)) ReadServerLine(catalogue, opener, line, lineLength);
}

// config.ini's value for a user category, longer than a label may be: the
// name of 255 characters and its count suffix.
const int StoredCategorySize = 2 * RowTextSize;

std::string StoredCategoryName(const char* stored) {
    std::string name = stored;
    // A trailing "(digits)" is the count; anything else belongs to the name.
    size_t open = name.rfind('(');
    if (open != std::string::npos && open > 0 && name.size() > open + 2 && name.back() == ')' &&
        name.find_first_not_of("0123456789", open + 1) == name.size() - 1)
        name.erase(open);
    return RowText(name.c_str());
}

std::string StoredCategoryText(const ProxyCatalogue* catalogue, const Category& category) {
    char count[16];
    std::snprintf(count, sizeof count, CategoryCountFormat, catalogue->lists[category.slot].Count());
    return category.name + count;
}

static void AppendCategory(ProxyCatalogue* catalogue, const std::string& name, int slot) {
    catalogue->categories.push_back(Category{name, slot});
    catalogue->slotInUse[slot] = 1;
    if (catalogue->observer != nullptr) catalogue->observer->CategoryInserted((int)catalogue->categories.size() - 1);
}

// Servers of a user slot that config.ini names no category for (it was
// deleted, damaged or comes from elsewhere) get a category of their own, so
// that they show and are saved; a slot without servers stays free.
static void NameUnnamedSlots(ProxyCatalogue* catalogue) {
    for (int slot = 0; slot < UserSlotCount; ++slot) {
        if (CategoryIndexOfSlot(catalogue, slot) >= 0) continue;
        catalogue->slotInUse[slot] = 0;
        if (catalogue->lists[slot].Count() == 0) continue;
        char name[32];
        std::snprintf(name, sizeof name, UnnamedCategoryFormat, slot + 1);
        AppendCategory(catalogue, name, slot);
    }
}

void ReadCatalogue(ProxyCatalogue* catalogue, ProfileStore* settings, CatalogueStorage* storage) {
    for (int slot = 0; slot < UserSlotCount; ++slot) {
        char key[16];
        CategoryKey(slot, key, sizeof key);
        char stored[StoredCategorySize];
        settings->ReadText(CategoriesSection, key, "", stored, sizeof stored);
        if (stored[0] == '\0') continue;
        AppendCategory(catalogue, StoredCategoryName(stored), slot);
    }
    std::string text;
    int read = storage->ReadCatalogueText(&text);
    if (read == CatalogueUnreadable) catalogue->fileUnread = 1;
    if (read != CatalogueRead) return;
    // A view hears of the read rows once per list, not once per line and
    // field: tens of thousands of single updates would each redraw.
    CatalogueObserver* observer = catalogue->observer;
    int countBefore[CategorySlotCount];
    for (int slot = 0; slot < CategorySlotCount; ++slot) countBefore[slot] = catalogue->lists[slot].Count();
    catalogue->observer = nullptr;
    ParseCatalogueText(catalogue, text.data(), text.size(), storage->Protection());
    catalogue->observer = observer;
    NameUnnamedSlots(catalogue);
    if (observer == nullptr) return;
    for (int slot = 0; slot < CategorySlotCount; ++slot)
        if (catalogue->lists[slot].Count() != countBefore[slot]) observer->ServerListReset(slot);
}

static void FormatList(const ServerList& list, int slot, PasswordSealer* sealer, std::string* text) {
    char slotText[16];
    std::snprintf(slotText, sizeof slotText, "%d", slot);
    for (int row = 0; row < list.Count(); ++row) {
        const ProxyServer& server = list.Row(row);
        *text += server.address;
        *text += FieldSeparator;
        *text += TypeCodeText(server.type);
        *text += FieldSeparator;
        *text += StatusCodeText(server.status);
        *text += FieldSeparator;
        *text += DelayText(server);
        *text += FieldSeparator;
        *text += LastCheckText(server);
        *text += FieldSeparator;
        *text += slotText;
        if (HasLogin(server.login)) {
            *text += FieldSeparator;
            *text += PercentEscape(server.login.userName);
            *text += FieldSeparator;
            sealer->AppendField(server, text);
        }
        *text += LineEnd;
    }
}

std::string FormatCatalogueText(ProxyCatalogue* catalogue, UserProtection* protection) {
    std::string text;
    PasswordSealer sealer(catalogue, protection);
    for (int slot = MyProxyServersSlot; slot <= DeadSlot; ++slot)
        FormatList(catalogue->lists[slot], slot, &sealer, &text);
    for (size_t i = BuiltInCategoryCount; i < catalogue->categories.size(); ++i) {
        int slot = catalogue->categories[i].slot;
        FormatList(catalogue->lists[slot], slot, &sealer, &text);
    }
    text += sealer.KeyLines();
    return text;
}

void WriteCatalogue(ProxyCatalogue* catalogue, ProfileStore* settings, CatalogueStorage* storage) {
    char key[16];
    for (int slot = 0; slot < UserSlotCount; ++slot) {
        CategoryKey(slot, key, sizeof key);
        settings->WriteText(CategoriesSection, key, "");
    }
    for (size_t i = BuiltInCategoryCount; i < catalogue->categories.size(); ++i) {
        CategoryKey(catalogue->categories[i].slot, key, sizeof key);
        settings->WriteText(CategoriesSection, key, StoredCategoryText(catalogue, catalogue->categories[i]).c_str());
    }
    storage->WriteCatalogueText(FormatCatalogueText(catalogue, storage->Protection()), catalogue->fileUnread);
}
