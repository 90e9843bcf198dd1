// Runs the whole program in-process over the scripted fake platform.
#pragma once

#include "platform/platform_fake.h"

#include <string>

// One run of the program, which starts from the state of a new process; the record of what it did.
FakeRecord RunOnFake(const FakeScript& Script);

// The script of a run whose standard input holds Input.
FakeScript ScriptWithInput(std::string Input, std::uint32_t OutputType = OsFileTypePipe);

// The report's text with its code position, which differs from build to build, as "########".
std::string MaskPosition(std::string Report);

// The report of an EInOutError with this message, position masked, for the fake's module name.
std::string ReportOf(const std::string& Message);

// The bytes of a printout of RowCount x ColCount cells as the tests' model of the generator draws
// them from a seed.
std::string PrintoutFor(std::uint32_t Seed, int RowCount, int ColCount);
