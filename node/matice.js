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
// when it started, before any script runs. That cannot be told from a /dev/null opened so on
// purpose, as Python's subprocess.DEVNULL and Node's own child processes with 'ignore' give it: the
// module sees what Node left there, and takes it for /dev/null.
const wasi = new WASI({
  version: 'preview1', // needed from Node 20 on, ignored by Node 18
  args: ['matice'],
  env: {},
  returnOnExit: true, // proc_exit returns from start() with the status, on 18 as on 20
});
process.emitWarning = emitWarning;

const bytes = fs.readFileSync(path.join(__dirname, 'matice.wasm'));
const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
  wasi_snapshot_preview1: wasi.wasiImport,
});
// Reads and writes go straight to the descriptors, synchronously: nothing is left to flush.
process.exitCode = wasi.start(instance);
