# The C++ tests' copy of tests/printout.json: a header, printout_facts.h, written from it when the
# build is configured (and again whenever the file changes), in the target matice_printout_facts.
# tests/support/printout.h includes it. With it, the table of tests/generator.json, as
# GeneratorTable.
set(MaticePrintoutJson ${CMAKE_CURRENT_LIST_DIR}/printout.json)
set(MaticeGeneratorJson ${CMAKE_CURRENT_LIST_DIR}/generator.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MaticePrintoutJson}
                                                              ${MaticeGeneratorJson})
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
string(JSON MaticeSmallestCount GET "${MaticePrintoutFacts}" smallest_count)
string(JSON MaticeLargestCount GET "${MaticePrintoutFacts}" largest_count)

# The generator's table: each run as {Seed, {values...}, {states...}}.
file(READ ${MaticeGeneratorJson} MaticeGeneratorTable)
string(JSON MaticeRuns LENGTH "${MaticeGeneratorTable}" runs)
set(MaticeTableRows "")
math(EXPR MaticeLastRun "${MaticeRuns} - 1")
foreach(Run RANGE ${MaticeLastRun})
  string(JSON Seed GET "${MaticeGeneratorTable}" runs ${Run} seed)
  set(Row "    {${Seed}u")
  foreach(Key values states)
    string(JSON Count LENGTH "${MaticeGeneratorTable}" runs ${Run} ${Key})
    math(EXPR Last "${Count} - 1")
    set(Items "")
    foreach(I RANGE ${Last})
      string(JSON Item GET "${MaticeGeneratorTable}" runs ${Run} ${Key} ${I})
      list(APPEND Items "${Item}u")
    endforeach()
    list(JOIN Items ", " Items)
    string(APPEND Row ", {${Items}}")
  endforeach()
  string(APPEND MaticeTableRows "${Row}},\n")
endforeach()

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
constexpr int TakenSmallestCount = ${MaticeSmallestCount};
constexpr int TakenLargestCount = ${MaticeLargestCount};
// tests/generator.json: a seed, the values of its first draws, and the state after each.
struct GeneratorRun {
    unsigned Seed;
    unsigned Values[12];
    unsigned States[12];
};
constexpr GeneratorRun GeneratorTable[] = {
${MaticeTableRows}};
")
add_library(matice_printout_facts INTERFACE)
target_include_directories(matice_printout_facts
  INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/printout_facts)
