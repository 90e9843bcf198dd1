#!/usr/bin/env node
// matice for Node, Bun and Deno: runs matice.wasm, which lies beside this file, with the standard
// descriptors as they are, and ends with the module's exit status. The runner is the module's WASI
// host itself: the eight calls that the module imports, each made here over the runtime's
// synchronous file calls (node:fs) and its monotonic clock. The runtimes' own WASI hosts each tell
// the module something of their own (a file or a pipe taken for a terminal, a write that failed
// taken for done, a failed read taken for the end of input, input read ahead of the module); this
// one makes each read and write that the module asks for, as it asks for it, and tells it what
// the system told.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const tty = require('node:tty');

// What the runtime must give for that. A runtime without it is refused here, before anything is
// read or written, rather than run in a way that loses output.
const runtime =
  typeof Deno === 'object'
    ? `Deno ${Deno.version.deno}`
    : process.versions.bun
      ? `Bun ${process.versions.bun}`
      : `Node ${process.versions.node}`;
const needs = {
  'fs.fstatSync': fs.fstatSync,
  'fs.readSync': fs.readSync,
  'fs.writeSync': fs.writeSync,
  'process.hrtime.bigint': process.hrtime && process.hrtime.bigint,
  WebAssembly: globalThis.WebAssembly,
  Atomics: globalThis.Atomics && globalThis.SharedArrayBuffer,
};
const lacking = Object.keys(needs).filter((name) => !needs[name]);
if (lacking.length > 0) {
  fs.writeSync?.(
    2,
    `matice: ${runtime} lacks ${lacking.join(', ')}, which matice needs to read and write as ` +
      'it should; run it with Node 20 or later, Bun or Deno.\n',
  );
  process.exit(1);
}

// WASI preview 1: the errno numbers in their order from 1 (the system's names without the E),
// the file types and the event kinds that the module uses.
const ERRNO_NAMES = (
  '2BIG ACCES ADDRINUSE ADDRNOTAVAIL AFNOSUPPORT AGAIN ALREADY BADF BADMSG BUSY CANCELED CHILD ' +
  'CONNABORTED CONNREFUSED CONNRESET DEADLK DESTADDRREQ DOM DQUOT EXIST FAULT FBIG HOSTUNREACH ' +
  'IDRM ILSEQ INPROGRESS INTR INVAL IO ISCONN ISDIR LOOP MFILE MLINK MSGSIZE MULTIHOP ' +
  'NAMETOOLONG NETDOWN NETRESET NETUNREACH NFILE NOBUFS NODEV NOENT NOEXEC NOLCK NOLINK NOMEM ' +
  'NOMSG NOPROTOOPT NOSPC NOSYS NOTCONN NOTDIR NOTEMPTY NOTRECOVERABLE NOTSOCK NOTSUP NOTTY NXIO ' +
  'OVERFLOW OWNERDEAD PERM PIPE PROTO PROTONOSUPPORT PROTOTYPE RANGE ROFS SPIPE SRCH TXTBSY XDEV'
).split(' ');
const ERRNO = { AGAIN: 6, BADF: 8, INVAL: 28, IO: 29, NOSYS: 52 };
const FILETYPE = { UNKNOWN: 0, BLOCK_DEVICE: 1, CHARACTER_DEVICE: 2, DIRECTORY: 3 };
Object.assign(FILETYPE, { REGULAR_FILE: 4, SOCKET_STREAM: 6, SYMBOLIC_LINK: 7 });
const EVENT = { FD_READ: 1, FD_WRITE: 2 };

// The WASI errno of a failed call of node:fs; EIO for a failure that names no errno.
function errnoOf(error) {
  const code = typeof error?.code === 'string' ? error.code : '';
  const number = ERRNO_NAMES.indexOf(code.replace(/^E/, '')) + 1;
  if (number > 0) return number;
  // Deno and Bun name a closed or a wrong descriptor so where Node says EBADF.
  if (/bad (file )?(descriptor|resource)/i.test(String(error?.message))) return ERRNO.BADF;
  return ERRNO.IO;
}

function fileTypeOf(stat) {
  if (stat.isCharacterDevice()) return FILETYPE.CHARACTER_DEVICE;
  if (stat.isFile()) return FILETYPE.REGULAR_FILE;
  if (stat.isDirectory()) return FILETYPE.DIRECTORY;
  if (stat.isBlockDevice()) return FILETYPE.BLOCK_DEVICE;
  if (stat.isFIFO() || stat.isSocket()) return FILETYPE.SOCKET_STREAM;
  if (stat.isSymbolicLink()) return FILETYPE.SYMBOLIC_LINK;
  return FILETYPE.UNKNOWN;
}

