// The console text streams. Each has a 128-byte buffer; output is written out when the buffer
// fills and, on a character device, at the end of every output statement.
#include "console/text_streams.h"

#include "platform/platform.h"

#include <cstring>

std::int32_t IOStatus;
TInputStream ConsoleIn;

namespace {

constexpr std::uint32_t BufferSize = StreamBufferSize;

struct {
    OsHandle Handle;
    bool Bound;
    bool OnCharDevice;
    std::uint32_t Held;
    char Buffer[BufferSize];
} Out;

std::uint32_t AnsiCodePage;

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

bool BindOutput() {
    if (Out.Bound) return true;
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

// One write of the held bytes. A failure loses them and leaves its code pending.
void WriteOut() {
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
    if (!BindOutput()) return;
    char Text[16];
    int Start = sizeof Text;
    std::uint32_t Magnitude =
        Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    do {
        Text[--Start] = static_cast<char>('0' + Magnitude % 10);
        Magnitude /= 10;
    } while (Magnitude > 0);
    if (Value < 0) Text[--Start] = '-';
    for (int Length = static_cast<int>(sizeof Text) - Start; Length < Width; ++Length)
        PutBytes(" ", 1);
    PutBytes(Text + Start, sizeof Text - static_cast<std::uint32_t>(Start));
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
