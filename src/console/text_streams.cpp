// The console text streams. Each has a 128-byte buffer; output is written out when the buffer
// fills and, on a character device, at the end of every output statement.
#include "console/text_streams.h"

#include "platform/platform.h"

#include <cstring>

std::int32_t IOStatus;
TInputStream ConsoleIn;

namespace {

constexpr std::uint32_t BufferSize = StreamBufferSize;

constexpr int NumberRoom = 16; // the longest text of a number: its width, or 11 characters

struct {
    OsHandle Handle;
    bool Bound;
    bool OnCharDevice;
    std::uint32_t Held;
    // A number is put in whole after the bytes held; what passes the 128 bytes is moved to the
    // start once they have gone out.
    char Buffer[BufferSize + NumberRoom];
} Out;

std::uint32_t AnsiCodePage;

// The two digits of each number from 0 to 99.
struct TDigitPairs {
    char Chars[200];
};
constexpr TDigitPairs DigitPairs = [] {
    TDigitPairs Pairs{};
    for (int I = 0; I < 100; ++I) {
        Pairs.Chars[2 * I] = static_cast<char>('0' + I / 10);
        Pairs.Chars[2 * I + 1] = static_cast<char>('0' + I % 10);
    }
    return Pairs;
}();

// The bytes of the last text written. The program writes a few constant texts, a prompt again
// after every rejected answer, and the code page cannot change during a run.
struct {
    const char16_t* Text;
    std::uint32_t Count;
    char Bytes[4 * 32]; // the program's texts are short
} LastText;

// Brings in the next bytes of standard input; false at end of input or on a failure.
bool FillInput() {
    TInputStream& In = ConsoleIn;
    if (In.AtEnd) return false;
    if (!In.Bound) {
        OsHandle Handle = OsGetStdHandle(OsStdInput);
        if (Handle == OsInvalidHandle) {
            IOStatus = InputNotBound;
            In.Failing = true;
            return false;
        }
        In.Handle = Handle;
        In.Bound = true;
    }
    std::uint32_t Done = 0;
    if (!OsReadFile(In.Handle, In.Buffer, BufferSize, &Done)) {
        std::uint32_t Code = OsGetLastError();
        if (Code == OsErrorBrokenPipe) {
            In.AtEnd = true;
        } else {
            IOStatus = static_cast<std::int32_t>(Code);
            In.Failing = true;
        }
        return false;
    }
    if (Done == 0) {
        In.AtEnd = true;
        return false;
    }
    In.Failing = false;
    In.TakenBefore += In.Next;
    In.Next = 0;
    In.Held = Done < BufferSize ? Done : BufferSize;
    return true;
}

// Binds standard output at its first use; false when it cannot be bound.
[[gnu::noinline]] bool BindOutputHandle() {
    OsHandle Handle = OsGetStdHandle(OsStdOutput);
    std::uint32_t Type = Handle == OsInvalidHandle ? OsFileTypeUnknown : OsGetFileType(Handle);
    if (Type == OsFileTypeUnknown) {
        IOStatus = OutputNotBound;
        return false;
    }
    Out.Handle = Handle;
    Out.OnCharDevice = Type == OsFileTypeChar;
    Out.Bound = true;
    return true;
}

bool BindOutput() {
    return Out.Bound || BindOutputHandle();
}

// One write of the held bytes. A failure loses them and leaves its code pending. Kept out of the
// statements, which call it once in many times.
[[gnu::noinline]] void WriteOut() {
    std::uint32_t Done = 0;
    if (!OsWriteFile(Out.Handle, Out.Buffer, Out.Held, &Done))
        IOStatus = static_cast<std::int32_t>(OsGetLastError());
    Out.Held = 0;
}

void PutBytes(const char* Bytes, std::uint32_t Count) {
    while (Count > 0) {
        std::uint32_t Part = BufferSize - Out.Held;
        if (Part > Count) Part = Count;
        std::memcpy(Out.Buffer + Out.Held, Bytes, Part);
        Out.Held += Part;
        Bytes += Part;
        Count -= Part;
        if (Out.Held == BufferSize) WriteOut();
    }
}

// Writes out the full buffer when a number has run past it; the bytes beyond it start the next.
[[gnu::noinline]] void WriteOutFullBuffer() {
    std::uint32_t Beyond = Out.Held - BufferSize;
    Out.Held = BufferSize;
    WriteOut();
    std::memcpy(Out.Buffer, Out.Buffer + BufferSize, Beyond);
    Out.Held = Beyond;
}

// Counts in the Count bytes put in after the held ones.
void TakeInBytes(std::uint32_t Count) {
    Out.Held += Count;
    if (Out.Held >= BufferSize) WriteOutFullBuffer();
}

void PutText(const char16_t* Text) {
    if (Text != LastText.Text) {
        int Length = 0;
        while (Text[Length] != 0) ++Length;
        int Count = OsWideCharToMultiByte(AnsiCodePage, Text, Length, LastText.Bytes,
                                          sizeof LastText.Bytes);
        LastText.Text = Text;
        LastText.Count = static_cast<std::uint32_t>(Count);
    }
    PutBytes(LastText.Bytes, LastText.Count);
}

void PutLineEnd() {
    PutBytes("\r\n", 2);
}

// On a character device every statement is written out at once, so a prompt is seen before
// the program waits; elsewhere the bytes wait for a full buffer.
void EndStatement() {
    if (Out.OnCharDevice && Out.Held > 0) WriteOut();
}

} // namespace

