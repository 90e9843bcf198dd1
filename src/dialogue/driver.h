// The program driver: the program's state and the order of a run.
#pragma once

#include "matrix/matrix.h"

#include <cstdint>

extern std::int32_t RowCount;
extern std::int32_t ColCount;
extern TMatrix Matrix;

// One whole run; ends the process, with exit status 0 or, after a failure report, 1.
[[noreturn]] void RunProgram();
