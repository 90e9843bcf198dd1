// Asking for one count: the prompt is written again until a line holds a number from 1 to 99.
#pragma once

#include "console/text_streams.h"

#include <cstdint>

// The range of an answer: the smallest and the largest count of rows or columns taken.
constexpr std::int32_t SmallestCount = 1;
constexpr std::int32_t LargestCount = 99;

// Returns only with Count from SmallestCount to LargestCount and IOStatus at 0. Ends the run
// through the failure report when the prompt cannot be written, when input has ended, or when
// reading keeps failing.
void ReadCount(std::int32_t& Count, TText Prompt);
