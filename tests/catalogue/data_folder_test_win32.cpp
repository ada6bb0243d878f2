// The data folder, the two files and the start-at-logon value, for real
// under the Windows API.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "manager/catalogue/data_folder_win32.h"
#include "manager/catalogue/data_save_win32.h"
#include "manager/catalogue/settings.h"
#include "manager/catalogue/windows_profile_win32.h"
#include "manager/window/stored_ports.h"
#include "tests/support/private_documents.h"


// Runs the data folder code against the real file system and registry. A fixture redirects the
// user's documents folder, PrepareDataFolder fills DataPaths with the folder and its two files,
// and the tests load with LoadState and save with SaveDataFiles through those paths. HeldFile
// opens a file with a chosen share mode, as another program would, and the case tables block one
// file at a time to check that a save replaces both files or neither. ReadFileBytes and
// WriteFileBytes work in binary, so the CRLF line ends compared below stay byte for byte. The last
// test writes and deletes the current user's start-at-logon value.
static std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Truncates, so a shorter text leaves none of an earlier, longer file's bytes behind.
static void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A documents folder of the test's own, set where the shell looks it up.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed redirect stops the test here, so the body never runs against the real documents
        // folder; TearDown restores the folder after every test, passed or failed.
        ASSERT_TRUE(folder.Redirect("tessaron-documents", false));
        // Cached so each test can spell the paths it expects, such as documents +
        // "\\Tessaron\\config.ini".
        documents = folder.Path();
    }
    void TearDown() override { folder.Restore(); }
    PrivateDocuments folder;
    std::string documents;
};

