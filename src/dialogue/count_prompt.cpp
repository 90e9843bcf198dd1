// The count prompt. Each pass writes the prompt, reads one number and discards the rest of its
// line; a rejected answer gets no message, only the prompt again.
#include "dialogue/count_prompt.h"

#include "console/failure.h"
#include "console/text_streams.h"
#include "dialogue/console_input.h"

void ReadCount(std::int32_t& Count, TText Prompt) {
    // Where the input stood when a pass ended on a failed read; -1 when the last pass did not.
    std::int64_t FailedAt = -1;
    for (;;) {
        TOutputStream::WriteText(Prompt);
        IOCheck();
        Count = ReadWholeNumber();
        // Code 100 tells of the end only if the input has ended: a failed read can give it too.
        bool EndBeforeAnswer = TInputStream::AtEnd();
        DiscardLine();
        std::int32_t Code = TakeIOStatus();
        if (Count >= SmallestCount && Count <= LargestCount && Code == 0) return;

        // Once input has ended no answer can come, and a read that fails twice running with
        // nothing read in between will go on failing: asking again would never end.
        bool Stuck = false;
        if (TInputStream::Failing()) {
            auto Taken = static_cast<std::int64_t>(TInputStream::Taken());
            Stuck = FailedAt == Taken;
            FailedAt = Taken;
        } else {
            FailedAt = -1;
        }
        if ((Code == ReadBeyondEnd && EndBeforeAnswer) || Stuck) {
            IOStatus = Code;
            IOCheck();
        }
    }
}