// A wait of a few milliseconds, without turning: between two tries of a descriptor that answered
// "again". There is no synchronous wait for a descriptor in these runtimes.
const sleeper = new Int32Array(new SharedArrayBuffer(4));
const pause = () => Atomics.wait(sleeper, 0, 0, 10);

class Exit {
  constructor(status) {
    this.status = status;
  }
}

const args = [new TextEncoder().encode('matice\0')];
let memory;
const view = () => new DataView(memory.buffer);
const bytes = (at, length) => new Uint8Array(memory.buffer, at, length);

// A read or a write of the module's vectors in turn, each with one call of move, up to the first
// that moves less than asked. A failure before anything moved is the call's; after, the bytes
// moved are told and the failure comes again at the next call.
function transfer(vectors, count, doneAt, move) {
  let done = 0;
  for (let i = 0; i < count; ++i) {
    const at = view().getUint32(vectors + 8 * i, true);
    const size = view().getUint32(vectors + 8 * i + 4, true);
    if (size === 0) continue;
    let moved;
    try {
      moved = move(bytes(at, size));
    } catch (error) {
      if (done > 0) break;
      return errnoOf(error);
    }
    done += moved;
    if (moved < size) break;
  }
  view().setUint32(doneAt, done, true);
  return 0;
}

// Each call of fs below reads or writes as the module asks: one system call of the size asked.
const host = {
  fd_fdstat_get(fd, at) {
    let stat;
    try {
      stat = fs.fstatSync(fd);
    } catch (error) {
      // Under Wine, Node for Windows cannot stat a standard descriptor that is a file. Node for
      // Windows puts NUL in place of a standard handle that is missing before any script runs,
      // so there each of 0, 1 and 2 is open: a console, or else a file or a pipe.
      if (process.platform !== 'win32' || fd > 2) return errnoOf(error);
      stat = null;
    }
    bytes(at, 24).fill(0);
    const type = stat
      ? fileTypeOf(stat)
      : tty.isatty(fd)
        ? FILETYPE.CHARACTER_DEVICE
        : FILETYPE.REGULAR_FILE;
    view().setUint8(at, type);
    return 0;
  },
  fd_read(fd, vectors, count, doneAt) {
    return transfer(vectors, count, doneAt, (buffer) =>
      fs.readSync(fd, buffer, 0, buffer.length, null),
    );
  },
  fd_write(fd, vectors, count, doneAt) {
    return transfer(vectors, count, doneAt, (buffer) =>
      fs.writeSync(fd, buffer, 0, buffer.length),
    );
  },
  // A wait for descriptors to become readable or writable: after a pause, each is said to be
  // ready, and the call that answered "again" is made again.
  poll_oneoff(subscriptions, events, count, happenedAt) {
    if (count === 0) return ERRNO.INVAL;
    pause();
    const v = view();
    for (let i = 0; i < count; ++i) {
      const subscription = subscriptions + 48 * i;
      const event = events + 32 * i;
      const kind = v.getUint8(subscription + 8);
      bytes(event, 32).fill(0);
      v.setBigUint64(event, v.getBigUint64(subscription, true), true);
      v.setUint16(event + 8, kind === EVENT.FD_READ || kind === EVENT.FD_WRITE ? 0 : ERRNO.NOSYS,
        true);
      v.setUint8(event + 10, kind);
    }
    v.setUint32(happenedAt, count, true);
    return 0;
  },
  // Every clock is the monotonic one, in nanoseconds.
  clock_time_get(clock, precision, at) {
    view().setBigUint64(at, process.hrtime.bigint(), true);
    return 0;
  },
  args_sizes_get(countAt, sizeAt) {
    view().setUint32(countAt, args.length, true);
    view().setUint32(sizeAt, args.reduce((n, arg) => n + arg.length, 0), true);
    return 0;
  },
  args_get(pointersAt, bufferAt) {
    let at = bufferAt;
    args.forEach((arg, i) => {
      view().setUint32(pointersAt + 4 * i, at, true);
      bytes(at, arg.length).set(arg);
      at += arg.length;
    });
    return 0;
  },
  proc_exit(status) {
    throw new Exit(status);
  },
};

const compiled = new WebAssembly.Module(fs.readFileSync(path.join(__dirname, 'matice.wasm')));
const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: host });
memory = instance.exports.memory;
try {
  instance.exports._start();
  process.exitCode = 0;
} catch (e) {
  if (!(e instanceof Exit)) throw e;
  process.exitCode = e.status;
}
