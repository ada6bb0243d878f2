#include "manager/catalogue/server_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue_fixture.h"

// A host name of the given length.
static std::string Host(size_t length) {
    std::string host(length, 'h');
    host.back() = 'x';
    return host;
}

static const std::string Host249 = Host(249);  // with ":65535" as long as a row holds
static const size_t TenMegabytes = 10 * 1024 * 1024;

// What an import gave: the lines read and each server as "address|Type".
struct ImportResult {
    int linesRead;
    std::vector<std::string> servers;
};

static bool operator==(const ImportResult& a, const ImportResult& b) {
    return a.linesRead == b.linesRead && a.servers == b.servers;
}

static std::ostream& operator<<(std::ostream& out, const ImportResult& result) {
    out << result.linesRead << " lines";
    for (const std::string& server : result.servers) out << ", " << server.substr(0, 40);
    return out;
}

// "address|Type", and "|user|password" for a server with a login.
static std::string Summary(const ProxyServer& server) {
    std::string summary = server.address + (server.type == Http ? "|Http" : "|Socks");
    if (HasLogin(server.login)) summary += "|" + server.login.userName + "|" + server.login.password;
    return summary;
}

static ImportResult ResultOf(const ServerImport& import) {
    ImportResult result = {import.LinesRead(), {}};
    for (const ProxyServer& server : import.Servers()) {
        result.servers.push_back(Summary(server));
        EXPECT_EQ(server.status, StatusUntested) << server.address;
    }
    return result;
}

// Feeds each piece from a buffer of its exact size, so that a read past a
// chunk's end is caught.
static void FeedPiece(ServerImport* import, const std::string& text, size_t start, size_t count) {
    std::vector<char> piece(text.begin() + start, text.begin() + start + count);
    import->Feed(piece.data(), piece.size());
}

static ImportResult ReadInChunks(const std::string& text, size_t chunk) {
    ServerImport import;
    for (size_t start = 0; start < text.size(); start += chunk)
        FeedPiece(&import, text, start, std::min(chunk, text.size() - start));
    import.Finish();
    return ResultOf(import);
}

static ImportResult ReadSplitAt(const std::string& text, size_t split) {
    ServerImport import;
    FeedPiece(&import, text, 0, split);
    FeedPiece(&import, text, split, text.size() - split);
    import.Finish();
    return ResultOf(import);
}

// One line and what it reads as: the server's address, type and login, or
// junk.
struct LineCase {
    LineCase(const char* name, std::string line, std::string address, ServerType type, std::string userName = "",
             std::string password = "")
        : name(name), line(std::move(line)), address(std::move(address)), type(type),
          login{std::move(userName), std::move(password)} {}
    const char* name;
    std::string line;
    std::string address;  // empty: junk
    ServerType type;
    ServerLogin login;
};

static std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class ImportLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ImportLineTest, ReadsTheLineAsTheServerOrAsJunk) {
    const LineCase& c = GetParam();
    ProxyServer server = ServerOf("untouched", Socks, StatusDead);
    int read = ReadImportLine(c.line.data(), c.line.size(), &server);
    if (c.address.empty()) {
        EXPECT_EQ(read, 0);
        EXPECT_EQ(server.address, "untouched");
        EXPECT_EQ(server.type, Socks);
        EXPECT_EQ(server.status, StatusDead);
        return;
    }
    ASSERT_EQ(read, 1);
    EXPECT_EQ(server.address, c.address);
    EXPECT_EQ(server.type, c.type);
    EXPECT_EQ(server.status, StatusUntested);
    EXPECT_EQ(server.login.userName, c.login.userName);
    EXPECT_EQ(server.login.password, c.login.password);
}

TEST_P(ImportLineTest, AFileOfTheLineAloneReadsTheSame) {
    const LineCase& c = GetParam();
    ImportResult expected = {1, {}};
    if (!c.address.empty()) {
        ProxyServer server = ServerOf(c.address, c.type, StatusUntested);
        server.login = c.login;
        expected.servers.push_back(Summary(server));
    }
    EXPECT_EQ(ReadInChunks(c.line, c.line.size()), expected);
    EXPECT_EQ(ReadInChunks(c.line, 1), expected);
}

