# The C++ tests' copy of tests/printout.json: a header, printout_facts.h, written from it when the
# build is configured (and again whenever the file changes), in the target matice_printout_facts.
# tests/support/printout.h includes it.
set(MaticePrintoutJson ${CMAKE_CURRENT_LIST_DIR}/printout.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MaticePrintoutJson})
file(READ ${MaticePrintoutJson} MaticePrintoutFacts)

# A string of the file as a C++ literal, each byte an escape: "\x54\x69...".
function(matice_printout_text Key Out)
  string(JSON Text GET "${MaticePrintoutFacts}" ${Key})
  string(HEX "${Text}" Hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" Escaped "${Hex}")
  set(${Out} "\"${Escaped}\"" PARENT_SCOPE)
endfunction()
matice_printout_text(row_prompt MaticeRowPrompt)
matice_printout_text(col_prompt MaticeColPrompt)
matice_printout_text(heading MaticeHeading)
matice_printout_text(line_end MaticeLineEnd)
string(JSON MaticeCellWidth GET "${MaticePrintoutFacts}" cell_width)
string(JSON MaticeCellRange GET "${MaticePrintoutFacts}" cell_range)

set(MaticePrintoutHeader ${CMAKE_CURRENT_BINARY_DIR}/printout_facts/printout_facts.h)
file(CONFIGURE OUTPUT ${MaticePrintoutHeader} CONTENT "\
// Written from tests/printout.json when the build is configured: change that file, not this one.
#pragma once
#include <cstddef>
#define MATICE_PRINTED_ROW_PROMPT ${MaticeRowPrompt}
#define MATICE_PRINTED_COL_PROMPT ${MaticeColPrompt}
#define MATICE_PRINTED_HEADING ${MaticeHeading}
#define MATICE_PRINTED_LINE_END ${MaticeLineEnd}
constexpr std::size_t PrintedCellWidth = ${MaticeCellWidth};
constexpr int PrintedCellRange = ${MaticeCellRange};
")
add_library(matice_printout_facts INTERFACE)
target_include_directories(matice_printout_facts
  INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/printout_facts)
