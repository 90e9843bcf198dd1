#!/usr/bin/env node
// matice for Node, Bun and Deno: runs matice.wasm, which lies beside this file, with the standard
// descriptors as they are, and ends with the module's exit status. The runner is the module's WASI
// host itself: the eight calls that the module imports, each made here over the runtime's
// synchronous file calls (node:fs) and a clock since boot. The runtimes' own WASI hosts each tell
// the module something of their own (a file or a pipe taken for a terminal, a write that failed
// taken for done, a failed read taken for the end of input, input read ahead of the module); this
// one makes each read and write that the module asks for, as it asks for it, and tells it what
// the system told. It trusts nothing that the module passes: every pointer is checked against
// the memory before anything is read or written (EFAULT), and descriptors other than 0, 1 and 2
// are not open (EBADF).
'use strict';

const fs = require('node:fs');
const os = require('node:os');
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
  'OVERFLOW OWNERDEAD PERM PIPE PROTO PROTONOSUPPORT PROTOTYPE RANGE ROFS SPIPE SRCH STALE ' +
  'TIMEDOUT TXTBSY XDEV'
).split(' ');
const ERRNO = { AGAIN: 6, BADF: 8, FAULT: 21, INVAL: 28, IO: 29, NOSYS: 52 };
const FILETYPE = { UNKNOWN: 0, BLOCK_DEVICE: 1, CHARACTER_DEVICE: 2, DIRECTORY: 3 };
Object.assign(FILETYPE, { REGULAR_FILE: 4, SOCKET_STREAM: 6, SYMBOLIC_LINK: 7 });
const EVENT = { FD_READ: 1, FD_WRITE: 2 };

// The WASI errno of a system error's name (EPIPE), or 0 for a name that WASI does not have.
const errnoNamed = (name) =>
  /^E[0-9A-Z]+$/.test(name) ? ERRNO_NAMES.indexOf(name.slice(1)) + 1 : 0;

