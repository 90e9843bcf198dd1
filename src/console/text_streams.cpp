// The console text streams. Each has a 128-byte buffer; output is written out when the buffer
// fills and, on a character device, at the end of every output statement.
#include "console/text_streams.h"

#include "platform/platform.h"

#include <cstring>

std::int32_t IOStatus;

// Zero when the process starts: both streams closed and empty.
std::intptr_t TInputStream::Handle;
bool TInputStream::Bound;
bool TInputStream::Ended;
bool TInputStream::LastFillFailed;
std::uint32_t TInputStream::Next;
std::uint32_t TInputStream::Held;
std::uint64_t TInputStream::TakenBefore;
unsigned char TInputStream::Buffer[StreamBufferSize];

std::intptr_t TOutputStream::Handle;
bool TOutputStream::Bound;
bool TOutputStream::OnCharDevice;
std::uint32_t TOutputStream::Held;
const char16_t* TOutputStream::CachedText;
std::uint32_t TOutputStream::CachedCount;
char TOutputStream::CachedBytes[TextByteCapacity];
char TOutputStream::Buffer[StreamBufferSize + NumberRoom];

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
    Handle = 0;
    Bound = false;
    Ended = false;
    LastFillFailed = false;
    Next = 0;
    Held = 0;
    TakenBefore = 0;
}

bool TInputStream::Fill() {
    if (Ended) return false;
    if (!Bound) {
        OsHandle Given = OsGetStdHandle(OsStdInput);
        if (Given == OsInvalidHandle) {
            IOStatus = InputNotBound;
            LastFillFailed = true;
            return false;
        }
        Handle = Given;
        Bound = true;
    }
    std::uint32_t Done = 0;
    if (!OsReadFile(Handle, Buffer, BufferSize, &Done)) {
        std::uint32_t Code = OsGetLastError();
        if (Code == OsErrorBrokenPipe) {
            Ended = true;
        } else {
            IOStatus = static_cast<std::int32_t>(Code);
            LastFillFailed = true;
        }
        return false;
    }
    if (Done == 0) {
        Ended = true;
        return false;
    }
    LastFillFailed = false;
    TakenBefore += Next;
    Next = 0;
    Held = Done < BufferSize ? Done : BufferSize;
    return true;
}

int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity) {
    return OsMultiByteToWideChar(AnsiCodePage, Bytes, Length, Text, Capacity);
}

// --- Standard output ---

void TOutputStream::Start() {
    Handle = 0;
    Bound = false;
    OnCharDevice = false;
    Held = 0;
    CachedText = nullptr;
    CachedCount = 0;
}

[[gnu::noinline]] bool TOutputStream::Bind() {
    OsHandle Given = OsGetStdHandle(OsStdOutput);
    std::uint32_t Type = Given == OsInvalidHandle ? OsFileTypeUnknown : OsGetFileType(Given);
    if (Type == OsFileTypeUnknown) {
        IOStatus = OutputNotBound;
        return false;
    }
    Handle = Given;
    OnCharDevice = Type == OsFileTypeChar;
    Bound = true;
    return true;
}

// Out of line: the statements call it once in many times.
[[gnu::noinline]] void TOutputStream::WriteOutHeld() {
    std::uint32_t Done = 0;
    if (!OsWriteFile(Handle, Buffer, Held, &Done))
        IOStatus = static_cast<std::int32_t>(OsGetLastError());
    Held = 0;
}

[[gnu::noinline]] void TOutputStream::WriteOutFullBuffer() {
    std::uint32_t Beyond = Held - BufferSize;
    Held = BufferSize;
    WriteOutHeld();
    std::memcpy(Buffer, Buffer + BufferSize, Beyond);
    Held = Beyond;
}

// PutBytes for bytes that reach the buffer's edge: each full buffer is written out.
[[gnu::noinline]] void TOutputStream::PutBytesToTheEdge(const char* Bytes, std::uint32_t Count) {
    while (Count > 0) {
        std::uint32_t Part = BufferSize - Held;
        if (Part > Count) Part = Count;
        std::memcpy(Buffer + Held, Bytes, Part);
        Held += Part;
        Bytes += Part;
        Count -= Part;
        if (Held == BufferSize) WriteOutHeld();
    }
}

void TOutputStream::PutBytes(const char* Bytes, std::uint32_t Count) {
    if (Count >= BufferSize - Held) {
        PutBytesToTheEdge(Bytes, Count);
        return;
    }
    std::memcpy(Buffer + Held, Bytes, Count);
    Held += Count;
}

void TOutputStream::PutText(TText Text) {
    if (Text.Chars != CachedText) {
        // A text has at most TextCapacity characters, each at most 4 bytes: the bytes fit.
        int Count = OsWideCharToMultiByte(AnsiCodePage, Text.Chars, Text.Length, CachedBytes,
                                          sizeof CachedBytes);
        CachedText = Text.Chars;
        CachedCount = static_cast<std::uint32_t>(Count);
    }
    PutBytes(CachedBytes, CachedCount);
}

void TOutputStream::WriteText(TText Text) {
    if (!Bound && !Bind()) return;
    PutText(Text);
    EndStatement();
}

void TOutputStream::WriteTextLine(TText Text) {
    if (!Bound && !Bind()) return;
    PutText(Text);
    PutBytes("\r\n", 2);
    EndStatement();
}

void TOutputStream::WriteLineEnd() {
    if (!Bound && !Bind()) return;
    PutBytes("\r\n", 2);
    EndStatement();
}