// What a server reads as is what "Copy with Login" writes of it.
TEST_P(ImportLineTest, TheServersUrlReadsBackAsTheSameServer) {
    const LineCase& c = GetParam();
    if (c.address.empty()) return;
    ProxyServer server;
    ASSERT_EQ(ReadImportLine(c.line.data(), c.line.size(), &server), 1);
    const std::string url = ServerUrl(server);
    ProxyServer again;
    ASSERT_EQ(ReadImportLine(url.data(), url.size(), &again), 1) << url;
    EXPECT_EQ(Summary(again), Summary(server)) << url;
}

static const char* const Junk = "";

INSTANTIATE_TEST_SUITE_P(
    Lines, ImportLineTest,
    ::testing::Values(
        LineCase{"BareAddress", "1.2.3.4:8080", "1.2.3.4:8080", Http},
        LineCase{"HostName", "Proxy-1.example_net.org:3128", "Proxy-1.example_net.org:3128", Http},
        LineCase{"HttpScheme", "http://1.2.3.4:80", "1.2.3.4:80", Http},
        LineCase{"HttpSchemeUpperCase", "HTTP://1.2.3.4:80", "1.2.3.4:80", Http},
        LineCase{"Socks5Scheme", "socks5://1.2.3.4:1080", "1.2.3.4:1080", Socks},
        LineCase{"Socks5SchemeMixedCase", "SoCkS5://1.2.3.4:1080", "1.2.3.4:1080", Socks},
        LineCase{"SocksScheme", "socks://h:1080", "h:1080", Socks},
        LineCase{"SocksSchemeUpperCase", "SOCKS://h:1080", "h:1080", Socks},
        LineCase{"BlanksAround", " \t 1.2.3.4:8080\t \t", "1.2.3.4:8080", Http},
        LineCase{"CommentAfterBlank", "1.2.3.4:8080   # the office one", "1.2.3.4:8080", Http},
        LineCase{"CountryCode", "socks5://1.2.3.4:1080 DE", "1.2.3.4:1080", Socks},
        LineCase{"SlashAfterPort", "http://1.2.3.4:8080/", "1.2.3.4:8080", Http},
        LineCase{"HashAfterPort", "1.2.3.4:8080#x", "1.2.3.4:8080", Http},
        LineCase{"SemicolonAfterPort", "1.2.3.4:8080;0;2;;;16", "1.2.3.4:8080", Http},
        LineCase{"LettersAfterPort", "1.2.3.4:8080abc", "1.2.3.4:8080", Http},
        LineCase{"NulAfterPort", std::string("1.2.3.4:80\0:x", 13), "1.2.3.4:80", Http},
        LineCase{"ControlByteAfterPort", "1.2.3.4:80\x01", "1.2.3.4:80", Http},
        LineCase{"Port1", "h:1", "h:1", Http},
        LineCase{"Port65535", "h:65535", "h:65535", Http},
        LineCase{"LeadingZerosKeptAsWritten", "h:00080", "h:00080", Http},
        LineCase{"Port0", "h:0", Junk, Http},
        LineCase{"Port00000", "h:00000", Junk, Http},
        LineCase{"Port65536", "h:65536", Junk, Http},
        LineCase{"Port99999", "h:99999", Junk, Http},
        LineCase{"SixDigits", "h:008080", Junk, Http},
        LineCase{"PortEmpty", "1.2.3.4:", Junk, Http},
        LineCase{"PortEmptyThenComment", "1.2.3.4: 8080", Junk, Http},
        LineCase{"PortNotDigits", "1.2.3.4:http", Junk, Http},
        LineCase{"NegativePort", "1.2.3.4:-80", Junk, Http},
        LineCase{"NoPort", "1.2.3.4", Junk, Http},
        LineCase{"EmptyHost", ":8080", Junk, Http},
        LineCase{"SchemeOnly", "socks5://", Junk, Http},
        LineCase{"SchemeAndPortOnly", "http://:80", Junk, Http},
        LineCase{"UserAtHost", "user@1.2.3.4:8080", Junk, Http},
        LineCase{"IPv6InBrackets", "[::1]:80", Junk, Http},
        LineCase{"IPv6Bare", "2001:4860:4860::8888", Junk, Http},
        LineCase{"IPv6Loopback", "::1", Junk, Http},
        LineCase{"Https", "https://1.2.3.4:443", Junk, Http},
        LineCase{"Ftp", "ftp://1.2.3.4:21", Junk, Http},
        LineCase{"Socks4", "socks4://1.2.3.4:1080", Junk, Http},
        LineCase{"SchemeTwice", "http://http://1.2.3.4:80", Junk, Http},
        LineCase{"BlankAfterScheme", "http:// 1.2.3.4:80", Junk, Http},
        LineCase{"BlankBeforeColon", "1.2.3.4 :80", Junk, Http},
        LineCase{"BlankInsideHost", "my proxy:80", Junk, Http},
        LineCase{"NulInsideHost", std::string("1.2\0.4:80", 9), Junk, Http},
        LineCase{"NonAsciiHost", "b\xc3\xbc" "cher.de:80", Junk, Http},
        LineCase{"SlashInHost", "a/b:80", Junk, Http},
        LineCase{"HtmlRow", "<td>1.2.3.4:80</td>", Junk, Http},
        LineCase{"LongestAddress", Host249 + ":65535", Host249 + ":65535", Http},
        LineCase{"LongestAddressAfterScheme", "socks5://" + Host249 + ":65535 x", Host249 + ":65535", Socks},
        LineCase{"AddressOneTooLong", Host249 + "x:65535", Junk, Http},
        LineCase{"ShortPortOneTooLong", Host(254) + ":1", Junk, Http},
        LineCase{"ShortPortLongestHost", Host(253) + ":1", Host(253) + ":1", Http},
        LineCase{"HostBeyondARow", Host(400) + ":80", Junk, Http},
        LineCase{"LongestAddressSixthDigit", "socks5://" + Host249 + ":655350", Junk, Http},
        LineCase{"LongestAddressThenColon", "socks5://" + Host249 + ":65535:", Junk, Http},
        LineCase{"LongestAddressThenAt", "socks5://" + Host249 + ":65535@", Junk, Http},
        LineCase{"Socks5hScheme", "socks5h://1.2.3.4:1080", "1.2.3.4:1080", Socks},
        LineCase{"OtherSchemeLikeText", "socks5x://1.2.3.4:1080", Junk, Http}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

static std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The longest login a URL line can carry: every byte escaped.
static const std::string EscapedUser255 = Repeated("%75", 255), EscapedPassword255 = Repeated("%70", 255);
static const std::string User255(255, 'u'), Password255(255, 'p');

// Lines with a login, in each form, and the lines near them that are junk.
INSTANTIATE_TEST_SUITE_P(
    LoginLines, ImportLineTest,
    ::testing::Values(
        LineCase{"UserAndPassword", "user:pass@1.2.3.4:8080", "1.2.3.4:8080", Http, "user", "pass"},
        LineCase{"UserAndNumericPassword", "user:1234@1.2.3.4:8080", "1.2.3.4:8080", Http, "user", "1234"},
        LineCase{"PasswordLedByDigits", "user:123abc@1.2.3.4:8080", "1.2.3.4:8080", Http, "user", "123abc"},
        LineCase{"ColonsAndAtsInPassword", "user:p:a@s@s@h.example:80", "h.example:80", Http, "user", "p:a@s@s"},
        LineCase{"EmptyPassword", "user:@h:80", "h:80", Http, "user", ""},
        LineCase{"CommentAfterLogin", "user:pass@h:80   # office", "h:80", Http, "user", "pass"},
        LineCase{"SlashAfterLoginsPort", "user:pass@h:80/", "h:80", Http, "user", "pass"},
        LineCase{"EscapesKeptWithoutScheme", "user:p%40ss@h:80", "h:80", Http, "user", "p%40ss"},
        LineCase{"SchemeUserAndPassword", "socks5://user:pass@1.2.3.4:1080", "1.2.3.4:1080", Socks, "user", "pass"},
        LineCase{"Socks5hUrl", "SOCKS5H://u:p@gate.example:1080", "gate.example:1080", Socks, "u", "p"},
        LineCase{"SocksUrl", "socks://u:p@h:1", "h:1", Socks, "u", "p"},
        LineCase{"HttpUrl", "Http://u:p@h:3128 DE", "h:3128", Http, "u", "p"},
        LineCase{"UrlEscapesDecoded", "http://us%40er:p%3Ass%40w%25rd@h:80", "h:80", Http, "us@er", "p:ss@w%rd"},
        LineCase{"UrlLowerCaseEscapes", "http://u:%3a%2f@h:80", "h:80", Http, "u", ":/"},
        LineCase{"UrlBlankInPassword", "socks5://u:a%20b@h:1080", "h:1080", Socks, "u", "a b"},
        LineCase{"UrlLoosePercentKept", "http://u:100%@h:80", "h:80", Http, "u", "100%"},
        LineCase{"UrlRawColonInPassword", "http://u:a:b@h:80", "h:80", Http, "u", "a:b"},
        LineCase{"UrlLongestLogin", "socks5h://" + EscapedUser255 + ":" + EscapedPassword255 + "@" + Host249 + ":65535",
                 Host249 + ":65535", Socks, User255, Password255},
        LineCase{"LongestLogin", User255 + ":" + Password255 + "@h:80", "h:80", Http, User255, Password255},
        LineCase{"AddressThenUserAndPassword", "1.2.3.4:8080:user:pass", "1.2.3.4:8080", Http, "user", "pass"},
        LineCase{"FieldsColonInPassword", "1.2.3.4:8080:user:pa:ss", "1.2.3.4:8080", Http, "user", "pa:ss"},
        LineCase{"FieldsAtInPassword", "1.2.3.4:8080:user:p@ss", "1.2.3.4:8080", Http, "user", "p@ss"},
        LineCase{"FieldsAtInUserName", "h.example:1:me@work:pw", "h.example:1", Http, "me@work", "pw"},
        LineCase{"FieldsEmptyPassword", "h:1:user:", "h:1", Http, "user", ""},
        LineCase{"FieldsAfterScheme", "socks5://1.2.3.4:1080:user:pass", "1.2.3.4:1080", Socks, "user", "pass"},
        LineCase{"FieldsThenCountryCode", "1.2.3.4:8080:user:pass\tDE", "1.2.3.4:8080", Http, "user", "pass"},
        LineCase{"FieldsEscapesKept", "socks5://h:1:user:p%40ss", "h:1", Socks, "user", "p%40ss"},
        LineCase{"AddressAtLogin", "1.2.3.4:8080@user:pass", "1.2.3.4:8080", Http, "user", "pass"},
        LineCase{"AddressAtLoginColonInPassword", "proxy.example:3128@user:pa:ss", "proxy.example:3128", Http, "user",
                 "pa:ss"},
        // Both ways read: the dotted host decides, and without one either
        // side the login comes first, as in a URL.
        LineCase{"AddressAtLoginNumericPassword", "1.2.3.4:8080@customer-7:1234", "1.2.3.4:8080", Http,
                 "customer-7", "1234"},
        LineCase{"FieldsNumericPasswordAtAddress", "1.2.3.4:8080:user:p@x:1", "1.2.3.4:8080", Http, "user", "p@x:1"},
        LineCase{"DottedUserNameLoginFirst", "john.doe:1234@proxy.example:8080", "proxy.example:8080", Http,
                 "john.doe", "1234"},
        LineCase{"UndottedBothLoginFirst", "user:1234@gate:8080", "gate:8080", Http, "user", "1234"},
        LineCase{"UrlAlwaysLoginFirst", "http://a.b:123@h:1", "h:1", Http, "a.b", "123"},
        LineCase{"PasswordWithoutUserName", ":pass@h:80", Junk, Http},
        LineCase{"FieldsWithoutUserName", "h:80@:pass", Junk, Http},
        LineCase{"FieldsWithoutPassword", "1.2.3.4:8080:user", Junk, Http},
        LineCase{"AddressAtUserWithoutPassword", "1.2.3.4:8080@user", Junk, Http},
        LineCase{"UserNameTooLong", User255 + "u:p@h:80", Junk, Http},
        LineCase{"PasswordTooLong", "u:" + Password255 + "p@h:80", Junk, Http},
        LineCase{"FieldsPasswordTooLong", "h:80:u:" + Password255 + "p", Junk, Http},
        LineCase{"UrlPasswordTooLong", "http://u:" + EscapedPassword255 + "%70@h:80", Junk, Http},
        LineCase{"UrlEscapedColonInUserName", "http://a%3Ab:p@h:80", Junk, Http},
        LineCase{"UrlEscapedLineBreakInPassword", "http://u:a%0Db@h:80", Junk, Http},
        LineCase{"UrlEscapedNulInPassword", "http://u:a%00b@h:80", Junk, Http},
        LineCase{"NulInPassword", std::string("u:a\0b@h:80", 10), Junk, Http},
        LineCase{"BlankInBarePassword", "user:my pass@h:80", Junk, Http},
        LineCase{"LoginThenPortZero", "u:p@h:0", Junk, Http},
        LineCase{"LoginThenColonAfterPort", "u:p@h:80:x", Junk, Http},
        LineCase{"HttpsWithLogin", "https://u:p@h:443", Junk, Http},
        LineCase{"SchemeTwiceWithLogin", "http://socks5://u:p@h:1", Junk, Http},
        LineCase{"IPv6Compressed", "fe80:1234:5678:9abc::1", Junk, Http},
        LineCase{"IPv6DoubleColonAfterPort", "2001:4860::8888:1", Junk, Http},
        LineCase{"UrlLongestLoginAddressOneTooLong",
                 "socks5h://" + EscapedUser255 + ":" + EscapedPassword255 + "@" + Host249 + "x:65535", Junk, Http}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A whole text and what importing it gives.
struct TextCase {
    const char* name;
    std::string text;
    ImportResult expected;
};

static std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class ImportTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ImportTextTest, CountsTheNonBlankLinesAndKeepsTheServersInOrder) {
    EXPECT_EQ(ReadInChunks(GetParam().text, GetParam().text.size() + 1), GetParam().expected);
}

TEST_P(ImportTextTest, EverySplitIntoTwoChunksReadsAsTheWhole) {
    const std::string& text = GetParam().text;
    for (size_t split = 0; split <= text.size(); ++split)
        ASSERT_EQ(ReadSplitAt(text, split), GetParam().expected) << "split at " << split;
}

TEST_P(ImportTextTest, ByteByByteReadsAsTheWhole) {
    EXPECT_EQ(ReadInChunks(GetParam().text, 1), GetParam().expected);
}

static const std::string LongComment(2000, 'c');

INSTANTIATE_TEST_SUITE_P(
    Texts, ImportTextTest,
    ::testing::Values(
        TextCase{"CrLf", "a:1\r\nb:2\r\n", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"LfOnly", "a:1\nb:2\n", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"CrOnly", "a:1\rb:2\r", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"LfCr", "a:1\n\rb:2\n\r", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"CrCrIsOneBreak", "a:1\r\rb:2\r\r", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"LfLfIsOneBreak", "a:1\n\nb:2", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"ThirdBreakEndsABlankLine", "a:1\n\n\nb:2\r\n\r\n\r\n", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"NoFinalBreak", "a:1\r\nsocks://b:2", {2, {"a:1|Http", "b:2|Socks"}}},
        TextCase{"BreakFirst", "\na:1", {1, {"a:1|Http"}}},
        TextCase{"BlankLinesAreNotCounted", "\r\n\r\n \t \r\na:1\r\n\t\r\n\r\n  \r\nb:2\r\n \t", {2, {"a:1|Http", "b:2|Http"}}},
        TextCase{"JunkIsCounted",
                 "# my servers\r\na:1\r\nnot a server\r\nhttps://c:443\r\n",
                 {4, {"a:1|Http"}}},
        TextCase{"MixedBreaksAndBlanks",
                 "socks5://s.example:1080\r\n  http://h:80  \n\r\n\rjunk line\rB:2 US\n\n\t\n",
                 {4, {"s.example:1080|Socks", "h:80|Http", "B:2|Http"}}},
        TextCase{"DuplicatesAreLeftToTheCatalogue",
                 "a.example:1\nA.EXAMPLE:1\nsocks://a.example:1\n",
                 {3, {"a.example:1|Http", "A.EXAMPLE:1|Http", "a.example:1|Socks"}}},
        TextCase{"NulBytesAreCharacters", std::string("a:1\0 x\r\nb\0:2\r\n\0\r\n", 17), {3, {"a:1|Http"}}},
        TextCase{"LongCommentAfterPort", "h:1 " + LongComment + "\r\nk:2", {2, {"h:1|Http", "k:2|Http"}}},
        TextCase{"LongLeadingBlanks", std::string(2000, ' ') + "h:1\r\n" + std::string(2000, '\t') + "\r\nk:2",
                 {2, {"h:1|Http", "k:2|Http"}}},
        TextCase{"LongJunkLine", LongComment + ":80\r\nk:2", {2, {"k:2|Http"}}},
        TextCase{"LongestAddresses",
                 "socks5://" + Host249 + ":65535 " + LongComment + "\r\n"
                 "socks5://" + Host249 + ":655355\r\n"
                 "socks5://" + Host249 + ":65535:" + LongComment + "\r\n"
                 "socks5://" + Host249 + "55:6553\r\n",
                 {4, {Host249 + ":65535|Socks"}}},
        TextCase{"Logins",
                 "user:pass@192.0.2.1:8080\r\n"
                 "socks5://u1:p%40ss@192.0.2.2:1080 home\n"
                 "192.0.2.3:3128:alice:se:cret\r"
                 "192.0.2.4:3128@bob:pw\r\n"
                 ":nobody@192.0.2.5:80\r\n"
                 "socks5://u%3A1:p@192.0.2.6:1080\r\n",
                 {6,
                  {"192.0.2.1:8080|Http|user|pass", "192.0.2.2:1080|Socks|u1|p@ss",
                   "192.0.2.3:3128|Http|alice|se:cret", "192.0.2.4:3128|Http|bob|pw"}}},
        TextCase{"LongestUrlLine",
                 "socks5h://" + EscapedUser255 + ":" + EscapedPassword255 + "@" + Host249 + ":65535 " + LongComment +
                     "\r\nh:1:u:" + LongComment + "\r\n",
                 {2, {Host249 + ":65535|Socks|" + User255 + "|" + Password255}}},
        TextCase{"Empty", "", {0, {}}},
        TextCase{"OnlyBreaksAndBlanks", "\r\n\n\r \t\r\n\n", {0, {}}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ServerImportTest, LinesOfMegabytesDoNotHideTheServersAroundThem) {
    std::string text = "1.2.3.4:8080 " + std::string(TenMegabytes, 'x') + "\r\n" +  // a comment after the port
                       std::string(TenMegabytes, ' ') + "socks5://5.6.7.8:1080 \r\n" +  // blanks before it
                       std::string(TenMegabytes, 'y') + "\r\n" +  // junk
                       "9.9.9.9:99";
    ImportResult expected = {4, {"1.2.3.4:8080|Http", "5.6.7.8:1080|Socks", "9.9.9.9:99|Http"}};
    EXPECT_EQ(ReadInChunks(text, 64 * 1024), expected);
    EXPECT_EQ(ReadInChunks(text, 4093), expected);  // the chunks end anywhere in the lines
}

TEST(ServerImportTest, MegabytesOfJunkTakeNoMoreRoomThanOneLine) {
    const std::string junk = "<tr><td>1.2.3.4:80</td></tr>\r\n";
    std::string text;
    int lines = 0;
    for (; text.size() < TenMegabytes; ++lines) text += junk;
    text += std::string(TenMegabytes, 'z');  // and a last line without a break
    ServerImport import;
    const size_t held = import.LineBytesHeld();
    for (size_t start = 0; start < text.size(); start += 64 * 1024) {
        import.Feed(text.data() + start, std::min((size_t)64 * 1024, text.size() - start));
        ASSERT_EQ(import.LineBytesHeld(), held) << "after " << start;
    }
    import.Finish();
    EXPECT_EQ(import.LinesRead(), lines + 1);
    EXPECT_TRUE(import.Servers().empty());
}

TEST(ServerImportTest, TheCategoryTakesEachNewServerOnceAndTheStatusBarCountsTheLinesRead) {
    ProxyCatalogue catalogue;
    RecordingView view;
    InitCatalogue(&catalogue, &view);
    AddCategory(&catalogue, "Imported");
    const int slot = catalogue.categories.back().slot;
    catalogue.currentSlot = slot;
    AddServerRow(&catalogue, slot, "Old.Example:3128", Http, StatusAlive);
    view.events.clear();

    const std::string text =
        "new.example:8080\r\n"
        "socks5://10.0.0.7:1080 DE\r\n"
        "NEW.EXAMPLE:8080\r\n"  // earlier in the file, letter case ignored
        "old.example:3128\r\n"  // in the category already
        "\r\n"
        "<html>\r\n";
    ServerImport import;
    import.Feed(text.data(), text.size());
    import.Finish();
    int added = AddServerRows(&catalogue, catalogue.currentSlot, import.Servers());

    EXPECT_EQ(ImportedText(added, import.LinesRead()), "Imported 2 of 5 servers");
    std::vector<std::string> rows;
    for (int row = 0; row < catalogue.lists[slot].Count(); ++row) rows.push_back(RowSummary(catalogue, slot, row));
    std::vector<std::string> expected = {"Old.Example:3128|Http|Alive||", "new.example:8080|Http|Untested||",
                                         "10.0.0.7:1080|Socks|Untested||"};
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(view.events, std::vector<std::string>{"reset " + std::to_string(slot)});
}

TEST(ServerImportTest, ServersWithALoginJoinTheCategoryByAddressAndUserName) {
    ProxyCatalogue catalogue;
    InitCatalogue(&catalogue, nullptr);
    ProxyServer gate = ServerOf("gate.example:1080", Socks, StatusAlive);
    gate.login = ServerLogin{"de-1", "a"};
    ASSERT_EQ(AddServerRow(&catalogue, NewSlot, gate), 0);

    const std::string text =
        "socks5://de-1:b@GATE.EXAMPLE:1080\r\n"  // the row's address and user name: not added
        "socks5://de-2:b@gate.example:1080\r\n"  // another user name: a row of its own
        "gate.example:1080:DE-1:c\r\n"           // user names are exact
        "gate.example:1080\r\n";                 // without a login: a row of its own
    ServerImport import;
    import.Feed(text.data(), text.size());
    import.Finish();
    EXPECT_EQ(AddServerRows(&catalogue, NewSlot, import.Servers()), 3);
    std::vector<std::string> rows;
    const ServerList& list = catalogue.lists[NewSlot];
    for (int row = 0; row < list.Count(); ++row) rows.push_back(Summary(list.Row(row)));
    EXPECT_EQ(rows, (std::vector<std::string>{"gate.example:1080|Socks|de-1|a", "gate.example:1080|Socks|de-2|b",
                                              "gate.example:1080|Http|DE-1|c", "gate.example:1080|Http"}));
}
