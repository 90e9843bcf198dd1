#!/usr/bin/env node
// matice for Node: runs matice.wasm, which lies beside this file, under Node's WASI (node:wasi),
// with the standard descriptors as they are, and ends with the module's exit status.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// Node warns on standard error that WASI is experimental when node:wasi is loaded; matice writes
// nothing there but its failure report, so that one warning is dropped. Any other still shows.
const emitWarning = process.emitWarning;
process.emitWarning = function (warning, ...rest) {
  const type = typeof rest[0] === 'string' ? rest[0] : rest[0] && rest[0].type;
  if (type === 'ExperimentalWarning' && String(warning).startsWith('WASI ')) return;
  return emitWarning.call(this, warning, ...rest);
};
const { WASI } = require('node:wasi');

// Node opens /dev/null for reading and writing in place of a standard descriptor that was closed
// when it started, before any script runs: unseen, a closed output would swallow the output with
// exit status 0, and a closed input would read as empty. A shell's < or > opens /dev/null for one
// of the two only, so on Linux, where /proc shows how a descriptor was opened, such a descriptor
// is taken for a closed one and the module sees it closed, as any other build of matice would.
// Elsewhere, and for a descriptor opened on /dev/null for both (1<>/dev/null), this cannot be told.
const BADF = 8; // WASI's errno for a descriptor that is not open
let devNull;
function reopenedOnDevNull(fd) {
  try {
    const stat = fs.fstatSync(fd);
    if (!stat.isCharacterDevice()) return false;
    devNull = devNull || fs.statSync('/dev/null');
    if (stat.rdev !== devNull.rdev) return false;
    const info = fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1');
    const flags = /^flags:\s*([0-7]+)$/m.exec(info);
    return flags !== null && (parseInt(flags[1], 8) & 3) === 2; // O_RDWR
  } catch {
    return false;
  }
}
const closed = [0, 1, 2].filter(reopenedOnDevNull);

const wasi = new WASI({
  version: 'preview1', // needed from Node 20 on, ignored by Node 18
  args: ['matice'],
  env: {},
  returnOnExit: true, // proc_exit returns from start() with the status, on 18 as on 20
});
process.emitWarning = emitWarning;

// Every call on a descriptor (fd_* and sock_*, the descriptor first; fd_renumber names two) fails
// with "not open" on one that was closed. poll_oneoff is left as it is: a closed descriptor's
// read or write has failed already, so nothing ever waits on one.
const wasiImport = {};
for (const [name, call] of Object.entries(wasi.wasiImport)) {
  const bound = call.bind(wasi.wasiImport); // Node 18's are methods of a native object
  if (closed.length === 0 || !/^(fd|sock)_/.test(name)) {
    wasiImport[name] = bound;
  } else if (name === 'fd_renumber') {
    wasiImport[name] = (from, to) =>
      closed.includes(from) || closed.includes(to) ? BADF : bound(from, to);
  } else {
    wasiImport[name] = (fd, ...rest) => (closed.includes(fd) ? BADF : bound(fd, ...rest));
  }
}

const bytes = fs.readFileSync(path.join(__dirname, 'matice.wasm'));
const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
  wasi_snapshot_preview1: wasiImport,
});
// Reads and writes go straight to the descriptors, synchronously: nothing is left to flush.
process.exitCode = wasi.start(instance);
