// Logins in the catalogue file: user names beside the address, passwords
// sealed with a key that the user's protection (here a fake) guards, and
// what another computer, a damaged file and a six-field reader make of it.
#include "manager/catalogue/catalogue_file.h"
#include "manager/catalogue/catalogue_passwords.h"
#include "manager/catalogue/login_text.h"
#include "manager/catalogue/server_texts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "shared/base64.h"
#include "shared/line_breaks.h"
#include "shared/number_text.h"

static std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

static std::vector<std::string> FileLines(const std::string& text) {
    std::vector<std::string> lines;
    LineCursor cursor = StartLines(text.data(), text.size());
    const char* line;
    size_t length;
    while (NextLine(&cursor, &line, &length)) lines.push_back(std::string(line, length));
    return lines;
}

static std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

static std::string Utf16(const std::string& text) {
    std::string wide;
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

// The forms in which a password could stand in a file, readable without
// the user's key.
static void ExpectNoTraceOf(const std::string& password, const std::string& text) {
    SCOPED_TRACE(password);
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find(Base64Encode(password)), std::string::npos);
    EXPECT_EQ(text.find(HexText((const unsigned char*)password.data(), password.size())), std::string::npos);
    EXPECT_EQ(text.find(Utf16(password)), std::string::npos);
    EXPECT_EQ(text.find(PercentEscape(password)), std::string::npos);
}

static ProxyServer LoginServer(const char* address, ServerType type, const std::string& userName,
                               const std::string& password) {
    ProxyServer server = ServerOf(address, type, StatusAlive);
    server.login.userName = userName;
    server.login.password = password;
    return server;
}

class CataloguePasswordsTest : public ::testing::Test {
protected:
    void SetUp() override { InitCatalogue(&catalogue, nullptr); }

    void Add(int slot, const ProxyServer& server) { ASSERT_GE(AddServerRow(&catalogue, slot, server), 0); }

    // A catalogue with three logins (one with an empty password) and a
    // server without one, written by user 1.
    void WriteMixedCatalogue() {
        Add(MyProxyServersSlot, ServerOf("plain.example:8080", Http, StatusDead));
        Add(MyProxyServersSlot, LoginServer("gate.example:8000", Http, "user-country-de-session-1", "S3cret!"));
        Add(MyProxyServersSlot, LoginServer("gate.example:8000", Http, "user-country-fr", "second;pass:w@rd"));
        Add(NewSlot, LoginServer("socks.example:1080", Socks, "empty", ""));
        Save();
    }

    void Save() { WriteCatalogue(&catalogue, &settings, &storage); }

    // A restart as the given user: the file read into a fresh catalogue.
    void LoadAs(int user, bool garbageForOthers = false) {
        storage.protection = FakeUserProtection(user);
        storage.protection.garbageForOthers = garbageForOthers;
        storage.exists = true;
        InitCatalogue(&catalogue, nullptr);
        ReadCatalogue(&catalogue, &settings, &storage);
    }

    const ProxyServer& Row(int slot, int row) const { return catalogue.lists[slot].Row(row); }

    // "address|user|password|unread field" of every row of the lists
    // written first (16, 17).
    std::vector<std::string> Logins() const {
        std::vector<std::string> rows;
        for (int slot : {MyProxyServersSlot, NewSlot}) {
            for (int row = 0; row < catalogue.lists[slot].Count(); ++row) {
                const ProxyServer& server = Row(slot, row);
                rows.push_back(server.address + "|" + server.login.userName + "|" + server.login.password + "|" +
                               (server.unreadPassword.empty() ? "" : "unread"));
            }
        }
        return rows;
    }

    ProxyCatalogue catalogue;
    MapProfile settings;
    MemoryStorage storage;
};

const std::vector<std::string> MixedLogins = {"plain.example:8080|||", "gate.example:8000|user-country-de-session-1|S3cret!|",
                                              "gate.example:8000|user-country-fr|second;pass:w@rd|",
                                              "socks.example:1080|empty||"};

