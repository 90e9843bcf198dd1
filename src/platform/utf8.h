// UTF-16 <-> UTF-8, for the platforms whose code page is UTF-8 (POSIX systems, WASI hosts and the
// fake).
#pragma once

#include <cstdint>

// Both return the number of units made, or only count them when Out is null or Capacity is 0;
// 0 when they do not fit. A lone surrogate or a malformed byte sequence becomes U+FFFD.
int Utf16ToUtf8(const char16_t* Text, int Length, char* Out, int Capacity);
int Utf8ToUtf16(const char* Bytes, int Length, char16_t* Out, int Capacity);

// A path of Length bytes as OsGetModuleFileName gives it: cut to Capacity - 1 characters, whole
// ones, and ended by 0; returns its length (utf8_system.cpp).
std::uint32_t Utf8PathToUtf16(const char* Bytes, int Length, char16_t* Path,
                              std::uint32_t Capacity);
