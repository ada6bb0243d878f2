// Reading and writing proxylist.dat: the file's text into the catalogue and
// back, for catalogues of several sizes. Prints one table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue_text.h"
#include "manager/catalogue/catalogue_file.h"
#include "manager/catalogue/proxy_catalogue.h"
#include "manager/catalogue/server_texts.h"
#include "tests/support/fake_user_protection.h"

// Each timing below is the smallest of this many runs of the same work, each run on a freshly made
// catalogue.
static const int Repeats = 5;

// Appends one category named "c" for each user slot, from 0 to UserSlotCount - 1. It runs after
// the text is parsed and before it is formatted, outside both timed spans.
static void AddUserCategories(ProxyCatalogue* catalogue) {
    for (int slot = 0; slot < UserSlotCount; ++slot) catalogue->categories.push_back(Category{"c", slot});
}

// Gives a steady_clock span as fractional milliseconds; 1,500,000 ns becomes 1.5.
static double Milliseconds(std::chrono::steady_clock::duration spent) {
    return std::chrono::duration<double, std::milli>(spent).count();
}

// A catalogue text read into the model and written back, best of Repeats,
// with the logins found and the passwords that read back right.
struct ReadWrite {
    // Smallest parse time over all repeats; writeMs below is the smallest format time.
    double readMs;
    double writeMs;
    // Length of the text written in the last repeat; logins and passwordsRead below are also
    // counted in the last repeat only, because they are reset on every pass.
    size_t writtenSize;
    int logins;
    int passwordsRead;
};

// Each repeat gets its own FakeUserProtection and catalogue, so no state carries from one run to
// the next. Parsing is timed from start to parsed, formatting from parsed to formatted. The
// starting value of 1e9 ms is replaced by the first run's times.
static ReadWrite TimeReadAndWrite(const std::string& text) {
    ReadWrite best = {1e9, 1e9, 0, 0, 0};
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        FakeUserProtection protection;
        ProxyCatalogue* catalogue = new ProxyCatalogue;
        InitCatalogue(catalogue, nullptr);
        auto start = std::chrono::steady_clock::now();
        ParseCatalogueText(catalogue, text.data(), text.size(), &protection);
        auto parsed = std::chrono::steady_clock::now();
        std::string written = FormatCatalogueText(catalogue, &protection);
        auto formatted = std::chrono::steady_clock::now();
        best.readMs = std::min(best.readMs, Milliseconds(parsed - start));
        best.writeMs = std::min(best.writeMs, Milliseconds(formatted - parsed));
        best.writtenSize = written.size();
        best.logins = 0;
        best.passwordsRead = 0;
        // Only My Proxy Servers is checked, the one list MakeLoginCatalogueText fills.
        const ServerList& list = catalogue->lists[MyProxyServersSlot];
        for (int row = 0; row < list.Count(); ++row) {
            const ProxyServer& server = list.Row(row);
            if (!HasLogin(server.login)) continue;
            ++best.logins;
            // Row N is expected to hold the password given to row N when the text was made, so
            // rows read back in another order count as wrong passwords.
            if (server.login.password == LoginCataloguePassword(row)) ++best.passwordsRead;
        }
        delete catalogue;
    }
    return best;
}

// 100,000 servers in My Proxy Servers, without logins and with every
// second one holding a login, as the manager's load and Exit see them.
static void PrintLoginTable() {
    // The limit applies to load and save separately. A row reads "met" only when both are under
    // it.
    const int servers = 100000;
    const double limitMs = 1000;
    std::string plain = MakeCatalogueText(servers, MyProxyServersSlot, 1);
    FakeUserProtection protection;
    // With loginEvery 2, rows 0, 2, 4 and so on get a login, which is 50,000 of the 100,000.
    std::string withLogins = MakeLoginCatalogueText(servers, 2, &protection);
    ReadWrite without = TimeReadAndWrite(plain);
    ReadWrite with = TimeReadAndWrite(withLogins);
    std::printf("\n| %d servers, best of %d | file size | load (ms) | limit (ms) | Exit's save (ms) | limit (ms) | met |\n",
                servers, Repeats);
    std::printf("|---|---:|---:|---:|---:|---:|:---:|\n");
    // Sizes are shown in MiB; 5,242,880 bytes prints as 5.00.
    std::printf("| without logins | %.2f MiB | %.1f | %.0f | %.1f | %.0f | %s |\n", plain.size() / 1048576.0,
                without.readMs, limitMs, without.writeMs, limitMs,
                without.readMs < limitMs && without.writeMs < limitMs ? "met" : "missed");
    std::printf("| %d with a login | %.2f MiB | %.1f | %.0f | %.1f | %.0f | %s |\n", with.logins,
                withLogins.size() / 1048576.0, with.readMs, limitMs, with.writeMs, limitMs,
                with.readMs < limitMs && with.writeMs < limitMs ? "met" : "missed");
    // The size check compares only the length of the last repeat's written text with the input
    // text, not its contents.
    std::printf("\nPasswords read back: %d of %d; written size = read size: %s (without logins), %s (with)\n",
                with.passwordsRead, with.logins, without.writtenSize == plain.size() ? "yes" : "no",
                with.writtenSize == withLogins.size() ? "yes" : "no");
}

