/*
 * Checks a login against its limits: a user name of 1 to MostLoginBytes bytes without ':', CR, LF
 * or NUL, and a password of up to that many bytes without CR, LF or NUL. An empty user name is
 * valid only with an empty password.
 */
#include "server_login.h"

static int HoldsNone(const std::string& text, const char* bytes, size_t count) {
    return text.find_first_of(bytes, 0, count) == std::string::npos;
}

int IsValidUserName(const std::string& userName) {
    // The '\0' is listed on purpose and counted by sizeof, so find_first_of with a count also
    // finds NUL bytes inside the string.
    static const char Refused[] = {':', '\r', '\n', '\0'};
    return !userName.empty() && userName.size() <= MostLoginBytes && HoldsNone(userName, Refused, sizeof Refused);
}

int IsValidPassword(const std::string& password) {
    static const char Refused[] = {'\r', '\n', '\0'};
    return password.size() <= MostLoginBytes && HoldsNone(password, Refused, sizeof Refused);
}

int IsValidLogin(const ServerLogin& login) {
    if (login.userName.empty()) return login.password.empty();
    return IsValidUserName(login.userName) && IsValidPassword(login.password);
}
