// The program driver: the program's state and the order of a run.
#pragma once

#include "matrix/matrix.h"

#include <cstdint>

// The program's state: zero when a run starts. The program's own data, reached directly.
#pragma GCC visibility push(hidden)
extern std::int32_t RowCount;
extern std::int32_t ColCount;
extern TMatrix Matrix;
#pragma GCC visibility pop

// Puts every piece of the program's state as it is when the process starts: the counts, the
// matrix, the generator and the streams, with nothing pending.
void StartRun();

// One whole run; ends the process, with exit status 0 or, after a failure report, 1.
[[noreturn]] void RunProgram();
