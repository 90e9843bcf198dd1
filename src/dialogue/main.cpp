// The program's entry.
#include "dialogue/driver.h"
#include "platform/platform.h"

int main() {
    OsStart();
    RunProgram();
}
