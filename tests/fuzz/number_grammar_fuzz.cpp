// Fuzzes the number grammar against a plain model of it written here from the rules, not from the
// parser: the same accept or reject and the same value for every token, both for
// ParseWholeNumber on its own and for ReadWholeNumber reading a token from standard input.
//
// The first byte of the data is the size of every read (1 to 128 bytes); the rest is the input.
#include "console/text_streams.h"
#include "dialogue/console_input.h"
#include "platform/platform_fake.h"

#include "number_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Mismatch(const char* What, long Expected, long Got) {
    std::fprintf(stderr, "%s: expected %ld, got %ld\n", What, Expected, Got);
    std::abort();
}

void CheckParse(const std::u16string& Token) {
    std::int32_t Value = 12345;
    bool Accepted = ParseWholeNumber(Token.data(), static_cast<int>(Token.size()), Value);
    std::optional<std::int32_t> Expected = ModelParse(Token);
    if (Accepted != Expected.has_value())
        Mismatch("ParseWholeNumber accepts", Expected.has_value(), Accepted);
    if (Accepted && Value != *Expected) Mismatch("ParseWholeNumber value", *Expected, Value);
}

// What ReadWholeNumber should do with Input: skip blanks (bytes up to 32 but byte 26, which ends
// the input), take up to 32 bytes above 32, and fail a token that goes on past 32 bytes.
void CheckRead(const std::string& Input, std::uint32_t ChunkSize) {
    std::size_t At = 0;
    auto AtEnd = [&] { return At == Input.size() || Input[At] == 26; };
    auto Blank = [&] { return static_cast<unsigned char>(Input[At]) <= 32; };
    while (!AtEnd() && Blank()) ++At;
    std::int32_t ExpectedStatus = 0, ExpectedValue = 0;
    std::size_t Start = At;
    if (AtEnd()) {
        ExpectedStatus = ReadBeyondEnd;
    } else {
        while (!AtEnd() && !Blank() && At - Start < 32) ++At;
        std::string Token = Input.substr(Start, At - Start);
        bool Overlong = Token.size() == 32 && !AtEnd() && !Blank();
        bool Ascii = true;
        for (unsigned char Byte : Token) Ascii = Ascii && Byte < 0x80;
        std::optional<std::int32_t> Parsed = ModelParse(std::u16string(Token.begin(), Token.end()));
        if (Overlong || !Ascii || !Parsed)
            ExpectedStatus = MalformedNumber;
        else
            ExpectedValue = *Parsed;
    }

    FakeScript Script;
    Script.Input = Input;
    Script.Chunks.assign(Input.size() + 1, ChunkSize);
    FakeBegin(Script);
    ConsoleStart();
    std::int32_t Value = ReadWholeNumber();
    std::int32_t Status = TakeIOStatus();
    if (Status != ExpectedStatus) Mismatch("ReadWholeNumber status", ExpectedStatus, Status);
    if (Value != ExpectedValue) Mismatch("ReadWholeNumber value", ExpectedValue, Value);
    // The blanks and the token are taken; the byte that ended the token is left.
    if (TInputStream::Taken() != At)
        Mismatch("ReadWholeNumber bytes taken", static_cast<long>(At),
                 static_cast<long>(TInputStream::Taken()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) return 0;
    std::uint32_t ChunkSize = Data[0] % 128 + 1;
    std::string Input(reinterpret_cast<const char*>(Data + 1), Size - 1);

    // The parser sees characters: bytes as they are, and pairs of bytes as one UTF-16 unit.
    CheckParse(std::u16string(Input.begin(), Input.end()));
    std::u16string Wide;
    for (std::size_t I = 0; I + 1 < Input.size(); I += 2)
        Wide += static_cast<char16_t>(static_cast<unsigned char>(Input[I]) |
                                      static_cast<unsigned char>(Input[I + 1]) << 8);
    CheckParse(Wide);

    CheckRead(Input, ChunkSize);
    return 0;
}
