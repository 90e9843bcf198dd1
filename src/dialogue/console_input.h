// Reading from standard input: one whole number, the grammar of a number, and the rest of a line.
#pragma once

#include <cstdint>

constexpr int TokenCapacity = 32; // bytes of a number token
constexpr std::int32_t MalformedNumber = 106;
constexpr std::int32_t ReadBeyondEnd = 100;

// Skips blanks and reads one token. A malformed token sets IOStatus to 106; meeting the end of
// input before any token returns 0 and sets IOStatus to 100. The byte that ended the token stays.
std::int32_t ReadWholeNumber();

// The grammar of a number: an optional sign, then decimal digits or a hexadecimal prefix ("$",
// "x", "X", "0x", "0X") with hexadecimal digits; the value must fit 32 bits. False if malformed.
bool ParseWholeNumber(const char16_t* Token, int Length, std::int32_t& Value);

// Consumes input through the next LF, or up to the end of input.
void DiscardLine();
