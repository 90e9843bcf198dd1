// The console text streams. Each has a 128-byte buffer; output is written out when the buffer
// fills and, on a character device, at the end of every output statement.
#include "console/text_streams.h"

#include "platform/platform.h"

#include <cstring>

std::int32_t IOStatus;
TInputStream ConsoleIn;
TOutputStream ConsoleOut;

namespace {

constexpr std::uint32_t BufferSize = StreamBufferSize;

// The two streams, by their short names.
TInputStream& In = ConsoleIn;
TOutputStream& Out = ConsoleOut;

std::uint32_t AnsiCodePage;

// The bytes of the last text written. The program writes a few constant texts, a prompt again
// after every rejected answer, and the code page cannot change during a run.
struct {
    const char16_t* Text;
    std::uint32_t Count;
    char Bytes[4 * 32]; // the program's texts are short
} LastText;

bool BindOutput() {
    return Out.Bound || BindOutputHandle();
}

// PutBytes for bytes that reach the buffer's edge: each full buffer is written out.
[[gnu::noinline]] void PutBytesToTheEdge(const char* Bytes, std::uint32_t Count) {
    while (Count > 0) {
        std::uint32_t Part = BufferSize - Out.Held;
        if (Part > Count) Part = Count;
        std::memcpy(Out.Buffer + Out.Held, Bytes, Part);
        Out.Held += Part;
        Bytes += Part;
        Count -= Part;
        if (Out.Held == BufferSize) WriteOutHeld();
    }
}

void PutBytes(const char* Bytes, std::uint32_t Count) {
    if (Count >= BufferSize - Out.Held) {
        PutBytesToTheEdge(Bytes, Count);
        return;
    }
    std::memcpy(Out.Buffer + Out.Held, Bytes, Count);
    Out.Held += Count;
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

} // namespace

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

// Out of line: the statements call it once in many times.
[[gnu::noinline]] void WriteOutHeld() {
    std::uint32_t Done = 0;
    if (!OsWriteFile(Out.Handle, Out.Buffer, Out.Held, &Done))
        IOStatus = static_cast<std::int32_t>(OsGetLastError());
    Out.Held = 0;
}

[[gnu::noinline]] void WriteOutFullBuffer() {
    std::uint32_t Beyond = Out.Held - BufferSize;
    Out.Held = BufferSize;
    WriteOutHeld();
    std::memcpy(Out.Buffer, Out.Buffer + BufferSize, Beyond);
    Out.Held = Beyond;
}

void ConsoleStart() {
    In = {};
    Out = {};
    LastText = {};
    IOStatus = 0;
    AnsiCodePage = OsGetACP();
}

bool FillInput() {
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

int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity) {
    return OsMultiByteToWideChar(AnsiCodePage, Bytes, Length, Text, Capacity);
}

void CloseInput() {
    In.Bound = false;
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

void WriteLineEnd() {
    if (!BindOutput()) return;
    PutLineEnd();
    EndStatement();
}

void FlushOutput() {
    if (Out.Bound && Out.Held > 0) WriteOutHeld();
}

bool OutputHeld() {
    return Out.Bound && Out.Held > 0;
}

void CloseOutput() {
    FlushOutput();
    Out.Bound = false;
}