// The first table covers 3,000, 30,000 and 100,000 servers, spread over every category slot in
// turn.
int main() {
    std::printf("| servers | file size | read into the model (ms) | write back (ms) | written size = read size |\n");
    std::printf("|---:|---:|---:|---:|:---:|\n");
    for (int servers : {3000, 30000, 100000}) {
        std::string text = MakeCatalogueText(servers, 0, CategorySlotCount);
        double bestRead = 1e9, bestWrite = 1e9;
        bool exact = true;
        for (int repeat = 0; repeat < Repeats; ++repeat) {
            FakeUserProtection protection;
            ProxyCatalogue* catalogue = new ProxyCatalogue;
            InitCatalogue(catalogue, nullptr);
            auto start = std::chrono::steady_clock::now();
            ParseCatalogueText(catalogue, text.data(), text.size(), &protection);
            auto parsed = std::chrono::steady_clock::now();
            // Runs between parsed and formatStart, so adding the categories falls in neither the
            // read time nor the write time.
            AddUserCategories(catalogue);
            auto formatStart = std::chrono::steady_clock::now();
            std::string written = FormatCatalogueText(catalogue, &protection);
            auto formatted = std::chrono::steady_clock::now();
            bestRead = std::min(bestRead, Milliseconds(parsed - start));
            bestWrite = std::min(bestWrite, Milliseconds(formatted - formatStart));
            // Stays true only while the written length equals the input length in every repeat.
            exact = exact && written.size() == text.size();
            delete catalogue;
        }
        std::printf("| %d | %.2f MiB | %.1f | %.1f | %s |\n", servers, text.size() / 1048576.0, bestRead, bestWrite,
                    exact ? "yes" : "no");
    }

    // Operations over many rows of one list, in the model alone.
    const int manyRows = 100000;
    std::vector<ProxyServer> servers;
    for (int i = 0; i < manyRows; ++i) {
        char address[64];
        std::snprintf(address, sizeof address, "10.%d.%d.%d:%d", (i >> 16) & 255, (i >> 8) & 255, i & 255,
                      1024 + i % 60000);
        servers.push_back(ServerOf(address, TypeOfCode(i % 2), StatusOfCode(i % 3)));
    }
    // everySecondRow holds the even positions 0, 2, ..., 99998, which is 50,000 rows.
    std::vector<int> everyRow(manyRows), everySecondRow;
    for (int row = 0; row < manyRows; ++row) everyRow[row] = row;
    for (int row = 0; row < manyRows; row += 2) everySecondRow.push_back(row);
    double bestAdd = 1e9, bestRemove = 1e9, bestRemoveHalf = 1e9, bestMove = 1e9;
    bool right = true;
    for (int repeat = 0; repeat < Repeats; ++repeat) {
        ProxyCatalogue* catalogue = new ProxyCatalogue;
        InitCatalogue(catalogue, nullptr);
        auto start = std::chrono::steady_clock::now();
        AddServerRows(catalogue, MyProxyServersSlot, servers);
        auto added = std::chrono::steady_clock::now();
        // Removing the even positions must leave manyRows / 2 = 50,000 rows; this is checked on
        // the next lines.
        RemoveServerRows(catalogue, MyProxyServersSlot, everySecondRow);
        auto halved = std::chrono::steady_clock::now();
        right = right && catalogue->lists[MyProxyServersSlot].Count() == manyRows / 2;
        // This removal and re-adding are not timed: they lie between halved and moveStart, so only
        // the move call falls inside its own span.
        RemoveServerRows(catalogue, MyProxyServersSlot, everyRow);
        AddServerRows(catalogue, MyProxyServersSlot, servers);
        auto moveStart = std::chrono::steady_clock::now();
        MoveServersToCategory(catalogue, everyRow, NewSlot);
        auto moved = std::chrono::steady_clock::now();
        // The move counts as right only if the target list then holds all 100,000 rows.
        right = right && catalogue->lists[NewSlot].Count() == manyRows;
        auto removeStart = std::chrono::steady_clock::now();
        // Setting currentSlot happens after removeStart, so it falls inside the timed removal
        // span.
        catalogue->currentSlot = NewSlot;
        RemoveServerRows(catalogue, NewSlot, everyRow);
        auto removed = std::chrono::steady_clock::now();
        right = right && catalogue->lists[NewSlot].Count() == 0;
        bestAdd = std::min(bestAdd, Milliseconds(added - start));
        bestRemoveHalf = std::min(bestRemoveHalf, Milliseconds(halved - added));
        bestMove = std::min(bestMove, Milliseconds(moved - moveStart));
        bestRemove = std::min(bestRemove, Milliseconds(removed - removeStart));
        delete catalogue;
    }
    std::printf("\n| %d rows of one list, in the model | best of %d (ms) |\n|---|---:|\n", manyRows, Repeats);
    std::printf("| added in one call | %.1f |\n| every second row removed | %.1f |\n", bestAdd, bestRemoveHalf);
    std::printf("| all moved to another list | %.1f |\n| all removed | %.1f |\n", bestMove, bestRemove);
    // A wrong count in any repeat prints this line and makes the program exit with 1.
    if (!right) std::printf("\nwrong row counts\n");
    PrintLoginTable();
    return right ? 0 : 1;
}
