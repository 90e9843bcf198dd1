// The console text streams: standard input and output as buffered byte streams that bind on
// first use, and IOStatus, the error code that their failures leave pending.
#pragma once

#include <cstddef>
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

// Brings in the next bytes of standard input; false at end of input or on a failure.
bool FillInput();

// The next byte, or EndOfInput: a byte 26, a read that gives nothing (both stay: every later read
// meets them again), or a read that fails (that once; IOStatus takes its code).
inline int ReadByte() {
    if (ConsoleIn.Next == ConsoleIn.Held && !FillInput()) return EndOfInput;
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
void WriteLineEnd();

constexpr int NumberRoom = 16; // the longest text of a number: its width, or 11 characters

// Standard output's state. As for standard input, only this file's inline functions and
// text_streams.cpp use it: a number, one statement per printed cell, is written without a call.
struct TOutputStream {
    std::intptr_t Handle;
    bool Bound;
    bool OnCharDevice;
    std::uint32_t Held;
    // A number is put in whole after the bytes held; what passes the 128 bytes is moved to the
    // start once they have gone out.
    char Buffer[StreamBufferSize + NumberRoom];
};
extern TOutputStream ConsoleOut;

// Binds standard output at its first use; false when it cannot be bound.
bool BindOutputHandle();

// One write of the held bytes. A failure loses them and leaves its code pending.
void WriteOutHeld();

// Writes out the full buffer when a number has run past it; the bytes beyond it start the next.
void WriteOutFullBuffer();

// The end-of-statement step. On a character device every statement is written out at once, so a
// prompt is seen before the program waits; elsewhere the bytes wait for a full buffer.
inline void EndStatement() {
    if (ConsoleOut.OnCharDevice && ConsoleOut.Held > 0) WriteOutHeld();
}

// The two digits of each number from 0 to 99.
struct TDigitPairs {
    char Chars[200];
};
inline constexpr TDigitPairs DigitPairs = [] {
    TDigitPairs Pairs{};
    for (std::size_t I = 0; I < 100; ++I) {
        Pairs.Chars[2 * I] = static_cast<char>('0' + I / 10);
        Pairs.Chars[2 * I + 1] = static_cast<char>('0' + I % 10);
    }
    return Pairs;
}();

// Value in decimal, right-aligned in Width characters; Width is at most NumberRoom.
inline void WriteNumber(std::int32_t Value, int Width) {
    std::uint32_t Magnitude =
        Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
    int Length = Value < 0 ? 2 : 1;
    std::uint32_t Rest = Magnitude;
    for (; Rest >= 100; Rest /= 100) Length += 2;
    if (Rest >= 10) ++Length;
    if (Length < Width) Length = Width;
    // Straight into the buffer: blanks, then the digits and the sign over their end, right to left,
    // two digits at a time.
    char* Text = ConsoleOut.Buffer + ConsoleOut.Held;
    for (int I = 0; I < NumberRoom; ++I) Text[I] = ' ';
    int At = Length;
    for (; Magnitude >= 10; Magnitude /= 100) {
        std::size_t Pair = Magnitude % 100;
        Text[--At] = DigitPairs.Chars[2 * Pair + 1];
        Text[--At] = DigitPairs.Chars[2 * Pair];
    }
    if (Magnitude > 0 || At == Length) Text[--At] = static_cast<char>('0' + Magnitude);
    if (Value < 0) Text[--At] = '-';
    // The text lies past the bytes held and counts only once standard output is bound.
    if (!ConsoleOut.Bound && !BindOutputHandle()) return;
    ConsoleOut.Held += static_cast<std::uint32_t>(Length);
    if (ConsoleOut.Held >= StreamBufferSize) WriteOutFullBuffer();
    EndStatement();
}

// Writes out the bytes held for standard output; IOStatus takes the code of a failure.
void FlushOutput();

// True when standard output is bound and holds bytes not yet written out.
bool OutputHeld();

// Writes out what is held, then closes standard output.
void CloseOutput();
