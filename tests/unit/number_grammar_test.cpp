// The grammar of a number token, and how a token is cut from the input.
#include "console/text_streams.h"
#include "dialogue/console_input.h"
#include "platform/platform_fake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Gives nullopt for a refused token. Value starts at 12345, which no case expects, so a token
// accepted without storing a number would show up.
std::optional<std::int32_t> Parse(const std::string& Token) {
    std::u16string Text(Token.begin(), Token.end());
    std::int32_t Value = 12345;
    if (!ParseWholeNumber(Text.data(), static_cast<int>(Text.size()), Value)) return std::nullopt;
    return Value;
}

struct GrammarCase {
    const char* Token;
    // Empty where the token must be refused.
    std::optional<std::int32_t> Value;
};

// Hex digits fill all 32 bits and are then read as signed, so $FFFFFFFF is -1 and its negation 1,
// while $80000000 negated stays INT32_MIN. Decimal tokens must fit the signed range: 2147483648 is
// refused, but with a minus it is accepted. Leading zeros do not count towards the width, so the
// nine digits of $0FFFFFFF0 still give -16. One sign may stand, and only before the prefix.
const GrammarCase GrammarCases[] = {
    {"7", 7},
    {"007", 7},
    {"+7", 7},
    {"-5", -5},
    {"0", 0},
    {"-0", 0},
    {"+0", 0},
    {"0099", 99},
    {"$1F", 31},
    {"$1f", 31},
    {"x1F", 31},
    {"X1F", 31},
    {"0x1F", 31},
    {"0X1F", 31},
    {"-x10", -16},
    {"$FFFFFFFF", -1},
    {"-$FFFFFFFF", 1},
    {"$80000000", INT32_MIN},
    {"-$80000000", INT32_MIN},
    {"$000000000000000A", 10},
    {"$7FFFFFFF", INT32_MAX},
    {"$0FFFFFFF0", -16},
    {"$100000000", {}},
    {"2147483647", INT32_MAX},
    {"2147483648", {}},
    {"-2147483648", INT32_MIN},
    {"-2147483649", {}},
    {"00000000000000000002147483647", INT32_MAX},
    {"21474836470", {}},
    {"4294967296", {}},
    {"99999999999", {}},
    {"12abc", {}},
    {"5a", {}},
    {"1.5", {}},
    {"1e2", {}},
    {"1,5", {}},
    {"abc", {}},
    {"a5", {}},
    {"+", {}},
    {"-", {}},
    {"+-5", {}},
    {"-+5", {}},
    {"--5", {}},
    {"5-", {}},
    {"$", {}},
    {"x", {}},
    {"0x", {}},
    {"-$", {}},
    {"+0x", {}},
    {"00x1", {}},
    {"0$1", {}},
    {"$-1", {}},
    {"0x-1", {}},
    {"$g", {}},
    {"0xG", {}},
    {"$$1", {}},
    {"x0x1", {}},
    {"1$", {}},
    {"", {}},
};

TEST(NumberGrammar, AcceptsAndRejectsTokens) {
    for (const GrammarCase& Case : GrammarCases) {
        SCOPED_TRACE(Case.Token);
        EXPECT_EQ(Parse(Case.Token), Case.Value);
    }
}

TEST(NumberGrammar, RejectsCharactersOutsideAscii) {
    // A letter after a digit, and a full-width digit, which is no digit.
    for (const char16_t* Text : {u"5\u00e1", u"\uff15"}) {
        std::int32_t Value = 0;
        int Length = static_cast<int>(std::char_traits<char16_t>::length(Text));
        EXPECT_FALSE(ParseWholeNumber(Text, Length, Value));
    }
}

// ReadWholeNumber over a script: the value, the status it leaves, and the byte it leaves next.
struct Read {
    std::int32_t Value;
    std::int32_t Status;
    int Next;
};

// The order matters: the status is taken straight after the number, before another read could
// affect it, and the extra ReadByte then shows where the number stopped.
Read ReadFrom(const std::string& Input) {
    FakeScript Script;
    Script.Input = Input;
    FakeBegin(Script);
    ConsoleStart();
    Read Result{};
    Result.Value = ReadWholeNumber();
    Result.Status = TakeIOStatus();
    Result.Next = TInputStream::ReadByte();
    return Result;
}

// Spaces, tabs and line ends before the token are skipped. The tab after 42 ends it and is still
// the next byte.
TEST(NumberGrammar, TokenEndsAtABlankWhichStaysInTheInput) {
    Read R = ReadFrom(" \t\r\n 42\t7");
    EXPECT_EQ(R.Value, 42);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Next, '\t');
}

// 31 zeros and a 5 are exactly 32 bytes, the longest token taken. What follows, be it a blank, a
// line end or the end of input, must not make it count as too long.
TEST(NumberGrammar, TokenOfThirtyTwoBytesReadsWhole) {
    std::string Zeros31(31, '0');
    for (const std::string& After : {std::string(" x"), std::string("\n"), std::string()}) {
        Read R = ReadFrom(Zeros31 + "5" + After);
        EXPECT_EQ(R.Value, 5);
        EXPECT_EQ(R.Status, 0);
        EXPECT_EQ(R.Next, After.empty() ? EndOfInput : After[0]);
    }
}

TEST(NumberGrammar, LongerRunIsMalformedNotCut) {
    // 31 zeros and 50: cutting at 32 bytes would read 5.
    Read R = ReadFrom(std::string(31, '0') + "50\n");
    EXPECT_EQ(R.Status, MalformedNumber);
    EXPECT_EQ(R.Next, '0'); // the 33rd byte is looked at, not taken
    R = ReadFrom(std::string(33, '1'));
    EXPECT_EQ(R.Status, MalformedNumber);
}

// Such a byte neither ends the token nor is dropped, since either would let 5 through as a number.
// Standing alone it still begins a token, so the status is not ReadBeyondEnd.
TEST(NumberGrammar, NonAsciiByteMakesTheTokenMalformed) {
    EXPECT_EQ(ReadFrom("5\xc3\xa1\n").Status, MalformedNumber);
    EXPECT_EQ(ReadFrom("5\xff\n").Status, MalformedNumber);
    EXPECT_EQ(ReadFrom("\x80").Status, MalformedNumber);
}

// 0x7F does not count as a blank; if it did, this would read as 5.
TEST(NumberGrammar, DelIsPartOfTheToken) {
    EXPECT_EQ(ReadFrom("5\x7f\n").Status, MalformedNumber);
}

TEST(NumberGrammar, EndOfInputBeforeATokenIsReadBeyondEnd) {
    // Byte 0x1A ends the input even with more behind it, so the 5 is not reached. The literal is
    // split because a hex escape takes every hex digit that follows, and would swallow the 5.
    for (const char* Input : {"", " \n\t\n",
                              "\x1a"
                              "5\n",
                              "  \x1a"}) {
        Read R = ReadFrom(Input);
        EXPECT_EQ(R.Value, 0);
        EXPECT_EQ(R.Status, ReadBeyondEnd);
        // The end is not used up by the failed number: the next read meets it again.
        EXPECT_EQ(R.Next, EndOfInput);
    }
}

// Once a digit has been read, the end mark closes the token just as a blank does: 17 counts with
// status 0, and the 3 behind the mark is not joined to it.
TEST(NumberGrammar, EndOfInputEndsAToken) {
    Read R = ReadFrom("17\x1a"
                      "3");
    EXPECT_EQ(R.Value, 17);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Next, EndOfInput);
}

} // namespace
