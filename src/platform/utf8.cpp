// UTF-16 <-> UTF-8 conversions.
#include "platform/utf8.h"

#include <cstdint>

namespace {

// Both conversions decode one code point at a time, replace what is ill-formed, and hand the
// encoded units to Put. Count runs on past the end of the buffer, so one loop serves both
// measuring and writing. Fits turns false at the first unit without room and stays so; the result
// is then 0, though Out already holds the units before it.
constexpr char32_t Replacement = 0xFFFD;

// Puts one unit into Out when it is there; counts it in any case.
template <typename Unit> void Put(Unit* Out, int Capacity, int& Count, bool& Fits, char32_t U) {
    if (Out && Capacity > 0) {
        if (Count < Capacity)
            Out[Count] = static_cast<Unit>(U);
        else
            Fits = false;
    }
    ++Count;
}

} // namespace

int Utf16ToUtf8(const char16_t* Text, int Length, char* Out, int Capacity) {
    int Count = 0;
    bool Fits = true;
    for (int I = 0; I < Length; ++I) {
        char32_t C = Text[I];
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Length && Text[I + 1] >= 0xDC00 &&
            Text[I + 1] <= 0xDFFF) {
            // Each surrogate carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
            ++I;
        } else if (C >= 0xD800 && C <= 0xDFFF) {
            C = Replacement;
        }
        if (C < 0x80) {
            Put(Out, Capacity, Count, Fits, C);
        } else if (C < 0x800) {
            Put(Out, Capacity, Count, Fits, 0xC0 | (C >> 6));
            Put(Out, Capacity, Count, Fits, 0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Put(Out, Capacity, Count, Fits, 0xE0 | (C >> 12));
            Put(Out, Capacity, Count, Fits, 0x80 | ((C >> 6) & 0x3F));
            Put(Out, Capacity, Count, Fits, 0x80 | (C & 0x3F));
        } else {
            Put(Out, Capacity, Count, Fits, 0xF0 | (C >> 18));
            Put(Out, Capacity, Count, Fits, 0x80 | ((C >> 12) & 0x3F));
            Put(Out, Capacity, Count, Fits, 0x80 | ((C >> 6) & 0x3F));
            Put(Out, Capacity, Count, Fits, 0x80 | (C & 0x3F));
        }
    }
    return Fits ? Count : 0;
}

int Utf8ToUtf16(const char* Bytes, int Length, char16_t* Out, int Capacity) {
    int Count = 0;
    bool Fits = true;
    const auto* B = reinterpret_cast<const std::uint8_t*>(Bytes);
    for (int I = 0; I < Length;) {
        std::uint8_t Lead = B[I];
        // C0 and C1 could only begin overlong ASCII, and leads above F4 would pass U+10FFFF.
        int Extra = Lead < 0x80                    ? 0
                    : Lead >= 0xC2 && Lead <= 0xDF ? 1
                    : Lead >= 0xE0 && Lead <= 0xEF ? 2
                    : Lead >= 0xF0 && Lead <= 0xF4 ? 3
                                                   : -1;
        char32_t C = Replacement;
        // A malformed sequence gives up only its lead byte, and the next byte is decoded afresh: a
        // cut-off E2 82 becomes two U+FFFD.
        int Used = 1;
        if (Extra == 0) {
            C = Lead;
        } else if (Extra > 0) {
            char32_t V = Lead & (0x3F >> Extra);
            int K = 1;
            for (; K <= Extra && I + K < Length && (B[I + K] & 0xC0) == 0x80; ++K)
                V = (V << 6) | (B[I + K] & 0x3F);
            // E0 80 80 decodes to 0 and is refused; a two-byte form needs no test, as lead C2
            // already gives at least 0x80.
            bool Shortest =
                (Extra == 2 && V >= 0x800) || (Extra == 3 && V >= 0x10000) || Extra == 1;
            // K reaches Extra + 1 only when no continuation byte was missing, and is then the
            // sequence's length.
            if (K == Extra + 1 && Shortest && V <= 0x10FFFF && !(V >= 0xD800 && V <= 0xDFFF)) {
                C = V;
                Used = K;
            }
        }
        I += Used;
        if (C >= 0x10000) {
            Put(Out, Capacity, Count, Fits, 0xD800 + ((C - 0x10000) >> 10));
            Put(Out, Capacity, Count, Fits, 0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Put(Out, Capacity, Count, Fits, C);
        }
    }
    return Fits ? Count : 0;
}
