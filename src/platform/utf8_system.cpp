// The text of a system whose code pages are all UTF-8: POSIX systems and WASI hosts. Their layers
// share it; the fake has code pages of its own.
#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

constexpr std::uint32_t Utf8CodePage = 65001;

} // namespace

std::uint32_t OsGetACP() {
    return Utf8CodePage;
}
std::uint32_t OsGetOEMCP() {
    return Utf8CodePage;
}

int OsWideCharToMultiByte(std::uint32_t, const char16_t* Text, int Length, char* Bytes,
                          int Capacity) {
    return Utf16ToUtf8(Text, Length, Bytes, Capacity);
}

int OsMultiByteToWideChar(std::uint32_t, const char* Bytes, int Length, char16_t* Text,
                          int Capacity) {
    return Utf8ToUtf16(Bytes, Length, Text, Capacity);
}

std::uint32_t Utf8PathToUtf16(const char* Bytes, int Length, char16_t* Path,
                              std::uint32_t Capacity) {
    if (Capacity < 2) {
        if (Capacity == 1) Path[0] = 0;
        return 0;
    }
    // Cut the bytes until their text fits, leaving room for the ending 0.
    int Made = 0;
    while (Length > 0 &&
           (Made = Utf8ToUtf16(Bytes, Length, Path, static_cast<int>(Capacity) - 1)) == 0)
        --Length;
    Path[Made] = 0;
    return static_cast<std::uint32_t>(Made);
}