// The WASI errno of a failed call of node:fs; EIO for a failure that names no errno. A runtime
// names some errors by a name of its own or by none (Node: EDQUOT as UNKNOWN, Deno: EFBIG by its
// message alone): then the system's number tells, which Node and Bun give negated as errno and
// Deno at the end of the message, "(os error 122)". The numbers are the system's own only off
// Windows, where Node gives its own and Deno the Windows error.
function errnoOf(error) {
  const named = errnoNamed(typeof error?.code === 'string' ? error.code : '');
  if (named > 0) return named;
  const message = String(error?.message);
  const system =
    typeof error?.errno === 'number' && error.errno < 0
      ? -error.errno
      : Number(/\(os error (\d+)\)$/.exec(message)?.[1] ?? 0);
  if (system > 0 && process.platform !== 'win32') {
    for (const [name, number] of Object.entries(os.constants?.errno ?? {})) {
      if (number === system && errnoNamed(name) > 0) return errnoNamed(name);
    }
  }
  // Deno and Bun name a closed or a wrong descriptor so where Node says EBADF.
  if (/bad (file )?(descriptor|resource)/i.test(message)) return ERRNO.BADF;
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

// Deno takes a write to a standard descriptor that the system refuses as not open for writing
// (EBADF) for done, and tells the full count. So under Deno the access mode of 0, 1 and 2 is read
// first, from /proc/self/fdinfo (Linux), and a write to one open only for reading is refused here
// as the system would refuse it. Where that cannot be read, Deno is refused before anything is
// read or written, rather than run in a way that may lose the output unseen. (Deno lets a
// script read /proc/self only with all permissions, -A.)
const writable = [true, true, true];
let inputNonBlocking = false;
if (typeof Deno === 'object') {
  try {
    for (const fd of [0, 1, 2]) {
      const flags = /^flags:\s*([0-7]+)$/m.exec(
        fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1'),
      );
      if (!flags) throw new Error(`no flags in /proc/self/fdinfo/${fd}`);
      writable[fd] = (parseInt(flags[1], 8) & 3) !== 0; // O_ACCMODE: O_RDONLY is 0
      if (fd === 0) inputNonBlocking = (parseInt(flags[1], 8) & 0o4000) !== 0; // O_NONBLOCK
    }
  } catch (error) {
    fs.writeSync(
      2,
      `matice: ${runtime} takes a write that the system refuses for done, so matice reads first ` +
        'which descriptors are open for writing, from /proc/self/fdinfo, which Deno lets it ' +
        `read only on Linux and with all permissions (${error.message}); run it with ` +
        '"deno run -A", or with Node 20 or later or Bun.\n',
    );
    process.exit(1);
  }
}

// Deno reads a descriptor that says "again" (a non-blocking standard input with nothing to
// read) again at once itself, over and over, and so turns a core while matice waits for a line;
// the runner's pause between tries never comes. So under Deno a standard input that is a
// non-blocking pipe or terminal is read through a descriptor of its own, opened anew on the same
// pipe or terminal (/proc/self/fd/0) and so blocking: a read waits in the system, as it waits
// for a blocking input. A file is read as it is, whose position the descriptor shares.
let inputFd = 0;
if (inputNonBlocking) {
  const stat = fs.fstatSync(0);
  if (stat.isFIFO() || stat.isCharacterDevice()) {
    try {
      const flags = fs.constants.O_RDONLY | (fs.constants.O_NOCTTY ?? 0);
      inputFd = fs.openSync('/proc/self/fd/0', flags);
    } catch {
      inputFd = 0; // read as it is
    }
  }
}

// The clock that the module's seed comes from: the monotonic one, in nanoseconds since boot.
// Node's process.hrtime counts from boot (CLOCK_MONOTONIC on Linux). Bun's and Deno's count from
// the runtime's own start, so there the time since boot at that start is added: from
// /proc/uptime (Linux, to a hundredth of a second; it counts a suspended machine's time too), or
// else os.uptime() (whole seconds under Deno). Where neither can be read (Deno without the
// permission), the clock counts from the runtime's start. That start is found at the first
// reading, as a run that ends before it draws any number reads no clock.
let clockStart = null;
function clockSinceBoot() {
  const now = process.hrtime.bigint();
  if (clockStart === null) {
    clockStart = 0n;
    if (typeof Deno === 'object' || process.versions.bun) {
      try {
        const uptime = /^(\d+)\.(\d\d)/.exec(fs.readFileSync('/proc/uptime', 'latin1'));
        clockStart = BigInt(uptime[1]) * 1000000000n + BigInt(uptime[2]) * 10000000n - now;
      } catch {
        try {
          clockStart = BigInt(Math.round(os.uptime() * 1000)) * 1000000n - now;
        } catch {
          clockStart = 0n;
        }
      }
      if (clockStart < 0n) clockStart = 0n;
    }
  }
  return clockStart + now;
}

// A file larger than the limit that the shell sets (ulimit -f) is a failed write, EFBIG, as in the
// other builds, not the end of the process: the signal that the system sends first (SIGXFSZ) is
// ignored. Node and Bun ignore it themselves; Deno lets a listener take it.
const ignored = () => {};
if (typeof Deno === 'object') {
  try {
    Deno.addSignalListener('SIGXFSZ', ignored);
  } catch {
    // a system without that signal
  }
}

class Exit {
  constructor(status) {
    this.status = status;
  }
}

const args = [new TextEncoder().encode('matice\0')];
const argsSize = args.reduce((n, arg) => n + arg.length, 0);
let memory;
const view = () => new DataView(memory.buffer);
const bytes = (at, length) => new Uint8Array(memory.buffer, at, length);

// Whether the module's memory holds count items of size bytes each from at (an unsigned
// address: the module passes its pointers as i32, which JavaScript sees signed).
const inside = (at, count, size) =>
  Number.isInteger(at) &&
  Number.isInteger(count) &&
  at >>> 0 <= memory.buffer.byteLength &&
  (count >>> 0) * size <= memory.buffer.byteLength - (at >>> 0);
const isStandard = (fd) => fd === 0 || fd === 1 || fd === 2;

// The module's vectors, checked whole before anything is read or written: EFAULT when the array,
// a buffer that it names or the count's place lies outside the memory; null when all lie inside.
function vectorFault(vectors, count, doneAt) {
  if (!inside(vectors, count, 8) || !inside(doneAt, 1, 4)) return ERRNO.FAULT;
  for (let i = 0; i < count >>> 0; ++i) {
    const at = view().getUint32((vectors >>> 0) + 8 * i, true);
    const size = view().getUint32((vectors >>> 0) + 8 * i + 4, true);
    if (!inside(at, size, 1)) return ERRNO.FAULT;
  }
  return null;
}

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
    if (!inside(at, 1, 24)) return ERRNO.FAULT;
    if (!isStandard(fd)) return ERRNO.BADF;
    let stat;
    try {
      stat = fs.fstatSync(fd);
    } catch (error) {
      // Under Wine, Node for Windows cannot stat a standard descriptor that is a file. Node for
      // Windows puts NUL in place of a standard handle that is missing before any script runs,
      // so there each of 0, 1 and 2 is open: a console, or else a file or a pipe.
      if (process.platform !== 'win32') return errnoOf(error);
      stat = null;
    }
    bytes(at >>> 0, 24).fill(0);
    const type = stat
      ? fileTypeOf(stat)
      : tty.isatty(fd)
        ? FILETYPE.CHARACTER_DEVICE
        : FILETYPE.REGULAR_FILE;
    view().setUint8(at >>> 0, type);
    return 0;
  },
  fd_read(fd, vectors, count, doneAt) {
    const fault = vectorFault(vectors, count, doneAt);
    if (fault) return fault;
    if (!isStandard(fd)) return ERRNO.BADF;
    return transfer(vectors >>> 0, count >>> 0, doneAt >>> 0, (buffer) =>
      fs.readSync(fd === 0 ? inputFd : fd, buffer, 0, buffer.length, null),
    );
  },
  fd_write(fd, vectors, count, doneAt) {
    const fault = vectorFault(vectors, count, doneAt);
    if (fault) return fault;
    if (!isStandard(fd) || !writable[fd]) return ERRNO.BADF;
    return transfer(vectors >>> 0, count >>> 0, doneAt >>> 0, (buffer) =>
      fs.writeSync(fd, buffer, 0, buffer.length),
    );
  },
  // A wait for descriptors to become readable or writable: after a pause, each is said to be
  // ready, and the call that answered "again" is made again.
  poll_oneoff(subscriptions, events, count, happenedAt) {
    if (!inside(subscriptions, count, 48) || !inside(events, count, 32)) return ERRNO.FAULT;
    if (!inside(happenedAt, 1, 4)) return ERRNO.FAULT;
    if (count === 0) return ERRNO.INVAL;
    pause();
    const v = view();
    for (let i = 0; i < count >>> 0; ++i) {
      const subscription = (subscriptions >>> 0) + 48 * i;
      const event = (events >>> 0) + 32 * i;
      const kind = v.getUint8(subscription + 8);
      const forFd = kind === EVENT.FD_READ || kind === EVENT.FD_WRITE;
      const error = !forFd
        ? ERRNO.NOSYS
        : isStandard(v.getInt32(subscription + 16, true))
          ? 0
          : ERRNO.BADF;
      bytes(event, 32).fill(0);
      v.setBigUint64(event, v.getBigUint64(subscription, true), true);
      v.setUint16(event + 8, error, true);
      v.setUint8(event + 10, kind);
    }
    v.setUint32(happenedAt >>> 0, count, true);
    return 0;
  },
  // Every clock is the monotonic one since boot, in nanoseconds.
  clock_time_get(clock, precision, at) {
    if (!inside(at, 1, 8)) return ERRNO.FAULT;
    view().setBigUint64(at >>> 0, clockSinceBoot(), true);
    return 0;
  },
  args_sizes_get(countAt, sizeAt) {
    if (!inside(countAt, 1, 4) || !inside(sizeAt, 1, 4)) return ERRNO.FAULT;
    view().setUint32(countAt >>> 0, args.length, true);
    view().setUint32(sizeAt >>> 0, argsSize, true);
    return 0;
  },
  args_get(pointersAt, bufferAt) {
    if (!inside(pointersAt, args.length, 4) || !inside(bufferAt, argsSize, 1)) return ERRNO.FAULT;
    let at = bufferAt >>> 0;
    args.forEach((arg, i) => {
      view().setUint32((pointersAt >>> 0) + 4 * i, at, true);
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
let status = 0;
try {
  instance.exports._start();
} catch (e) {
  if (!(e instanceof Exit)) throw e;
  status = e.status;
}
process.exitCode = status;
// Deno's listener above would keep it running. The signal stays ignored to the end: as Deno
// ends, it writes once more what it holds of a failed write to standard output.
if (typeof Deno === 'object') process.exit(status);
