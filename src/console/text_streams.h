// The console text streams: standard input and output as buffered byte streams that bind on
// first use, and IOStatus, the error code that their failures leave pending.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes the streams set themselves.
constexpr std::int32_t InputNotBound = 104;
constexpr std::int32_t OutputNotBound = 105;

// What ReadByte gives at end of input.
constexpr int EndOfInput = -1;

constexpr std::uint32_t StreamBufferSize = 128;
constexpr unsigned char EndOfInputByte = 26; // Ctrl+Z

constexpr int NumberRoom = 16; // the longest text of a number: its width, or 11 characters

// The most characters of a text that an output statement writes; each becomes at most 4 bytes in
// any code page.
constexpr int TextCapacity = 32;
constexpr int TextByteCapacity = 4 * TextCapacity;

// One of the program's constant texts, made from a string literal. A literal longer than
// TextCapacity does not compile, so the bytes of every text fit where the stream makes them.
class TText {
public:
    template <std::size_t Size>
    // cppcheck-suppress noExplicitConstructor ; a literal stands wherever a text is asked for
    constexpr TText(const char16_t (&Literal)[Size])
        : Chars(Literal), Length(static_cast<int>(Size) - 1) {
        static_assert(Size - 1 <= TextCapacity, "a text of the program is too long for a stream");
    }
    const char16_t* Chars;
    int Length;
};

// The program's own data is reached directly, never through a table of addresses: nothing outside
// the program can take its place.
#pragma GCC visibility push(hidden)

// The pending error code of the streams; 0 when none is pending.
extern std::int32_t IOStatus;

// Standard input: there is one, so its state is the class's own, which only the stream's code
// touches. A byte is taken from the buffer without a call; the stream is entered only to bring in
// more.
class TInputStream {
public:
    // Closed, nothing held, no end met.
    static void Start();

    // The next byte, or EndOfInput: a byte 26, a read that gives nothing (both stay: every later
    // read meets them again), or a read that fails (that once; IOStatus takes its code).
    static int ReadByte() {
        if (State.Next == State.Held && !Fill()) return EndOfInput;
        unsigned char Byte = State.Buffer[State.Next];
        if (Byte == EndOfInputByte) {
            State.Ended = true;
            return EndOfInput;
        }
        ++State.Next;
        return Byte;
    }

    // Puts back the byte that ReadByte has just given.
    static void PutBackByte() { --State.Next; }

    // True once the real end of input has been met.
    static bool AtEnd() { return State.Ended; }

    // True when the last attempt to bring in input failed and no byte has come since.
    static bool Failing() { return State.LastFillFailed; }

    // How many bytes have been taken so far.
    static std::uint64_t Taken() { return State.TakenBefore + State.Next; }

    static void Close() { State.Bound = false; }

private:
    // Brings in the next bytes; false at end of input or on a failure.
    static bool Fill();

    // The stream's state, one object: reached at its own address, and its buffers' sizes known.
    struct TState {
        std::intptr_t Handle;
        bool Bound;
        bool Ended;          // sticky: a byte 26 or a read that gave nothing
        bool LastFillFailed; // the last attempt to bring in bytes failed
        std::uint32_t Next, Held;
        std::uint64_t TakenBefore; // the bytes of the buffers before this one
        unsigned char Buffer[StreamBufferSize];
    };
    static_assert(offsetof(TState, Buffer) + sizeof TState::Buffer == sizeof(TState),
                  "the input buffer ends its state");
    static TState State;
    friend struct TStreamBounds;
};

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

// Standard output, one too: output statements, each ended by the end-of-statement step. A number,
// one statement per printed cell, is written without a call.
class TOutputStream {
public:
    // Closed, nothing held.
    static void Start();

    static void WriteText(TText Text);
    static void WriteTextLine(TText Text);
    static void WriteLineEnd();