// Without logins the file is today's, byte for byte, and the user's
// protection is never asked: not even when the file had a key line that
// no row needs any more.
TEST_F(CataloguePasswordsTest, ACatalogueWithoutLoginsIsWrittenAsAlways) {
    const std::string file = "10.0.0.1:3128;0;2;312;2009.7.30 13:4;16\r\nn1:80;1;0;;;17\r\nd1:1080;1;1;30000;x;18\r\n";
    storage.text = file;
    LoadAs(1);
    Save();
    EXPECT_EQ(storage.text, file);
    EXPECT_EQ(storage.protection.protectCalls + storage.protection.unprotectCalls + storage.protection.randomCalls, 0);

    InitCatalogue(&catalogue, nullptr);
    WriteMixedCatalogue();
    ASSERT_EQ(FileLines(storage.text).back().compare(0, 5, "#key;"), 0);
    LoadAs(1);
    RemoveServerRows(&catalogue, MyProxyServersSlot, {1, 2});
    RemoveServerRows(&catalogue, NewSlot, {0});
    Save();
    EXPECT_EQ(storage.text, "plain.example:8080;0;1;;;16\r\n");
}

TEST_F(CataloguePasswordsTest, LoginsSurviveRestartsWithOneProtectionCallAndNoPasswordInTheFile) {
    const std::string longPassword(MostLoginBytes, 'p');
    const std::string oddUser = "a;b%c@d e\x80\xff";
    WriteMixedCatalogue();
    Add(DeadSlot, LoginServer("long.example:3128", Http, oddUser, longPassword));
    Save();
    EXPECT_EQ(storage.protection.protectCalls, 1) << "one key for the catalogue";
    EXPECT_EQ(storage.protection.randomCalls, 2) << "one draw per save";
    const std::string first = storage.text;
    for (const std::string& password : {std::string("S3cret!"), std::string("second;pass:w@rd"), longPassword})
        ExpectNoTraceOf(password, first);

    std::vector<std::string> lines = FileLines(first);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "plain.example:8080;0;1;;;16");
    std::vector<std::string> fields = SplitText(lines[1], ';');
    ASSERT_EQ(fields.size(), 8u);
    EXPECT_EQ(fields[0] + ";" + fields[5] + ";" + fields[6], "gate.example:8000;16;user-country-de-session-1");
    EXPECT_EQ(SplitText(lines[3], ';').back(), "") << "an empty password stays empty";
    EXPECT_EQ(SplitText(lines[4], ';')[6], PercentEscape(oddUser));
    std::vector<std::string> key = SplitText(lines[5], ';');
    ASSERT_EQ(key.size(), 3u);
    EXPECT_EQ(key[0], "#key");
    EXPECT_EQ(fields[7].substr(0, key[1].size() + 1), key[1] + ":") << "the password names its key";

    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        LoadAs(1);
        EXPECT_EQ(catalogue.unreadPasswords, 0);
        EXPECT_EQ(storage.protection.unprotectCalls, 1);
        std::vector<std::string> expected = MixedLogins;
        EXPECT_EQ(Logins(), expected);
        EXPECT_EQ(Row(DeadSlot, 0).login.userName, oddUser);
        EXPECT_EQ(Row(DeadSlot, 0).login.password, longPassword);
        Save();
        EXPECT_EQ(storage.protection.protectCalls, 0) << "the key read is reused";
        EXPECT_EQ(FileLines(storage.text).back(), lines.back()) << "with its line as read";
        EXPECT_NE(storage.text, first) << "sealed anew with another salt";
    }
}

// What a reader of six fields, as the manager had before logins, makes of
// a file: it splits each line at ';' and reads the first six fields.
static std::vector<std::string> SixFieldReading(const std::string& text) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    for (const std::string& line : FileLines(text)) {
        std::vector<std::string> fields = SplitText(line, ';');
        if (fields.size() < 6) continue;
        int slot = ReadNumber(fields[5].c_str());
        if (slot < 0 || slot >= CategorySlotCount) continue;
        int row = AddServerRow(&catalogue, slot, fields[0].c_str(), TypeOfCode(ReadNumber(fields[1].c_str())),
                               StatusOfCode(ReadNumber(fields[2].c_str())));
        if (row < 0) continue;
        ReadDelayField(fields[3].c_str(), &catalogue.lists[slot].Edit(row));
        ReadLastCheckField(fields[4].c_str(), &catalogue.lists[slot].Edit(row));
    }
    std::vector<std::string> rows;
    for (int slot = 0; slot < CategorySlotCount; ++slot)
        for (int row = 0; row < catalogue.lists[slot].Count(); ++row)
            rows.push_back(std::to_string(slot) + " " + RowSummary(catalogue, slot, row));
    return rows;
}

