/*
 * Checks the text forms of a port's server choice: the word each choice is stored as and how
 * stored text is read back, the dialog's list lines by index, and the rotating column's server
 * count.
 */
#include "manager/ports/server_choice_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ServerChoiceText, StoredWordsReadBackAndAnythingElseIsStay) {
    // Each choice's stored word must read back as that same choice, so two choices sharing a word
    // would fail here.
    for (int i = 0; i < ServerChoiceCount; ++i) {
        ServerChoice choice = (ServerChoice)i;
        EXPECT_EQ(ChoiceOfStored(StoredChoiceText(choice)), choice) << StoredChoiceText(choice);
    }
    struct Case {
        const char* text;
        ServerChoice expected;
    };
    // A stored word is matched whole, in any case and with spaces or tabs around it; null, empty,
    // numeric, partial, longer, doubled or stray-byte text all read as ChoiceStay.
    const Case cases[] = {
        {"stay", ChoiceStay},     {"fastest", ChoiceFastest}, {"rotate", ChoiceRotate},
        {"site", ChoiceSite},     {"ROTATE", ChoiceRotate},   {" site\t", ChoiceSite},
        {nullptr, ChoiceStay},    {"", ChoiceStay},           {"   ", ChoiceStay},
        {"2", ChoiceStay},        {"rotat", ChoiceStay},      {"rotates", ChoiceStay},
        {"rotate site", ChoiceStay}, {"fastestfastestfastest", ChoiceStay}, {"sit\xe9", ChoiceStay},
    };
    for (const Case& c : cases) EXPECT_EQ(ChoiceOfStored(c.text), c.expected) << (c.text ? c.text : "(missing)");
}

TEST(ServerChoiceText, TheDialogsListAndTheRotatingColumn) {
    const char* const lines[] = {"Stay", "Fastest", "Rotate", "Same server per site"};
    for (int i = 0; i < ServerChoiceCount; ++i) {
        EXPECT_STREQ(ChoiceListText(ChoiceOfListIndex(i)), lines[i]);
    }
    // An index below 0 or at the count gives ChoiceStay.
    EXPECT_EQ(ChoiceOfListIndex(-1), ChoiceStay);
    EXPECT_EQ(ChoiceOfListIndex(ServerChoiceCount), ChoiceStay);
    // Only a count of 1 takes the singular word.
    EXPECT_EQ(RotatingServerText(3), "Rotating (3 servers)");
    EXPECT_EQ(RotatingServerText(1), "Rotating (1 server)");
    EXPECT_EQ(RotatingServerText(9), "Rotating (9 servers)");
}