    // Value in decimal, right-aligned in Width characters; Width is at most NumberRoom.
    static void WriteNumber(std::int32_t Value, int Width) {
        std::uint32_t Magnitude =
            Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
        int Length = Value < 0 ? 2 : 1;
        std::uint32_t Rest = Magnitude;
        for (; Rest >= 100; Rest /= 100) Length += 2;
        if (Rest >= 10) ++Length;
        if (Length < Width) Length = Width;
        // Straight into the buffer: blanks, then the digits and the sign over their end, right to
        // left, two digits at a time.
        char* Text = State.Buffer + State.Held;
        for (int I = 0; I < NumberRoom; ++I) Text[I] = ' ';
        int At = Length;
        for (; Magnitude >= 10; Magnitude /= 100) {
            std::size_t Pair = Magnitude % 100;
            Text[--At] = DigitPairs.Chars[2 * Pair + 1];
            Text[--At] = DigitPairs.Chars[2 * Pair];
        }
        if (Magnitude > 0 || At == Length) Text[--At] = static_cast<char>('0' + Magnitude);
        if (Value < 0) Text[--At] = '-';
        // The text lies past the bytes held and counts only once the stream is bound.
        if (!State.Bound && !Bind()) return;
        State.Held += static_cast<std::uint32_t>(Length);
        if (State.Held >= StreamBufferSize) WriteOutFullBuffer();
        EndStatement();
    }

    // Writes out the bytes held; IOStatus takes the code of a failure.
    static void Flush() {
        if (State.Bound && State.Held > 0) WriteOutHeld();
    }

    // True when the stream is bound and holds bytes not yet written out.
    static bool HoldsBytes() { return State.Bound && State.Held > 0; }

    // Writes out what is held, then closes the stream.
    static void Close() {
        Flush();
        State.Bound = false;
    }

private:
    // Binds the stream at its first use; false when it cannot be bound.
    static bool Bind();
    // One write of the held bytes. A failure loses them and leaves its code pending.
    static void WriteOutHeld();
    // Writes out the full buffer when a number has run past it; the bytes beyond it start the
    // next.
    static void WriteOutFullBuffer();
    static void PutBytes(const char* Bytes, std::uint32_t Count);
    static void PutBytesToTheEdge(const char* Bytes, std::uint32_t Count);
    static void PutText(TText Text);

    // The end-of-statement step. On a character device every statement is written out at once,
    // so a prompt is seen before the program waits; elsewhere the bytes wait for a full buffer.
    static void EndStatement() {
        if (State.OnCharDevice && State.Held > 0) WriteOutHeld();
    }

    // The stream's state, one object: reached at its own address, and its buffers' sizes known.
    struct TState {
        std::intptr_t Handle;
        bool Bound;
        bool OnCharDevice;
        std::uint32_t Held;
        // The bytes of the last text written. The program writes a few constant texts, a prompt
        // again after every rejected answer, and the code page cannot change during a run.
        const char16_t* CachedText;
        std::uint32_t CachedCount;
        char CachedBytes[TextByteCapacity];
        // A number is put in whole after the bytes held; what passes the 128 bytes is moved to the
        // start once they have gone out. Aligned, so that every machine reaches it directly.
        alignas(8) char Buffer[StreamBufferSize + NumberRoom];
    };
    // The buffer ends the state: a checked copy into it is checked against the buffer's own end,
    // not against the end of the handle, the count and the text cache behind it.
    static_assert(offsetof(TState, Buffer) + sizeof TState::Buffer == sizeof(TState),
                  "the output buffer ends its state");
    static TState State;
    friend struct TStreamBounds; // the tests read the bounds that the checked copies see
};

#pragma GCC visibility pop

// Both streams closed and nothing pending.
void ConsoleStart();

// Returns IOStatus and resets it to 0.
inline std::int32_t TakeIOStatus() {
    std::int32_t Code = IOStatus;
    IOStatus = 0;
    return Code;
}

// Input bytes as characters of the code page in which the streams read and write.
int DecodeInput(const char* Bytes, int Length, char16_t* Text, int Capacity);
