// Reading a whole number and discarding the rest of a line from standard input.
#include "dialogue/console_input.h"

#include "console/text_streams.h"

namespace {

// Bytes 0 to 32 are blanks; byte 26 never gets here, it is end of input.
bool IsBlank(int Byte) {
    return Byte <= ' ';
}

int HexDigit(char16_t Char) {
    if (Char >= u'0' && Char <= u'9') return Char - u'0';
    if (Char >= u'A' && Char <= u'F') return Char - u'A' + 10;
    if (Char >= u'a' && Char <= u'f') return Char - u'a' + 10;
    return -1;
}

} // namespace

std::int32_t ReadWholeNumber() {
    int Byte;
    do {
        Byte = TInputStream::ReadByte();
        if (Byte == EndOfInput) {
            if (TInputStream::AtEnd()) IOStatus = ReadBeyondEnd;
            return 0;
        }
    } while (IsBlank(Byte));

    // The token's bytes, and the same as characters while they are ASCII: bytes below 0x80 are
    // their ASCII characters in every code page the streams read in (the ANSI code pages and
    // UTF-8).
    char Token[TokenCapacity];
    char16_t Text[TokenCapacity];
    int AllBits = 0; // of every byte: below 0x80 when all are ASCII
    int Length = 0;
    for (;;) {
        Token[Length] = static_cast<char>(Byte);
        Text[Length] = static_cast<char16_t>(Byte);
        AllBits |= Byte;
        if (++Length == TokenCapacity) break;
        Byte = TInputStream::ReadByte();
        if (Byte == EndOfInput) break;
        if (IsBlank(Byte)) {
            TInputStream::PutBackByte();
            break;
        }
    }
    // A full token must end here: a longer run of bytes is no number, not its first 32 bytes.
    bool Overlong = false;
    if (Length == TokenCapacity) {
        Byte = TInputStream::ReadByte();
        if (Byte != EndOfInput) {
            Overlong = !IsBlank(Byte);
            TInputStream::PutBackByte();
        }
    }

    int TextLength = AllBits < 0x80 ? Length : DecodeInput(Token, Length, Text, TokenCapacity);
    std::int32_t Value = 0;
    if (Overlong || TextLength == 0 || !ParseWholeNumber(Text, TextLength, Value)) {
        IOStatus = MalformedNumber;
        return 0;
    }
    return Value;
}

bool ParseWholeNumber(const char16_t* Token, int Length, std::int32_t& Value) {
    int I = 0;
    bool Negative = false;
    if (I < Length && (Token[I] == u'+' || Token[I] == u'-')) Negative = Token[I++] == u'-';

    bool Hex = false;
    if (I < Length && (Token[I] == u'$' || Token[I] == u'x' || Token[I] == u'X')) {
        Hex = true;
        I += 1;
    } else if (I + 1 < Length && Token[I] == u'0' &&
               (Token[I + 1] == u'x' || Token[I + 1] == u'X')) {
        Hex = true;
        I += 2;
    }
    if (I == Length) return false;

    std::uint32_t Magnitude = 0;
    if (Hex) {
        for (; I < Length; ++I) {
            int Digit = HexDigit(Token[I]);
            if (Digit < 0 || Magnitude > 0x0FFFFFFF) return false;
            Magnitude = Magnitude * 16 + static_cast<std::uint32_t>(Digit);
        }
    } else {
        for (; I < Length; ++I) {
            if (Token[I] < u'0' || Token[I] > u'9' || Magnitude > 214748364) return false;
            Magnitude = Magnitude * 10 + static_cast<std::uint32_t>(Token[I] - u'0');
        }
        if (Magnitude > (Negative ? 2147483648u : 2147483647u)) return false;
    }
    // Hexadecimal values are two's complement, and "-" negates them modulo 2^32.
    Value = static_cast<std::int32_t>(Negative ? 0u - Magnitude : Magnitude);
    return true;
}

void DiscardLine() {
    // A line ends with LF; a CR before it, or anywhere else, is discarded with the line.
    for (;;) {
        int Byte = TInputStream::ReadByte();
        if (Byte == EndOfInput || Byte == '\n') return;
    }
}
