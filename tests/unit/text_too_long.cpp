// Must not compile: a text longer than the streams take is refused where the program writes it
// (the test text_too_long_does_not_compile looks for the compiler's message).
#include "console/text_streams.h"

void WriteLongestText() {
    TOutputStream::WriteText(u"12345678901234567890123456789012"); // 32 characters: taken
}

void WriteTooLongText() {
    TOutputStream::WriteText(u"123456789012345678901234567890123"); // 33 characters: refused
}
