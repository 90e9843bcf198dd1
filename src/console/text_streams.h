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

// Both streams closed and nothing pending.
void ConsoleStart();

// Returns IOStatus and resets it to 0.
std::int32_t TakeIOStatus();

// --- Standard input ---

// The next byte, or EndOfInput: a byte 26, a read that gives nothing (both stay: every later read
// meets them again), or a read that fails (that once; IOStatus takes its code).
int ReadByte();

// Puts back the byte that ReadByte has just given.
void PutBackByte();

// True once the real end of input has been met.
bool InputAtEnd();

// True when the last attempt to bring in input failed and no byte has come since.
bool InputFailing();

// How many bytes have been taken from standard input so far.
std::uint64_t InputTaken();

// Input bytes as characters of the code page in which the streams read and write.
int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity);

void CloseInput();

// --- Standard output: output statements, each ended by the end-of-statement step ---

// Text is one of the program's constant texts: its bytes are made once and kept for the next
// write of the same text.
void WriteText(const char16_t* Text);
void WriteTextLine(const char16_t* Text);
void WriteNumber(std::int32_t Value, int Width);
void WriteLineEnd();

// Writes out the bytes held for standard output; IOStatus takes the code of a failure.
void FlushOutput();

// True when standard output is bound and holds bytes not yet written out.
bool OutputHeld();

// Writes out what is held, then closes standard output.
void CloseOutput();
