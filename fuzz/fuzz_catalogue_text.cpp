// The catalogue file as a damaged or hand-edited file may give it, logins
// and key lines included, through a stand-in for the user's protection:
// parsing never fails, and once written, what it keeps survives every
// further read and write exactly (the first write turns unknown status
// codes into empty fields, which read back as Untested, and seals the
// passwords it could read with a key of its own). The first byte picks
// whether another user's protected key is refused, as on Windows, or comes
// back as garbage, as under wine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "manager/catalogue/catalogue_file.h"
#include "manager/catalogue/catalogue_passwords.h"
#include "tests/support/fake_user_protection.h"

// Reads a text into a fresh catalogue showing every taken user slot and
// writes it out again; a fresh protection draws the same bytes each time.
static std::string ReadAndWrite(const char* text, size_t length, bool garbageForOthers) {
    FakeUserProtection protection;
    protection.garbageForOthers = garbageForOthers;
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    ParseCatalogueText(&catalogue, text, length, &protection);
    for (int slot = 0; slot < UserSlotCount; ++slot) {
        if (catalogue.slotInUse[slot]) catalogue.categories.push_back(Category{"c", slot});
    }
    if (protection.unprotectCalls > MostKeyLines) __builtin_trap();
    return FormatCatalogueText(&catalogue, &protection);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool garbage = data[0] & 1;
    std::vector<char> text(data + 1, data + size);  // exact size: reads past the end are caught
    std::string first = ReadAndWrite(text.data(), text.size(), garbage);
    std::string second = ReadAndWrite(first.data(), first.size(), garbage);
    std::string third = ReadAndWrite(second.data(), second.size(), garbage);
    if (third != second) __builtin_trap();
    return 0;
}
