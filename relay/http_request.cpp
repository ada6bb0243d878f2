#include "http_request.h"

#include "../shared/address_text.h"
#include "../shared/base64.h"
#include "http_head.h"

static const char* const ConnectMethod = "CONNECT";
static const char* const HttpScheme = "http://";
static const char* const BasicScheme = "Basic";
static const char* const ProxyAuthorizationName = "Proxy-Authorization";
static const char* const ContentLengthName = "Content-Length";
static const char* const TransferEncodingName = "Transfer-Encoding";
static const char* const ConnectionName = "Connection";
static const char* const ChunkedCoding = "chunked";
// Headers for one hop only, besides Connection and those it names; Host is
// formed again from the target.
static const char* const DroppedFields[] = {"Proxy-Authorization", "Proxy-Connection", "Keep-Alive", "Connection",
                                            "Host"};
// Digits a Content-Length may have: lengths below 10^18.
static const size_t MostLengthDigits = 18;

// Splits "host:port" at its last colon.
static int ReadHostPort(const std::string& authority, ClientRequest* request) {
    // The last colon is used, so the port is what follows it; "h:8080" gives host "h" and port
    // 8080, and a port read as 0 fails.
    size_t colon = authority.rfind(':');
    if (colon == std::string::npos) return 0;
    request->host = authority.substr(0, colon);
    request->port = ReadTargetPort(authority.substr(colon + 1));
    return request->port != 0 && IsTargetHost(request->host);
}

static HttpRequestVerdict ReadTarget(const std::string& target, ClientRequest* request) {
    // The method is compared exactly, letter case included. The kind is set to tunnel even when
    // the target then proves malformed.
    if (request->method == ConnectMethod) {
        request->kind = TunnelRequest;
        return ReadHostPort(target, request) ? HttpRequestRead : HttpRequestMalformed;
    }
    request->kind = PlainRequest;
    // An origin-form "/path" or "*" gets a verdict of its own; its kind is already PlainRequest.
    if (!target.empty() && (target[0] == '/' || target[0] == '*')) return HttpRequestOriginForm;
    size_t schemeSize = std::string(HttpScheme).size();
    if (target.size() < schemeSize || !EqualIgnoringCase(target.substr(0, schemeSize).c_str(), HttpScheme))
        return HttpRequestMalformed;
    size_t pathAt = target.find_first_of("/?#", schemeSize);
    if (pathAt == std::string::npos) pathAt = target.size();
    std::string authority = target.substr(schemeSize, pathAt - schemeSize);
    // Without a colon the host is the whole authority and the port is the HTTP default.
    if (authority.find(':') == std::string::npos) {
        request->host = authority;
        request->port = HttpDefaultPort;
        if (!IsTargetHost(request->host)) return HttpRequestMalformed;
    } else if (!ReadHostPort(authority, request)) {
        return HttpRequestMalformed;
    }
    // A fragment is the client's own: it never goes on.
    request->path = target.substr(pathAt, target.find('#', pathAt) - pathAt);
    if (request->path.empty() || request->path[0] != '/') request->path = "/" + request->path;
    return HttpRequestRead;
}

static int ReadRequestLine(const std::string& line, ClientRequest* request, std::string* target) {
    size_t first = line.find(' ');
    if (first == std::string::npos) return 0;
    size_t second = line.find(' ', first + 1);
    // Exactly two spaces are allowed: a third one fails here, and a doubled one leaves the target
    // empty and fails below.
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) return 0;
    request->method = line.substr(0, first);
    *target = line.substr(first + 1, second - first - 1);
    if (!IsToken(request->method) || target->empty() || !ReadHttpVersion(line.substr(second + 1), &request->httpMinor))
        return 0;
    // A later 1.x is answered and passed on as 1.1, the highest the port speaks.
    if (request->httpMinor > 1) request->httpMinor = 1;
    return 1;
}

static int ReadLength(const std::string& value, uint64_t* length) {
    // At most 18 digits, so number * 10 cannot overflow. Leading zeros count toward the limit;
    // signs and spaces are refused.
    if (value.empty() || value.size() > MostLengthDigits) return 0;
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (uint64_t)(c - '0');
    }
    *length = number;
    return 1;
}

static int Named(const std::vector<std::string>& names, const HeaderField& field) {
    for (const std::string& name : names) {
        if (IsField(field, name.c_str())) return 1;
    }
    return 0;
}

