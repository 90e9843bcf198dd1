// The run: ask for the rows and the columns, fill and print the matrix, wait for one more line.
#include "dialogue/driver.h"

#include "console/failure.h"
#include "console/text_streams.h"
#include "dialogue/console_input.h"
#include "dialogue/count_prompt.h"
#include "platform/platform.h"

// Every count that ReadCount takes must fit the storage.
static_assert(LargestCount <= MatrixDim,
              "MatrixDim (matrix/matrix.h), the matrix's storage, must hold LargestCount "
              "(dialogue/count_prompt.h) rows and columns");

std::int32_t RowCount;
std::int32_t ColCount;
TMatrix Matrix;

void StartRun() {
    // At the start of a process the counts are 0, and the matrix takes no work.
    MatrixStart(Matrix, RowCount, ColCount);
    RowCount = 0;
    ColCount = 0;
    ConsoleStart();
}

void RunProgram() {
    StartRun();
    ReadCount(RowCount, u"Zadej pocet radek: ");
    ReadCount(ColCount, u"Zadej pocet sloupcu: ");
    FillMatrix(Matrix, RowCount, ColCount);
    PrintMatrix(Matrix, RowCount, ColCount);
    DiscardLine();
    IOCheck();

    TInputStream::Close();
    // On a file or pipe the held part of the output goes out only here; if that fails, the run
    // has lost output and must not end as a success.
    TOutputStream::Close();
    IOCheck();
    OsExitProcess(0);
}
