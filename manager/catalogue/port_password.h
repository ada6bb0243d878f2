// The password of a mapped port's own login in config.ini: protected for
// the current user (UserProtection) and written as the hex of the
// protected bytes, never in plain text. What is protected is framed (a
// magic, the password and a SHA-256 check of both), so that bytes the
// protection hands back for data that is not its own, or altered, are
// recognised: wine returns an altered blob's garbage as if it were sound.
#pragma once

#include <string>

#include "user_protection.h"

// The hex text of the protected password; empty when the protection fails
// (the password then goes nowhere) or for an empty password.
std::string SealPortPassword(const std::string& password, UserProtection* protection);

// The password of a stored hex text; 0 when it cannot be read on this
// computer (another user's or computer's, cut, altered, not hex, or
// absurdly long) or is no password at all.
int OpenPortPassword(const std::string& stored, UserProtection* protection, std::string* password);