TEST_F(DataFolderTest, FirstStartCreatesTheFolderAndSeedsTheDefaultsOnce) {
    DataPaths paths;
    // A fresh folder: PrepareDataFolder is expected to create Tessaron under the documents folder
    // and name both files in it.
    PrepareDataFolder(&paths);
    EXPECT_EQ(std::string(paths.folder), documents + "\\Tessaron");
    EXPECT_EQ(std::string(paths.settings), documents + "\\Tessaron\\config.ini");
    EXPECT_EQ(std::string(paths.catalogue), documents + "\\Tessaron\\proxylist.dat");
    EXPECT_NE(GetFileAttributesA(paths.folder) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // The seeded settings: a single port named Default with no server, and ports_count 1.
    WindowsProfile settings(paths.settings);
    char text[256];
    settings.ReadText("port0", "name", "", text, sizeof text);
    EXPECT_STREQ(text, "Default");
    settings.ReadText("port0", "server", "", text, sizeof text);
    EXPECT_STREQ(text, "None");
    EXPECT_EQ(settings.ReadInt("main", "ports_count", 0), 1);

    // An existing file is only probed.
    settings.WriteText("port0", "name", "Mine");
    // Flushed so the change is on disk before the second PrepareDataFolder looks at the file;
    // finding "Mine" afterwards shows the file was not reseeded.
    FlushProfile(paths.settings);
    PrepareDataFolder(&paths);
    WindowsProfile again(paths.settings);
    again.ReadText("port0", "name", "", text, sizeof text);
    EXPECT_STREQ(text, "Mine");
}

// Another program (an antivirus, a sync client) holding a file open,
// sharing it or not.
const DWORD ShareNothing = 0;
// ShareNothing denies any other open of the file while held; ShareAll lets others read, write and
// delete beside the holder.
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Holds a read handle on an existing file until Release or destruction; OPEN_EXISTING never
// creates the file, and Held is false when the open failed.
class HeldFile {
public:
    HeldFile(const std::string& path, DWORD share) {
        handle =
            CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile() { Release(); }
    bool Held() const { return handle != INVALID_HANDLE_VALUE; }
    // Resetting the handle after closing means a Release followed by the destructor closes it once
    // only.
    void Release() {
        if (Held()) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle;
};

// True for any existing file or folder, since both have attributes.
static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Two ports and a category, unlike the seeded single Default port, so any seeding or rewrite shows
// when the file's bytes are compared.
static const char* const UserSettings =
    "[main]\r\nports_count=2\r\n[port0]\r\nname=Mine\r\nport=8118\r\nstatus=1\r\nserver=None\r\n"
    "[port1]\r\nname=Other\r\nport=8119\r\nstatus=0\r\nserver=None\r\n[categories]\r\ncat0=Work(1)\r\n";

// Only a missing config.ini gets the first-run defaults: one held by
// another program keeps the user's ports.
TEST_F(DataFolderTest, SettingsFileHeldByAnotherProgramIsNotSeeded) {
    std::string settings = documents + "\\Tessaron\\config.ini";
    CreateDirectoryA((documents + "\\Tessaron").c_str(), nullptr);
    struct Case {
        DWORD share;
        int unread;  // what the save will know of it
    };
    // With ShareNothing the settings cannot be read at start, so the save is told so
    // (settingsUnread 1); with ShareAll they are read and the flag stays 0.
    const Case cases[] = {{ShareNothing, 1}, {ShareAll, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        WriteFileBytes(settings, UserSettings);
        DataPaths paths;
        {
            HeldFile held(settings, c.share);
            ASSERT_TRUE(held.Held());
            PrepareDataFolder(&paths);
        }
        EXPECT_EQ(paths.settingsUnread, c.unread);
        // In both cases the user's bytes are untouched: a held file is never overwritten with
        // defaults.
        EXPECT_EQ(ReadFileBytes(settings), UserSettings);
    }
}

// The main window's part of the save, fixed.
class StillManager : public ManagerStateAccess {
public:
    int IsMaximized() override { return 0; }
    // Its third value, 620, is what the save test reads back as [window] width.
    WindowRect OuterRect() override { return WindowRect{30, 40, 620, 510}; }
    void PlaceWindow(const WindowRect&) override {}
    void SizeWindow(int, int) override {}
    int SplitterTop() override { return 150; }
    int SplitterLeft() override { return 180; }
    void PlaceSplitters(int, int) override {}
    // ports is the only state: a save reads rows from it and a load appends to it, so a second
    // StillManager shows what a load restored.
    int MappedPortCount() override { return (int)ports.size(); }
    StoredPort MappedPortRow(int row) override { return StoredFromPort(ports[row]); }
    void AppendMappedPort(const StoredPort& port) override { ports.push_back(PortFromStored(port)); }
    void SetLocalOnly(uint8_t) override {}
    void SetAutorun(int) override {}
    std::vector<MappedPort> ports;
};

// Every test saves with the same flags; the outcome's problem is checked against SaveDone or an
// expected problem, and its file against the blocked file.
static SaveOutcome SaveThroughFiles(DataPaths* paths, ProxyCatalogue* catalogue, StillManager* manager) {
    ManagerFlags flags = {1, 1};
    return SaveDataFiles(paths, catalogue, manager, &flags);
}

// The folder's file names, sorted.
static std::vector<std::string> FolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    // A folder that cannot be searched gives an empty list.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        // Folders, "." and ".." among them, are skipped; the sort makes the list comparable
        // whatever order the search returns.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DataFolderTest, SaveWritesTheSameCatalogueBytesAndKeepsLeftoverSections) {
    DataPaths paths;
    PrepareDataFolder(&paths);
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    AddCategory(&catalogue, "Work");
    // One server in the MyProxyServersSlot list and one in slot 0; the delay 312 and the 2009.7.30
    // 13:4 check time set here reappear in the first expected line.
    AddServerRow(&catalogue, MyProxyServersSlot, "10.0.0.1:3128", Http, StatusAlive);
    SetServerDelay(&catalogue, MyProxyServersSlot, 0, 312);
    SetServerLastCheck(&catalogue, MyProxyServersSlot, 0, CheckTime{2009, 7, 30, 13, 4});
    AddServerRow(&catalogue, 0, "w:1", Socks, StatusDead);
    RefreshCategoryLabels(&catalogue);

    StillManager manager;
    // Three ports for the first save.
    for (const char* number : {"9800", "9801", "9802"}) {
        MappedPort port;
        port.name = std::string("p") + number;
        port.number = number;
        port.state = PortDisabled;
        port.server.address = "None";
        manager.ports.push_back(port);
    }
    ASSERT_EQ(SaveThroughFiles(&paths, &catalogue, &manager).problem, SaveDone);
    // The second save drops the third port: ports_count must fall to 2 while the [port2] section
    // written the first time stays.
    manager.ports.pop_back();
    ASSERT_EQ(SaveThroughFiles(&paths, &catalogue, &manager).problem, SaveDone);

    WindowsUserProtection protection;
    // The file must equal the formatter's output under the current user's protection and also the
    // exact literal below, which pins the bytes.
    EXPECT_EQ(ReadFileBytes(paths.catalogue), FormatCatalogueText(&catalogue, &protection));
    EXPECT_EQ(ReadFileBytes(paths.catalogue), "10.0.0.1:3128;0;2;312;2009.7.30 13:4;16\r\nw:1;1;1;;;0\r\n");
    // Files that were read are replaced, not kept; nothing else is left.
    EXPECT_EQ(FolderFiles(paths.folder), (std::vector<std::string>{"config.ini", "proxylist.dat"}));

    WindowsProfile settings(paths.settings);
    char text[256];
    EXPECT_EQ(settings.ReadInt("main", "ports_count", 0), 2);
    settings.ReadText("port2", "name", "", text, sizeof text);
    EXPECT_STREQ(text, "p9802");  // left from the earlier save, unread
    settings.ReadText("categories", "cat0", "", text, sizeof text);
    EXPECT_STREQ(text, "Work(1)");
    EXPECT_EQ(settings.ReadInt("window", "width", 0), 620);

    // And back: the next start sees what was saved.
    ProxyCatalogue loaded;
    InitCatalogue(&loaded, nullptr);
    FileCatalogueStorage storage(paths.catalogue);
    StillManager next;
    ManagerFlags flags = {0, 0};
    // Loading into fresh objects with zeroed flags checks the round trip: the same catalogue text
    // and two ports appended to next.
    LoadState(&loaded, &settings, &storage, &next, &flags);
    EXPECT_EQ(FormatCatalogueText(&loaded, storage.Protection()), FormatCatalogueText(&catalogue, storage.Protection()));
    EXPECT_EQ(next.ports.size(), 2u);
}

// Both files held while the manager starts and free again at its Exit: the
// save, made from what could be read (nothing), keeps each old file beside
// the new one, and never over a file kept earlier.
TEST_F(DataFolderTest, FilesUnreadAtStartAreKeptBesideTheSavedOnes) {
    std::string folder = documents + "\\Tessaron";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string catalogues[] = {"kept:1;0;2;40;2009.7.30 13:4;16\r\nw:2;1;0;;;0\r\n", "second:1;0;0;;;17\r\n"};
    // Two rounds with the same held files: round 0 keeps the old catalogue as
    // proxylist.dat.unread, round 1 finds that name taken and uses proxylist.dat.unread2, and
    // config.ini follows the same numbering.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WriteFileBytes(folder + "\\config.ini", UserSettings);
        WriteFileBytes(folder + "\\proxylist.dat", catalogues[round]);
        DataPaths paths;
        ProxyCatalogue catalogue;
        InitCatalogue(&catalogue, nullptr);
        StillManager manager;
        {
            // Both files held without sharing during PrepareDataFolder and LoadState, then
            // released at the closing brace, as at an Exit after a start that could read neither.
            HeldFile heldSettings(folder + "\\config.ini", ShareNothing);
            HeldFile heldCatalogue(folder + "\\proxylist.dat", ShareNothing);
            ASSERT_TRUE(heldSettings.Held() && heldCatalogue.Held());
            PrepareDataFolder(&paths);
            WindowsProfile settings(paths.settings);
            FileCatalogueStorage storage(paths.catalogue);
            ManagerFlags flags = {0, 0};
            LoadState(&catalogue, &settings, &storage, &manager, &flags);
        }
        // Nothing was loaded: no servers, no ports.
        EXPECT_EQ(catalogue.lists[MyProxyServersSlot].Count(), 0);
        EXPECT_TRUE(manager.ports.empty());
        AddServerRow(&catalogue, NewSlot, "added:1", Http, StatusUntested);
        ASSERT_EQ(SaveThroughFiles(&paths, &catalogue, &manager).problem, SaveDone);
        // After the save both unread markers are back to 0, the old contents having been set aside
        // under the .unread names checked at the end.
        EXPECT_EQ(paths.settingsUnread, 0);
        EXPECT_EQ(catalogue.fileUnread, 0);

        // The new catalogue holds only the row added after the load.
        EXPECT_EQ(ReadFileBytes(paths.catalogue), "added:1;0;0;;;17\r\n");
        WindowsProfile saved(paths.settings);
        // -1 as the default tells a missing key apart from a saved 0.
        EXPECT_EQ(saved.ReadInt("main", "ports_count", -1), 0);
    }
    EXPECT_EQ(ReadFileBytes(folder + "\\proxylist.dat.unread"), catalogues[0]);
    EXPECT_EQ(ReadFileBytes(folder + "\\proxylist.dat.unread2"), catalogues[1]);
    EXPECT_EQ(ReadFileBytes(folder + "\\config.ini.unread"), UserSettings);
    EXPECT_EQ(ReadFileBytes(folder + "\\config.ini.unread2"), UserSettings);
}

// Another reader does not keep the manager from reading the catalogue.
TEST_F(DataFolderTest, CatalogueHeldByAnotherReaderIsRead) {
    std::string folder = documents + "\\Tessaron";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string file = "kept:1;0;0;;;16\r\n";
    WriteFileBytes(folder + "\\proxylist.dat", file);
    // The storage object exists before the other reader opens the file with FILE_SHARE_READ only;
    // under Windows sharing rules the read below succeeds only if the manager asks for read access
    // alone and itself shares reading.
    FileCatalogueStorage storage((folder + "\\proxylist.dat").c_str());
    HeldFile held(folder + "\\proxylist.dat", FILE_SHARE_READ);
    ASSERT_TRUE(held.Held());
    std::string text;
    EXPECT_EQ(storage.ReadCatalogueText(&text), CatalogueRead);
    EXPECT_EQ(text, file);
}

// The two files are one save: when either cannot be replaced (held by
// another program, read-only, no name left for its new file), both old
// files stay byte for byte and nothing is left beside them; once the cause
// is gone, the same save goes through.
TEST_F(DataFolderTest, ASaveThatCannotReplaceBothFilesReplacesNeither) {
    // [testing] is a section the save never writes; it must survive every failed and every
    // successful save.
    const std::string oldSettings = std::string(UserSettings) + "[testing]\r\nprobes=64\r\n";
    const std::string oldCatalogue = "old:1;0;0;;;16\r\nw:1;0;0;;;0\r\n";
    typedef std::function<void()> Release;
    auto hold = [](const std::string& path) {
        // The shared_ptr lets every copy of the returned Release share one HeldFile, which stays
        // open until Release is called or the last copy goes.
        std::shared_ptr<HeldFile> held(new HeldFile(path, ShareNothing));
        EXPECT_TRUE(held->Held());
        return Release([held] { held->Release(); });
    };
    auto readOnly = [](const std::string& path) {
        // The Release restores normal attributes, so the retry can replace the file.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        return Release([path] { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); });
    };
    // Every name the new file could take is a file of the user's.
    auto noName = [](const std::string& path) {
        // User files .~1 to .~100 beside the target; their Release deletes them, so the folder
        // ends as it began.
        for (int n = 1; n <= 100; ++n) WriteFileBytes(path + ".~" + std::to_string(n), "mine");
        return Release([path] {
            for (int n = 1; n <= 100; ++n) DeleteFileA((path + ".~" + std::to_string(n)).c_str());
        });
    };
    struct Case {
        const char* name;
        DataFile blocked;
        SaveProblem problem;
        // Applies the obstacle to the paths just prepared and returns how to remove it.
        std::function<Release(const DataPaths&)> block;
    };
    const Case cases[] = {
        {"catalogue held", CatalogueDataFile, SaveFileInUse, [&](const DataPaths& p) { return hold(p.catalogue); }},
        {"settings held", SettingsDataFile, SaveFileInUse, [&](const DataPaths& p) { return hold(p.settings); }},
        {"catalogue read-only", CatalogueDataFile, SaveFileReadOnly,
         [&](const DataPaths& p) { return readOnly(p.catalogue); }},
        {"settings read-only", SettingsDataFile, SaveFileReadOnly,
         [&](const DataPaths& p) { return readOnly(p.settings); }},
        // The catalogue's new file is written first; it goes again.
        {"no name for the new settings", SettingsDataFile, SaveFailed,
         [&](const DataPaths& p) { return noName(p.settings); }},
        {"no name for the new catalogue", CatalogueDataFile, SaveFailed,
         [&](const DataPaths& p) { return noName(p.catalogue); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataPaths paths;
        PrepareDataFolder(&paths);
        WriteFileBytes(paths.settings, oldSettings);
        WriteFileBytes(paths.catalogue, oldCatalogue);
        ProxyCatalogue catalogue;
        InitCatalogue(&catalogue, nullptr);
        AddCategory(&catalogue, "Renamed");
        AddServerRow(&catalogue, 0, "new:1", Http, StatusUntested);
        StillManager manager;
        // The folder with no obstacle; the last check wants exactly this back.
        std::vector<std::string> before = FolderFiles(paths.folder);

        Release release = c.block(paths);
        // Taken after blocking, any .~n files included, so only a file left by the failed save
        // could change it.
        std::vector<std::string> blocked = FolderFiles(paths.folder);
        SaveOutcome outcome = SaveThroughFiles(&paths, &catalogue, &manager);
        EXPECT_EQ(outcome.problem, c.problem);
        // The outcome names the blocked file even though the other file was free.
        EXPECT_EQ(outcome.file, c.blocked);
        EXPECT_EQ(FolderFiles(paths.folder), blocked) << "a new file left beside the old ones";
        // Removed before reading, so a held file can be read back.
        release();
        EXPECT_EQ(ReadFileBytes(paths.settings), oldSettings);
        EXPECT_EQ(ReadFileBytes(paths.catalogue), oldCatalogue);

        // The same catalogue and manager, saved again with the obstacle gone.
        ASSERT_EQ(SaveThroughFiles(&paths, &catalogue, &manager).problem, SaveDone);
        EXPECT_EQ(ReadFileBytes(paths.catalogue), "new:1;0;0;;;0\r\n");
        WindowsProfile saved(paths.settings);
        char text[256];
        saved.ReadText("categories", "cat0", "", text, sizeof text);
        EXPECT_STREQ(text, "Renamed(1)");
        EXPECT_EQ(saved.ReadInt("testing", "probes", 0), 64) << "a key the save never writes";
        EXPECT_EQ(FolderFiles(paths.folder), before);
    }
}

// The new files' temporary names never take a file of the user's.
TEST_F(DataFolderTest, ReplacingAFileLeavesTheUsersOtherFilesAlone) {
    DataPaths paths;
    PrepareDataFolder(&paths);
    std::string target = std::string(paths.folder) + "\\list.txt";
    WriteFileBytes(target, "old");
    // .new, .~1 and .~2 belong to the user, each with its own content.
    const char* const suffixes[] = {".new", ".~1", ".~2"};
    for (const char* suffix : suffixes) WriteFileBytes(target + suffix, std::string("mine") + suffix);
    // 1 means success; the target then holds exactly the 5 bytes given.
    EXPECT_EQ(ReplaceFileContents(target.c_str(), "a:1\r\n", 5), 1);
    EXPECT_EQ(ReadFileBytes(target), "a:1\r\n");
    for (const char* suffix : suffixes) EXPECT_EQ(ReadFileBytes(target + suffix), std::string("mine") + suffix);
    // No temporary is left at the next free name either.
    EXPECT_FALSE(Exists(target + ".~3"));
    // A folder that does not exist: nothing written, 0.
    EXPECT_EQ(ReplaceFileContents((std::string(paths.folder) + "\\none\\list.txt").c_str(), "a", 1), 0);
}

TEST_F(DataFolderTest, LargeCatalogueFileIsReadWhole) {
    DataPaths paths;
    PrepareDataFolder(&paths);
    std::string file;
    // Rows are added until the file passes (1 << 20) + 100000 = 1148576 bytes, more than a
    // mebibyte, so a read stopped at a fixed buffer size would show.
    for (int i = 0; file.size() < (1u << 20) + 100000; ++i) file += "h" + std::to_string(i) + ":80;0;0;;;17\r\n";
    WriteFileBytes(paths.catalogue, file);
    FileCatalogueStorage storage(paths.catalogue);
    std::string text;
    ASSERT_EQ(storage.ReadCatalogueText(&text), CatalogueRead);
    EXPECT_EQ(text, file);
}

// Reads the "Tessaron" value under the current user's UserRunKey; false when the key or value is
// missing or the value is not REG_SZ, and value is then left as it was.
static bool ReadRunValue(std::string* value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UserRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char data[600];
    // In: the buffer's size; out: the bytes the value took.
    DWORD size = sizeof data;
    DWORD type = 0;
    bool found = RegQueryValueExA(key, "Tessaron", nullptr, &type, (BYTE*)data, &size) == ERROR_SUCCESS && type == REG_SZ;
    RegCloseKey(key);
    if (found) *value = data;
    return found;
}

// Works on the real registry of the user running the tests: on, the value is this program's path
// in quotes followed by " h"; off twice, no value remains and the second call is quiet.
TEST(Autorun, WritesTheQuotedProgramPathWithTheHiddenFlagAndDeletesIt) {
    char program[MAX_PATH];
    // The expected path is this test executable's own, as GetModuleFileNameA(nullptr, ...) returns
    // it.
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    SetAutorun(1);
    std::string value;
    ASSERT_TRUE(ReadRunValue(&value));
    EXPECT_EQ(value, "\"" + std::string(program) + "\" h");
    SetAutorun(0);
    EXPECT_FALSE(ReadRunValue(&value));
    SetAutorun(0);  // nothing to delete: still quiet
    EXPECT_FALSE(ReadRunValue(&value));
}
