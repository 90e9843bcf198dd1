// A WASI module that only exits, with status 0: under Node's WASI, through matice's runner, it
// takes Node's start-up and the runner's and nothing else (bench/node.sh).
__attribute__((import_module("wasi_snapshot_preview1"), import_name("proc_exit"), noreturn))
void proc_exit(int Code);

void _start(void) { proc_exit(0); }
