// The conversion between UTF-16 and UTF-8 that the POSIX platform and the fake use: every
// malformed unit or byte becomes U+FFFD, and text that does not fit gives nothing.
#include "platform/utf8.h"
#include "support/fake_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ToUtf8(const std::u16string& Text) {
    int Count = Utf16ToUtf8(Text.data(), static_cast<int>(Text.size()), nullptr, 0);
    std::string Bytes(static_cast<std::size_t>(Count), '\0');
    EXPECT_EQ(Utf16ToUtf8(Text.data(), static_cast<int>(Text.size()), Bytes.data(), Count), Count);
    return Bytes;
}

std::u16string ToUtf16(const std::string& Bytes) {
    int Count = Utf8ToUtf16(Bytes.data(), static_cast<int>(Bytes.size()), nullptr, 0);
    std::u16string Text(static_cast<std::size_t>(Count), u'\0');
    EXPECT_EQ(Utf8ToUtf16(Bytes.data(), static_cast<int>(Bytes.size()), Text.data(), Count), Count);
    return Text;
}

std::u16string Bad(int Count) {
    return std::u16string(static_cast<std::size_t>(Count), u'\uFFFD');
}

TEST(Utf16ToUtf8, EachLengthAndEachLoneSurrogate) {
    const std::pair<std::u16string, std::string> Cases[] = {
        {u"a\u007f", "a\x7f"},
        {u"\u0080\u07ff", "\xc2\x80\xdf\xbf"},
        {u"\u0800\uffff", "\xe0\xa0\x80\xef\xbf\xbf"},
        {u"\U00010000\U0010FFFF", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {u"\xD800", "\xef\xbf\xbd"},                   // a high surrogate at the end
        {u"\xDFFF", "\xef\xbf\xbd"},                   // a low one alone
        {u"\xD800-", "\xef\xbf\xbd-"},                 // a high one before no low one
        {u"\xDC00\xD800", "\xef\xbf\xbd\xef\xbf\xbd"}, // a pair in the wrong order
    };
    for (const auto& [Text, Bytes] : Cases) {
        SCOPED_TRACE(Bytes);
        EXPECT_EQ(ToUtf8(Text), Bytes);
    }
}

TEST(Utf8ToUtf16, EachLengthAndEachMalformedSequence) {
    const std::pair<std::string, std::u16string> Cases[] = {
        {"a\x7f", u"a\u007f"},
        {"\xc2\x80\xdf\xbf", u"\u0080\u07ff"},
        {"\xe0\xa0\x80\xef\xbf\xbf", u"\u0800\uffff"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", u"\U00010000\U0010FFFF"},
        {"\xf4\x90\x80\x80", Bad(4)}, // above U+10FFFF: one U+FFFD a byte
        {"\xed\xa0\x80", Bad(3)},     // a surrogate
        {"\xc0\x80", Bad(2)},         // overlong
        {"\xe0\x80\x80", Bad(3)},
        {"\xf0\x80\x80\x80", Bad(4)},
        {"\xe2\x82", Bad(2)},         // cut short at the end
        {"\xe2\x82x", Bad(2) + u"x"}, // cut short by an ASCII byte
        {"\x80", Bad(1)},
        {"\xf8\x88\x80\x80\x80", Bad(5)},
    };
    for (const auto& [Bytes, Text] : Cases) {
        SCOPED_TRACE(Bytes);
        EXPECT_EQ(ToUtf16(Bytes), Text);
    }
}

TEST(Utf8Conversions, TextThatDoesNotFitGivesNothing) {
    char Bytes[3];
    EXPECT_EQ(Utf16ToUtf8(u"ab\u00e9", 3, Bytes, 3), 0);
    EXPECT_EQ(Utf16ToUtf8(u"a\u00e9", 2, Bytes, 3), 3);
    char16_t Text[2];
    EXPECT_EQ(Utf8ToUtf16("\xf0\x90\x80\x80x", 5, Text, 2), 0);
    EXPECT_EQ(Utf8ToUtf16("\xf0\x90\x80\x80", 4, Text, 2), 2);
}

TEST(Utf8Conversions, ALoneSurrogateInTheModuleNameIsReportedAsFFFD) {
    FakeScript Script = ScriptWithInput("");
    Script.ModulePath = u"C:\\Programs\\m\xD800.exe";
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.Err.substr(0, R.Err.find(" at ")),
              "Exception EInOutError in module m\xef\xbf\xbd.exe");
}

} // namespace
