// A port's server choice as config.ini stores it and as the Add/Edit Mapped
// Port dialog and the Current Server column show it.
#pragma once

#include <string>

#include "../../shared/server_choice_kind.h"

// The stored word of a choice (config.ini's "choice" key of the port):
// "stay", "fastest", "rotate" or "site".
const char* StoredChoiceText(ServerChoice choice);
// The choice a stored word stands for; a missing (null or empty) or unknown
// word is Stay, so that a port stored before the choice existed behaves as
// it did. Letter case and blanks around the word are ignored.
ServerChoice ChoiceOfStored(const char* text);

// The line of the dialog's list: "Stay", "Fastest", "Rotate", "Same server
// per site", in the order of the values.
const char* ChoiceListText(ServerChoice choice);
// The choice of the list line at index; Stay for any index outside the list.
ServerChoice ChoiceOfListIndex(int index);

// The Current Server column of a rotating port: "Rotating (N servers)", N the
// servers it rotates over (its current server among them); "Rotating (1
// server)" for one.
std::string RotatingServerText(int servers);
