/*
 * Converts a port's server choice to and from its stored word and its dialog list line, and builds
 * the Current Server text of a rotating port. Both tables are indexed by the choice's value, and
 * any value outside the range is read as Stay.
 */
#include "server_choice_text.h"

#include <cstdio>

#include "../../shared/address_text.h"

static const char* const StoredTexts[ServerChoiceCount] = {"stay", "fastest", "rotate", "site"};
static const char* const ListTexts[ServerChoiceCount] = {"Stay", "Fastest", "Rotate", "Same server per site"};
static const char* const RotatingFormat = "Rotating (%d servers)";
static const char* const RotatingOneText = "Rotating (1 server)";

static int IsKnown(int choice) { return choice >= 0 && choice < ServerChoiceCount; }

const char* StoredChoiceText(ServerChoice choice) { return StoredTexts[IsKnown(choice) ? choice : ChoiceStay]; }

static int IsBlank(char c) { return c == ' ' || c == '\t'; }

// Skips leading blanks, copies one word into a 16-byte buffer, accepts only blanks after it, then
// compares it to the stored words ignoring case: "  Rotate " gives the "rotate" choice, while
// "rotate fast" gives Stay.
ServerChoice ChoiceOfStored(const char* text) {
    if (text == nullptr) return ChoiceStay;
    while (IsBlank(*text)) ++text;
    char word[16];
    unsigned length = 0;
    while (text[length] != '\0' && !IsBlank(text[length])) {
        // No stored word is this long: the text is none of them.
        if (length + 1 >= sizeof word) return ChoiceStay;
        word[length] = text[length];
        ++length;
    }
    word[length] = '\0';
    for (const char* rest = text + length; *rest != '\0'; ++rest) {
        if (!IsBlank(*rest)) return ChoiceStay;
    }
    for (int choice = 0; choice < ServerChoiceCount; ++choice) {
        if (EqualIgnoringCase(word, StoredTexts[choice])) return (ServerChoice)choice;
    }
    return ChoiceStay;
}

const char* ChoiceListText(ServerChoice choice) { return ListTexts[IsKnown(choice) ? choice : ChoiceStay]; }

ServerChoice ChoiceOfListIndex(int index) { return IsKnown(index) ? (ServerChoice)index : ChoiceStay; }

// Any count other than 1 takes the plural format, so 0 gives "Rotating (0 servers)".
std::string RotatingServerText(int servers) {
    if (servers == 1) return RotatingOneText;
    char text[64];
    std::snprintf(text, sizeof text, RotatingFormat, servers);
    return text;
}