void ConsoleStart() {
    ConsoleIn = {};
    Out = {};
    LastText = {};
    IOStatus = 0;
    AnsiCodePage = OsGetACP();
}

int ReadByteAfterBuffer() {
    if (!FillInput()) return EndOfInput;
    return ReadByte();
}

int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity) {
    return OsMultiByteToWideChar(AnsiCodePage, Bytes, Length, Text, Capacity);
}

void CloseInput() {
    ConsoleIn.Bound = false;
}

void WriteText(const char16_t* Text) {
    if (!BindOutput()) return;
    PutText(Text);
    EndStatement();
}

void WriteTextLine(const char16_t* Text) {
    if (!BindOutput()) return;
    PutText(Text);
    PutLineEnd();
    EndStatement();
}

void WriteNumber(std::int32_t Value, int Width) {
    std::uint32_t Magnitude =
        Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    int Length = Value < 0 ? 2 : 1;
    std::uint32_t Rest = Magnitude;
    for (; Rest >= 100; Rest /= 100) Length += 2;
    if (Rest >= 10) ++Length;
    if (Length < Width) Length = Width;
    // Straight into the buffer: blanks, then the digits and the sign over their end, right to left,
    // two digits at a time.
    char* Text = Out.Buffer + Out.Held;
    for (int I = 0; I < NumberRoom; ++I) Text[I] = ' ';
    int At = Length;
    for (; Magnitude >= 10; Magnitude /= 100) {
        const char* Pair = DigitPairs.Chars + 2 * (Magnitude % 100);
        Text[--At] = Pair[1];
        Text[--At] = Pair[0];
    }
    if (Magnitude > 0 || At == Length) Text[--At] = static_cast<char>('0' + Magnitude);
    if (Value < 0) Text[--At] = '-';
    // The text lies past the bytes held and counts only once standard output is bound.
    if (!BindOutput()) return;
    TakeInBytes(static_cast<std::uint32_t>(Length));
    EndStatement();
}

void WriteLineEnd() {
    if (!BindOutput()) return;
    PutLineEnd();
    EndStatement();
}

void FlushOutput() {
    if (Out.Bound && Out.Held > 0) WriteOut();
}

bool OutputHeld() {
    return Out.Bound && Out.Held > 0;
}

void CloseOutput() {
    FlushOutput();
    Out.Bound = false;
}
