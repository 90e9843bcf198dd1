// For the coverage build only: the program ends with _exit, which runs no exit handlers, so the
// profile of its run is written here, just before the process ends.
#include <sys/resource.h>

extern "C" {
int __llvm_profile_write_file(void); // NOLINT: the name the profile runtime gives
void __real__exit(int Status);       // NOLINT: the linker's name for the wrapped _exit

[[noreturn]] void __wrap__exit(int Status) { // NOLINT: the name the linker looks for
    // A test may have set a file size limit for the program's output; the profile needs none.
    rlimit Limit;
    if (getrlimit(RLIMIT_FSIZE, &Limit) == 0) {
        Limit.rlim_cur = Limit.rlim_max;
        (void)setrlimit(RLIMIT_FSIZE, &Limit);
    }
    (void)__llvm_profile_write_file();
    __real__exit(Status);
    __builtin_unreachable();
}
}
