// The console text streams. Each has a 128-byte buffer; output is written out when the buffer
// fills and, on a character device, at the end of every output statement.
#include "console/text_streams.h"

#include "platform/platform.h"

#include <cstring>

std::int32_t IOStatus;

// Zero when the process starts: both streams closed and empty.
TInputStream::TState TInputStream::State;
TOutputStream::TState TOutputStream::State;

namespace {

constexpr std::uint32_t BufferSize = StreamBufferSize;

// The code page of the text that both streams read and write: the system's ANSI code page.
std::uint32_t AnsiCodePage;

} // namespace

void ConsoleStart() {
    TInputStream::Start();
    TOutputStream::Start();
    IOStatus = 0;
    AnsiCodePage = OsGetACP();
}

// --- Standard input ---

void TInputStream::Start() {
    State = TState{};
}

bool TInputStream::Fill() {
    if (State.Ended) return false;
    if (!State.Bound) {
        OsHandle Given = OsGetStdHandle(OsStdInput);
        if (Given == OsInvalidHandle) {
            IOStatus = InputNotBound;
            State.LastFillFailed = true;
            return false;
        }
        State.Handle = Given;
        State.Bound = true;
    }
    std::uint32_t Done = 0;
    if (!OsReadFile(State.Handle, State.Buffer, BufferSize, &Done)) {
        std::uint32_t Code = OsGetLastError();
        if (Code == OsErrorBrokenPipe) {
            State.Ended = true;
        } else {
            IOStatus = static_cast<std::int32_t>(Code);
            State.LastFillFailed = true;
        }
        return false;
    }
    if (Done == 0) {
        State.Ended = true;
        return false;
    }
    State.LastFillFailed = false;
    State.TakenBefore += State.Next;
    State.Next = 0;
    State.Held = Done < BufferSize ? Done : BufferSize;
    return true;
}

int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity) {
    return OsMultiByteToWideChar(AnsiCodePage, Bytes, Length, Text, Capacity);
}

// --- Standard output ---

void TOutputStream::Start() {
    State = TState{};
}

[[gnu::noinline]] bool TOutputStream::Bind() {
    OsHandle Given = OsGetStdHandle(OsStdOutput);
    std::uint32_t Type = Given == OsInvalidHandle ? OsFileTypeUnknown : OsGetFileType(Given);
    if (Type == OsFileTypeUnknown) {
        IOStatus = OutputNotBound;
        return false;
    }
    State.Handle = Given;
    State.OnCharDevice = Type == OsFileTypeChar;
    State.Bound = true;
    return true;
}

// Out of line: the statements call it once in many times.
[[gnu::noinline]] void TOutputStream::WriteOutHeld() {
    std::uint32_t Done = 0;
    if (!OsWriteFile(State.Handle, State.Buffer, State.Held, &Done))
        IOStatus = static_cast<std::int32_t>(OsGetLastError());
    State.Held = 0;
}

[[gnu::noinline]] void TOutputStream::WriteOutFullBuffer() {
    std::uint32_t Beyond = State.Held - BufferSize;
    State.Held = BufferSize;
    WriteOutHeld();
    std::memcpy(State.Buffer, State.Buffer + BufferSize, Beyond);
    State.Held = Beyond;
}

// PutBytes for bytes that reach the buffer's edge: each full buffer is written out.
[[gnu::noinline]] void TOutputStream::PutBytesToTheEdge(const char* Bytes, std::uint32_t Count) {
    while (Count > 0) {
        std::uint32_t Part = BufferSize - State.Held;
        if (Part > Count) Part = Count;
        std::memcpy(State.Buffer + State.Held, Bytes, Part);
        State.Held += Part;
        Bytes += Part;
        Count -= Part;
        if (State.Held == BufferSize) WriteOutHeld();
    }
}

void TOutputStream::PutBytes(const char* Bytes, std::uint32_t Count) {
    if (Count >= BufferSize - State.Held) {
        PutBytesToTheEdge(Bytes, Count);
        return;
    }
    std::memcpy(State.Buffer + State.Held, Bytes, Count);
    State.Held += Count;
}

void TOutputStream::PutText(TText Text) {
    if (Text.Chars != State.CachedText) {
        // A text has at most TextCapacity characters, each at most 4 bytes: the bytes fit.
        int Count = OsWideCharToMultiByte(AnsiCodePage, Text.Chars, Text.Length, State.CachedBytes,
                                          sizeof State.CachedBytes);
        State.CachedText = Text.Chars;
        State.CachedCount = static_cast<std::uint32_t>(Count);
    }
    PutBytes(State.CachedBytes, State.CachedCount);
}

void TOutputStream::WriteText(TText Text) {
    if (!State.Bound && !Bind()) return;
    PutText(Text);
    EndStatement();
}

void TOutputStream::WriteTextLine(TText Text) {
    if (!State.Bound && !Bind()) return;
    PutText(Text);
    PutBytes("\r\n", 2);
    EndStatement();
}

void TOutputStream::WriteLineEnd() {
    if (!State.Bound && !Bind()) return;
    PutBytes("\r\n", 2);
    EndStatement();
}
