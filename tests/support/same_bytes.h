// For the unit tests: two byte strings compared so that a failure tells where they part, with both
// sizes and the line and column of the first difference, and a few bytes of each from just before
// there. A printout of 99 x 99 is some 30 KB, and the whole of it would bury the place.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Bytes as a C string literal writes them.
inline std::string Escaped(const std::string& Bytes) {
    static const char Hex[] = "0123456789abcdef";
    std::string Text;
    for (char Char : Bytes) {
        unsigned char Byte = static_cast<unsigned char>(Char);
        if (Char == '\r') {
            Text += "\\r";
        } else if (Char == '\n') {
            Text += "\\n";
        } else if (Char == '"' || Char == '\\') {
            Text += '\\';
            Text += Char;
        } else if (Byte < 32 || Byte > 126) {
            Text += "\\x";
            Text += Hex[Byte >> 4];
            Text += Hex[Byte & 15];
        } else {
            Text += Char;
        }
    }
    return Text;
}

// "N bytes, expected M; the first difference at line L, column C: ..." with the bytes of each
// from up to 16 before there (lines end at LF and count from 1); empty when the two are equal.
inline std::string DifferenceOf(const std::string& Got, const std::string& Want) {
    if (Got == Want) return "";
    std::size_t At = 0;
    while (At < Got.size() && At < Want.size() && Got[At] == Want[At]) ++At;
    std::size_t Line = 1 + std::count(Got.begin(), Got.begin() + At, '\n');
    std::size_t LineStart = At == 0 ? 0 : Got.rfind('\n', At - 1);
    LineStart = LineStart == std::string::npos || At == 0 ? 0 : LineStart + 1;
    std::size_t From = std::max(LineStart, At < 16 ? 0 : At - 16);
    return std::to_string(Got.size()) + " bytes, expected " + std::to_string(Want.size()) +
           "; the first difference at line " + std::to_string(Line) + ", column " +
           std::to_string(At - LineStart + 1) + "; from column " +
           std::to_string(From - LineStart + 1) + ":\n    got      \"" +
           Escaped(Got.substr(std::min(From, Got.size()), 48)) + "\"\n    expected \"" +
           Escaped(Want.substr(std::min(From, Want.size()), 48)) + "\"";
}

// EXPECT_PRED_FORMAT2(SameBytes, Got, Want): fails with what differs, named by Got's expression.
inline testing::AssertionResult SameBytes(const char* GotExpression, const char*,
                                          const std::string& Got, const std::string& Want) {
    if (Got == Want) return testing::AssertionSuccess();
    return testing::AssertionFailure() << GotExpression << ": " << DifferenceOf(Got, Want);
}
