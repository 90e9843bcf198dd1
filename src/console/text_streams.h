// The console text streams: standard input and output as buffered byte streams that bind on
// first use, and IOStatus, the error code that their failures leave pending.
#pragma once

#include <cstdint>

// The pending error code of the streams; 0 when none is pending.
extern std::int32_t IOStatus;

// Codes the streams set themselves.
constexpr std::int32_t InputNotBound = 104;
constexpr std::int32_t OutputNotBound = 105;

// What ReadByte gives at end of input.
constexpr int EndOfInput = -1;

constexpr std::uint32_t StreamBufferSize = 128;
constexpr unsigned char EndOfInputByte = 26; // Ctrl+Z

// Both streams closed and nothing pending.
void ConsoleStart();

// Returns IOStatus and resets it to 0.
inline std::int32_t TakeIOStatus() {
    std::int32_t Code = IOStatus;
    IOStatus = 0;
    return Code;
}

// --- Standard input ---

// Standard input's state. Only this file's inline functions and text_streams.cpp use it: a byte is
// taken from the buffer without a call, the streams are entered only to bring in more.
struct TInputStream {
    std::intptr_t Handle;
    bool Bound;
    bool AtEnd;   // sticky: a byte 26 or a read that gave nothing
    bool Failing; // the last attempt to bring in bytes failed
    std::uint32_t Next, Held;
    std::uint64_t TakenBefore; // the bytes of the buffers before this one
    unsigned char Buffer[StreamBufferSize];
};
extern TInputStream ConsoleIn;

// ReadByte when the buffer holds nothing more: brings in the next bytes.
int ReadByteAfterBuffer();

// The next byte, or EndOfInput: a byte 26, a read that gives nothing (both stay: every later read
// meets them again), or a read that fails (that once; IOStatus takes its code).
inline int ReadByte() {
    if (ConsoleIn.Next == ConsoleIn.Held) return ReadByteAfterBuffer();
    unsigned char Byte = ConsoleIn.Buffer[ConsoleIn.Next];
    if (Byte == EndOfInputByte) {
        ConsoleIn.AtEnd = true;
        return EndOfInput;
    }
    ++ConsoleIn.Next;
    return Byte;
}

// Puts back the byte that ReadByte has just given.
inline void PutBackByte() {
    --ConsoleIn.Next;
}

// True once the real end of input has been met.
inline bool InputAtEnd() {
    return ConsoleIn.AtEnd;
}

// True when the last attempt to bring in input failed and no byte has come since.
inline bool InputFailing() {
    return ConsoleIn.Failing;
}

// How many bytes have been taken from standard input so far.
inline std::uint64_t InputTaken() {
    return ConsoleIn.TakenBefore + ConsoleIn.Next;
}

// Input bytes as characters of the code page in which the streams read and write.
int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity);

void CloseInput();

// --- Standard output: output statements, each ended by the end-of-statement step ---

// Text is one of the program's constant texts: its bytes are made once and kept for the next
// write of the same text.
void WriteText(const char16_t* Text);
void WriteTextLine(const char16_t* Text);
// Value in decimal, right-aligned in Width characters; Width is at most 16.
void WriteNumber(std::int32_t Value, int Width);
void WriteLineEnd();

// Writes out the bytes held for standard output; IOStatus takes the code of a failure.
void FlushOutput();

// True when standard output is bound and holds bytes not yet written out.
bool OutputHeld();

// Writes out what is held, then closes standard output.
void CloseOutput();