// Every login line still holds its server in the first six fields, and the
// key line has too few fields to be one: the older reader loads the
// servers (one row per address, as it knows no user names) and nothing else.
TEST_F(CataloguePasswordsTest, ASixFieldReaderReadsTheServersOfALoginFile) {
    WriteMixedCatalogue();
    SetServerDelay(&catalogue, MyProxyServersSlot, 1, 87);
    Save();
    std::vector<std::string> expected = {"16 plain.example:8080|Http|Dead||", "16 gate.example:8000|Http|Alive|87|",
                                         "17 socks.example:1080|Socks|Alive||"};
    EXPECT_EQ(SixFieldReading(storage.text), expected);
}

struct ForeignCase {
    const char* name;
    bool garbageForOthers;  // wine: another user's key comes back as garbage
};

class ForeignCatalogueTest : public CataloguePasswordsTest, public ::testing::WithParamInterface<ForeignCase> {};

// Another computer or user: servers and user names load, the passwords
// are empty and counted, and the file is written back as it was, so that
// the catalogue still works where it came from.
TEST_P(ForeignCatalogueTest, LoadsServersAndUserNamesAndWritesThePasswordsBackUnchanged) {
    WriteMixedCatalogue();
    const std::string original = storage.text;
    LoadAs(2, GetParam().garbageForOthers);
    EXPECT_EQ(catalogue.unreadPasswords, 2);
    std::vector<std::string> expected = {"plain.example:8080|||", "gate.example:8000|user-country-de-session-1||unread",
                                         "gate.example:8000|user-country-fr||unread", "socks.example:1080|empty||"};
    EXPECT_EQ(Logins(), expected);
    EXPECT_EQ(catalogue.unreadKeyLines.size(), 1u);
    Save();
    EXPECT_EQ(storage.text, original);
    EXPECT_EQ(storage.protection.protectCalls, 0);

    LoadAs(1);
    EXPECT_EQ(catalogue.unreadPasswords, 0);
    EXPECT_EQ(Logins(), MixedLogins);
}

// A password changed there is sealed with a key of that computer; each
// computer then reads the passwords it sealed and keeps the others'.
TEST_P(ForeignCatalogueTest, APasswordChangedThereIsSealedWithItsOwnKeyAndBothComputersKeepTheirs) {
    WriteMixedCatalogue();
    LoadAs(2, GetParam().garbageForOthers);
    EditServerRow(&catalogue, MyProxyServersSlot, 1, "gate.example:8000", Http,
                  ServerLogin{"user-country-de-session-1", "changed on two"});
    Save();
    EXPECT_EQ(storage.protection.protectCalls, 1);
    std::vector<std::string> lines = FileLines(storage.text);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4].compare(0, 5, "#key;"), 0);
    EXPECT_EQ(lines[5].compare(0, 5, "#key;"), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LoadAs(1, GetParam().garbageForOthers);
        EXPECT_EQ(catalogue.unreadPasswords, 1);
        EXPECT_EQ(Logins()[1], "gate.example:8000|user-country-de-session-1||unread");
        EXPECT_EQ(Logins()[2], "gate.example:8000|user-country-fr|second;pass:w@rd|");
        Save();
        LoadAs(2, GetParam().garbageForOthers);
        EXPECT_EQ(catalogue.unreadPasswords, 1);
        EXPECT_EQ(Logins()[1], "gate.example:8000|user-country-de-session-1|changed on two|");
        EXPECT_EQ(Logins()[2], "gate.example:8000|user-country-fr||unread");
        Save();
    }
}

// A login removed there leaves no password behind, and the other
// computer's key line goes once no row needs it.
TEST_P(ForeignCatalogueTest, ARemovedLoginTakesItsUnreadPasswordAndItsKeyAlong) {
    Add(MyProxyServersSlot, LoginServer("gate.example:8000", Http, "only", "secret"));
    Save();
    LoadAs(2, GetParam().garbageForOthers);
    EditServerRow(&catalogue, MyProxyServersSlot, 0, "gate.example:8000", Http, ServerLogin{});
    Save();
    EXPECT_EQ(storage.text, "gate.example:8000;0;2;;;16\r\n");
}

