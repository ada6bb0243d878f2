// The ways a test feeds an exchange its peer's bytes: whole, in two pieces
// at every split point, and a byte at a time. An exchange read in pieces
// must end as it does read whole.
#pragma once

#include <string>
#include <vector>

// Each way of cutting bytes, with a name for the test's messages.
struct Cut {
    std::string name;
    std::vector<std::string> pieces;
};

// Whole, at every split point (unless onlyBytewise, for long inputs whose
// point is their length), and a byte at a time.
inline std::vector<Cut> EveryCut(const std::string& bytes, bool onlyBytewise = false) {
    std::vector<Cut> cuts;
    cuts.push_back({"whole", {bytes}});
    for (size_t at = 1; at < bytes.size() && !onlyBytewise; ++at) {
        cuts.push_back({"split at " + std::to_string(at), {bytes.substr(0, at), bytes.substr(at)}});
    }
    Cut bytewise = {"a byte at a time", {}};
    for (char c : bytes) bytewise.pieces.push_back(std::string(1, c));
    cuts.push_back(bytewise);
    return cuts;
}

// The bytes after a piece, which an exchange that has ended does not take:
// the relay passes them on as it passes on the exchange's leftover.
inline std::string PiecesAfter(const Cut& cut, size_t piece) {
    std::string rest;
    for (size_t i = piece + 1; i < cut.pieces.size(); ++i) rest += cut.pieces[i];
    return rest;
}