// Whether the line goes on to the upstream server.
static int KeptField(const HeaderField& field, const std::vector<std::string>& connectionNames) {
    // This is checked before the dropped list and Connection's names, so naming a framing header
    // in Connection cannot remove it.
    if (IsField(field, ContentLengthName) || IsField(field, TransferEncodingName)) return 1;
    for (const char* dropped : DroppedFields) {
        if (IsField(field, dropped)) return 0;
    }
    return !Named(connectionNames, field);
}

// The body's framing from its headers: 0 when they contradict each other.
static int ReadFraming(const std::vector<HeaderField>& fields, ClientRequest* request) {
    int lengths = 0;
    uint64_t length = 0;
    std::vector<std::string> codings;
    for (const HeaderField& field : fields) {
        if (IsField(field, ContentLengthName)) {
            // A second Content-Length is refused even when it repeats the same value.
            if (++lengths > 1 || !ReadLength(field.value, &length)) return 0;
        } else if (IsField(field, TransferEncodingName)) {
            std::vector<std::string> items = ValueItems(field.value);
            // A Transfer-Encoding with no items counts as a contradiction.
            if (items.empty()) return 0;
            codings.insert(codings.end(), items.begin(), items.end());
        }
    }
    // When both framings are given the request is refused, rather than one framing being
    // preferred.
    if (lengths > 0 && !codings.empty()) return 0;
    if (!codings.empty()) {
        // Chunked once, and last: it alone says where the body ends.
        for (size_t i = 0; i < codings.size(); ++i) {
            bool chunked = EqualIgnoringCase(codings[i].c_str(), ChunkedCoding);
            // Example: "gzip, chunked" passes, while "chunked, gzip" or "chunked, chunked" fails,
            // as chunked must be only the last item.
            if (chunked != (i + 1 == codings.size())) return 0;
        }
        request->body = ChunkedFraming();
    } else {
        request->body = lengths > 0 ? LengthFraming(length) : NoBodyFraming();
    }
    return 1;
}

HttpRequestVerdict ReadHttpRequest(const std::string& head, ClientRequest* request,
                                   ProxyAuthorization* authorization) {
    request->protocol = ClientHttp;
    std::vector<std::string> lines;
    std::string target;
    // Splitting fails for a control byte, and an empty head has no request line.
    if (!SplitHeadLines(head, &lines) || lines.empty() || !ReadRequestLine(lines[0], request, &target))
        return HttpRequestMalformed;
    std::vector<HeaderField> fields;
    std::vector<std::string> connectionNames;
    for (size_t i = 1; i < lines.size(); ++i) {
        HeaderField field;
        if (!ReadHeaderField(lines[i], &field)) return HttpRequestMalformed;
        if (IsField(field, ConnectionName)) {
            std::vector<std::string> names = ValueItems(field.value);
            connectionNames.insert(connectionNames.end(), names.begin(), names.end());
        }
        // A later Proxy-Authorization field replaces an earlier one's value.
        if (IsField(field, ProxyAuthorizationName)) {
            authorization->given = 1;
            authorization->value = field.value;
        }
        fields.push_back(field);
    }
    // Header lines are checked before the target, so a head with a bad header line is malformed
    // even when its target is origin-form.
    HttpRequestVerdict verdict = ReadTarget(target, request);
    if (verdict != HttpRequestRead) return verdict;
    // A tunnel's request ends here: no framing is read, and headerLines is left as it was.
    if (request->kind == TunnelRequest) return HttpRequestRead;
    if (!ReadFraming(fields, request)) return HttpRequestMalformed;
    request->headerLines.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (KeptField(fields[i], connectionNames)) request->headerLines.push_back(lines[i + 1]);
    }
    return HttpRequestRead;
}

int IsRightBasicLogin(const std::string& value, const std::string& userName, const std::string& password) {
    size_t schemeSize = std::string(BasicScheme).size();
    // The <= requires at least one byte past "Basic".
    if (value.size() <= schemeSize || !EqualIgnoringCase(value.substr(0, schemeSize).c_str(), BasicScheme))
        return 0;
    size_t credentialsAt = value.find_first_not_of(" \t", schemeSize);
    // When credentialsAt equals schemeSize, no space or tab follows the scheme ("Basicxyz"), and
    // the value is refused.
    if (credentialsAt == schemeSize || credentialsAt == std::string::npos) return 0;
    // The credentials are compared with a fresh encoding of user:password, so only that exact
    // Base64 text matches.
    return SameSecret(value.substr(credentialsAt), Base64Encode(userName + ":" + password));
}