INSTANTIATE_TEST_SUITE_P(Protections, ForeignCatalogueTest,
                         ::testing::Values(ForeignCase{"Refused", false}, ForeignCase{"Garbage", true}),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

// The mixed catalogue's text and the line numbers of its two sealed
// passwords and its key line.
const int SealedLine = 1, OtherSealedLine = 2, KeyLine = 4;

static std::string& PasswordField(std::vector<std::string>* lines, int line, std::vector<std::string>* fields) {
    *fields = SplitText((*lines)[line], ';');
    return (*fields)[7];
}

static void SetPasswordField(std::vector<std::string>* lines, int line, const std::function<void(std::string*)>& change) {
    std::vector<std::string> fields;
    change(&PasswordField(lines, line, &fields));
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) joined += (i > 0 ? ";" : "") + fields[i];
    (*lines)[line] = joined;
}

static void FlipLastDigit(std::string* text) { text->back() = text->back() == '0' ? '1' : '0'; }

struct DamageCase {
    const char* name;
    std::function<void(std::vector<std::string>*)> damage;
    int unread;     // passwords that cannot be read after it
    int keyLines;   // key lines written at the next save
};

class DamagedCatalogueTest : public CataloguePasswordsTest, public ::testing::WithParamInterface<DamageCase> {};

// Cut, altered, malformed or absurd sealed data and key lines: every
// server loads, the damaged passwords count as unread and are written back
// as read, the others read, and the protection is asked at most once per
// key line it looks at.
TEST_P(DamagedCatalogueTest, EveryServerLoadsAndOnlyTheDamagedPasswordsAreLost) {
    for (bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "garbage" : "refused");
        InitCatalogue(&catalogue, nullptr);
        storage = MemoryStorage();
        WriteMixedCatalogue();
        std::vector<std::string> lines = FileLines(storage.text);
        ASSERT_EQ(lines[KeyLine].compare(0, 5, "#key;"), 0);
        GetParam().damage(&lines);
        storage.text = JoinLines(lines);
        LoadAs(1, garbage);
        EXPECT_EQ(catalogue.lists[MyProxyServersSlot].Count(), 3);
        EXPECT_EQ(catalogue.lists[NewSlot].Count(), 1);
        EXPECT_EQ(catalogue.unreadPasswords, GetParam().unread);
        EXPECT_LE(storage.protection.unprotectCalls, MostKeyLines);
        std::vector<std::string> logins = Logins();
        for (int line : {SealedLine, OtherSealedLine}) {
            std::vector<std::string> fields;
            const ProxyServer& server = Row(MyProxyServersSlot, line);
            if (server.unreadPassword.empty()) {
                EXPECT_EQ(logins[line], MixedLogins[line]);
            } else {
                EXPECT_EQ(server.unreadPassword, PasswordField(&lines, line, &fields));
                EXPECT_EQ(server.login.password, "");
            }
        }
        Save();
        std::vector<std::string> written = FileLines(storage.text);
        int keyLines = 0;
        for (const std::string& line : written) keyLines += line.compare(0, 5, "#key;") == 0;
        EXPECT_EQ(keyLines, GetParam().keyLines);
        for (int line : {SealedLine, OtherSealedLine}) {
            if (Row(MyProxyServersSlot, line).unreadPassword.empty()) continue;
            std::vector<std::string> before, after;
            EXPECT_EQ(PasswordField(&written, line, &after), PasswordField(&lines, line, &before));
        }
    }
}

