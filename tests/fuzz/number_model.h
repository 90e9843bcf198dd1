// A plain model of the number grammar and of reading a count from a line, written from the rules
// and not from the program's code, for the fuzz targets to hold the program against.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

inline bool IsDigitIn(char16_t Char, const std::u16string& Digits) {
    return Digits.find(Char) != std::u16string::npos;
}

// The grammar as it reads: an optional sign, then a hexadecimal prefix and hexadecimal digits or
// decimal digits only; the value is the digits' value, which must fit 32 bits.
inline std::optional<std::int32_t> ModelParse(std::u16string Token) {
    bool Negative = false;
    if (!Token.empty() && (Token[0] == u'+' || Token[0] == u'-')) {
        Negative = Token[0] == u'-';
        Token.erase(0, 1);
    }
    bool Hex = false;
    for (const std::u16string Prefix : {u"$", u"x", u"X", u"0x", u"0X"}) {
        if (Token.compare(0, Prefix.size(), Prefix) == 0) {
            Hex = true;
            Token.erase(0, Prefix.size());
            break;
        }
    }
    const std::u16string Digits = Hex ? u"0123456789abcdefABCDEF" : u"0123456789";
    if (Token.empty()) return std::nullopt;
    for (char16_t Char : Token)
        if (!IsDigitIn(Char, Digits)) return std::nullopt;

    // Leading zeros do not count; more significant digits than 32 bits hold are out of range.
    while (Token.size() > 1 && Token[0] == u'0') Token.erase(0, 1);
    if (Token.size() > (Hex ? 8u : 10u)) return std::nullopt;
    std::string Narrow(Token.begin(), Token.end());
    std::int64_t Magnitude = std::strtoll(Narrow.c_str(), nullptr, Hex ? 16 : 10);

    if (Hex) {
        // Two's complement in 32 bits; "-" negates modulo 2^32.
        std::uint32_t Bits = static_cast<std::uint32_t>(Magnitude);
        if (Negative) Bits = static_cast<std::uint32_t>(-static_cast<std::int64_t>(Bits));
        return static_cast<std::int32_t>(Bits);
    }
    std::int64_t Value = Negative ? -Magnitude : Magnitude;
    if (Value < INT32_MIN || Value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(Value);
}

// Blanks are the bytes up to 32, but byte 26 ends the input.
inline bool ModelBlank(unsigned char Byte) {
    return Byte <= 32 && Byte != 26;
}

// What a token read from Input at At gives: its value, or nothing when it is malformed. At moves
// past the token; the byte that ended it stays.
inline std::optional<std::int32_t> ModelToken(const std::string& Input, std::size_t& At) {
    auto Ended = [&] { return At == Input.size() || Input[At] == 26; };
    std::size_t Start = At;
    while (!Ended() && !ModelBlank(static_cast<unsigned char>(Input[At])) && At - Start < 32) ++At;
    std::string Token = Input.substr(Start, At - Start);
    if (Token.size() == 32 && !Ended() && !ModelBlank(static_cast<unsigned char>(Input[At])))
        return std::nullopt; // a longer run of bytes is no number
    for (unsigned char Byte : Token)
        if (Byte >= 0x80) return std::nullopt;
    return ModelParse(std::u16string(Token.begin(), Token.end()));
}
