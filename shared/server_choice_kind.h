// How a mapped port picks the server of each new connection. The values are
// the ones both programs use; the manager keeps the texts
// (manager/ports/server_choice_text.h).
#pragma once

enum ServerChoice {
    ChoiceStay = 0,     // the current server; with fail-over on, the next candidate when it fails
    ChoiceFastest = 1,  // the manager makes the clearly fastest candidate the current server
    ChoiceRotate = 2,   // each new connection goes to the next candidate in turn
    ChoiceSite = 3      // each destination host keeps its server for a while
};

const int ServerChoiceCount = 4;