static std::string Repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCatalogueTest,
    ::testing::Values(
        DamageCase{"SealedCut", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { f->resize(f->size() - 2); }); }, 1, 1},
        DamageCase{"SealedCutToItsId", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { f->resize(17); }); }, 1, 1},
        DamageCase{"TagAltered", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, FlipLastDigit); }, 1, 1},
        DamageCase{"CiphertextAltered", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { (*f)[17 + 2 * 16] ^= 1; }); }, 1, 1},
        DamageCase{"IdAltered", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { (*f)[0] = (*f)[0] == 'a' ? 'b' : 'a'; }); }, 1, 1},
        DamageCase{"NoSeparator", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { (*f)[16] = '0'; }); }, 1, 1},
        DamageCase{"NotHex", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { (*f)[20] = 'z'; }); }, 1, 1},
        DamageCase{"OddLength", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { *f += "0"; }); }, 1, 1},
        DamageCase{"AbsurdlyLong", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { *f += std::string(200000, 'a'); }); }, 1, 1},
        DamageCase{"PlainText", [](std::vector<std::string>* l) { SetPasswordField(l, SealedLine, [](std::string* f) { *f = "S3cret!"; }); }, 1, 1},
        DamageCase{"KeyLineMissing", [](std::vector<std::string>* l) { l->erase(l->begin() + KeyLine); }, 2, 0},
        DamageCase{"KeyLineAltered", [](std::vector<std::string>* l) { FlipLastDigit(&(*l)[KeyLine]); }, 2, 1},
        DamageCase{"KeyLineCut", [](std::vector<std::string>* l) { (*l)[KeyLine].resize((*l)[KeyLine].size() - 10); }, 2, 1},
        DamageCase{"KeyLineCutToItsId", [](std::vector<std::string>* l) { (*l)[KeyLine].resize(5 + 16 + 1); }, 2, 1},
        DamageCase{"KeyLineWithoutAnId", [](std::vector<std::string>* l) { (*l)[KeyLine] = "#key;"; }, 2, 0},
        DamageCase{"KeyLineRepeated", [](std::vector<std::string>* l) { l->push_back((*l)[KeyLine]); }, 0, 1},
        DamageCase{"DamagedCopyFirst", [](std::vector<std::string>* l) {
            std::string damaged = (*l)[KeyLine];
            FlipLastDigit(&damaged);
            l->insert(l->begin() + KeyLine, damaged);
        }, 0, 1},
        DamageCase{"ManyJunkKeyLinesAfter", [](std::vector<std::string>* l) {
            for (int i = 0; i < 40; ++i) l->push_back("#key;00000000000000" + std::to_string(10 + i) + ";00ff");
        }, 0, 1},
        DamageCase{"ManyJunkKeyLinesBefore", [](std::vector<std::string>* l) {
            for (int i = 0; i < 40; ++i) l->insert(l->begin() + KeyLine, "#key;00000000000000" + std::to_string(10 + i) + ";00ff");
        }, 2, 1},
        DamageCase{"KeyLineTooLong", [](std::vector<std::string>* l) { (*l)[KeyLine] += Repeated("00", 3000); }, 2, 0}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// A seventh field that is no user name (empty, too long, holding ':' or a
// line break once decoded) loads the server without a login; the eighth
// field is then not read.
TEST_F(CataloguePasswordsTest, AFieldThatIsNoUserNameLoadsTheServerWithoutALogin) {
    const std::string tooLong(MostLoginBytes + 1, 'u');
    storage.text = "a:1;0;0;;;16;;0011:22\r\n"
                   "b:1;0;0;;;16;us%3Aer;0011:22\r\n"
                   "c:1;0;0;;;16;" + tooLong + ";\r\n"
                   "d:1;0;0;;;16;x%0Ay;\r\n"
                   "e:1;0;0;;;16;ok\r\n"
                   "e:1;0;0;;;16;ok%20two;\r\n";
    LoadAs(1);
    std::vector<std::string> expected = {"a:1|||", "b:1|||", "c:1|||", "d:1|||", "e:1|ok||", "e:1|ok two||"};
    EXPECT_EQ(Logins(), expected);
    EXPECT_EQ(catalogue.unreadPasswords, 0);
    Save();
    EXPECT_EQ(storage.text, "a:1;0;0;;;16\r\nb:1;0;0;;;16\r\nc:1;0;0;;;16\r\nd:1;0;0;;;16\r\n"
                            "e:1;0;0;;;16;ok;\r\ne:1;0;0;;;16;ok%20two;\r\n");
}

// Without the user's protection or random bytes no password can be sealed:
// the user names are kept, the passwords are not written at all.
TEST_F(CataloguePasswordsTest, APasswordIsNeverWrittenUnsealed) {
    for (int failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing == 0 ? "protection" : "random");
        InitCatalogue(&catalogue, nullptr);
        storage = MemoryStorage();
        storage.protection.failProtect = failing == 0;
        storage.protection.failRandom = failing == 1;
        Add(MyProxyServersSlot, LoginServer("gate.example:8000", Http, "user", "S3cret!"));
        Add(MyProxyServersSlot, LoginServer("gate.example:8001", Http, "user", "other"));
        Save();
        EXPECT_EQ(storage.text, "gate.example:8000;0;2;;;16;user;\r\ngate.example:8001;0;2;;;16;user;\r\n");
    }
}
