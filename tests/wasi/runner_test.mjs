// The runner (node/matice.js) as the WASI host of a module that misbehaves: a small module built
// here for each case calls one import with the arguments that the case gives and ends with what
// the import answered, so that the exit status is the WASI errno. Each case runs under every
// runtime given: pointers outside the memory, descriptors other than 0, 1 and 2, and the errors of
// the system's read and write calls as each runtime shapes them (made by strace, where installed).
// Run: node --test tests/wasi/runner_test.mjs
//   MATICE_RUNNER    the runner (default: node/matice.js of the tree)
//   MATICE_RUNTIMES  the runtimes, separated by colons: each a command that runs a script
//                    (node, /rt/bun, /rt/deno run -A); default: this Node
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  closeSync,
  copyFileSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const runnerPath =
  process.env.MATICE_RUNNER ?? fileURLToPath(new URL('../../node/matice.js', import.meta.url));
const runtimes = (process.env.MATICE_RUNTIMES ?? process.execPath)
  .split(':')
  .filter((r) => r)
  .map((r) => r.split(' '));
const strace = ['/usr/bin/strace', '/bin/strace'].find((p) => {
  try {
    return readFileSync(p).length > 0;
  } catch {
    return false;
  }
});

const ERRNO = { AGAIN: 6, BADF: 8, DQUOT: 19, FAULT: 21, FBIG: 22, IO: 29, NOSPC: 51 };
Object.assign(ERRNO, { PIPE: 64, STALE: 72, TIMEDOUT: 73, TXTBSY: 74, XDEV: 75 });
const PAGE = 65536; // the module's memory: one page

// A WebAssembly module of one function, _start, that makes the calls given in turn, each
// { name, args } (numbers for i32, bigints for i64) of an import, and keeps each answer as one
// byte from RESULTS on: what the import returned, or, with answerAt, the 16-bit number that it
// left there. Then it writes those bytes to standard output and ends with status 0; with
// { exit: true }, it ends with the first call's answer as its status instead.
// data: [address, bytes] placed in memory before the start.
const RESULTS = 4096;
function moduleCalling(calls, { data = [], exit = false } = {}) {
  const u = (n) => {
    const out = [];
    do {
      let b = n & 0x7f;
      n >>>= 7;
      if (n) b |= 0x80;
      out.push(b);
    } while (n);
    return out;
  };
  const s = (n) => {
    const out = [];
    n = BigInt(n);
    for (;;) {
      const b = Number(n & 0x7fn);
      n >>= 7n;
      if ((n === 0n && !(b & 0x40)) || (n === -1n && b & 0x40)) return [...out, b];
      out.push(b | 0x80);
    }
  };
  const text = (t) => [...u(t.length), ...Buffer.from(t)];
  const section = (id, items) => {
    const body = [...u(items.length), ...items.flat()];
    return [id, ...u(body.length), ...body];
  };
  const I32 = 0x7f;
  const I64 = 0x7e;
  const constant = (a) => (typeof a === 'bigint' ? [0x42, ...s(a)] : [0x41, ...s(a)]);
  // The imports: proc_exit and fd_write first, then each other name once, with its signature.
  const signatures = new Map([
    ['proc_exit', [[I32], []]],
    ['fd_write', [[I32, I32, I32, I32], [I32]]],
  ]);
  for (const { name, args } of calls) {
    signatures.set(name, [args.map((a) => (typeof a === 'bigint' ? I64 : I32)), [I32]]);
  }
  const names = [...signatures.keys()];
  const types = [...signatures.values()].map(([params, results]) => [
    0x60,
    ...u(params.length),
    ...params,
    ...u(results.length),
    ...results,
  ]);
  types.push([0x60, 0, 0]); // _start's
  const wasi = text('wasi_snapshot_preview1');
  const imports = names.map((name, i) => [...wasi, ...text(name), 0, i]);
  const code = [];
  calls.forEach(({ name, args, answerAt }, i) => {
    code.push(...constant(RESULTS + i), ...args.flatMap(constant), 0x10, names.indexOf(name));
    if (answerAt !== undefined) code.push(0x1a, ...constant(answerAt), 0x2f, 1, 0); // load16_u
    code.push(0x3a, 0, 0); // i32.store8
  });
  if (exit) {
    code.push(...constant(RESULTS), 0x2d, 0, 0); // i32.load8_u
  } else {
    // fd_write(1, the vector at RESULTS - 16 of the answers, 1, RESULTS - 8), then status 0
    code.push(...constant(1), ...constant(RESULTS - 16), ...constant(1));
    code.push(...constant(RESULTS - 8), 0x10, 1, 0x1a, ...constant(0));
  }
  code.push(0x10, 0, 0x0b);
  const body = [0, ...code];
  const segments = [...data, [RESULTS - 16, vector(RESULTS, calls.length)]].map(([at, bytes]) => [
    0,
    ...constant(at),
    0x0b,
    ...u(bytes.length),
    ...bytes,
  ]);
  return Buffer.from([
    ...[0, 0x61, 0x73, 0x6d, 1, 0, 0, 0],
    ...section(1, types),
    ...section(2, imports),
    ...section(3, [[names.length]]),
    ...section(5, [[0, 1]]),
    ...section(7, [
      [...text('memory'), 2, 0],
      [...text('_start'), 0, names.length],
    ]),
    ...section(10, [[...u(body.length), ...body]]),
    ...section(11, segments),
  ]);
}

// A vector of size bytes at at, as fd_read and fd_write take it.
const vector = (at, size) => [...new Uint8Array(new Uint32Array([at, size]).buffer)];
// A subscription to a descriptor's readiness: kind 1 (read) and the descriptor.
const subscription = (fd) => {
  const bytes = new Uint8Array(48);
  const v = new DataView(bytes.buffer);
  v.setUint8(8, 1);
  v.setUint32(16, fd, true);
  return [...bytes];
};

// The runner copied into a folder of its own beside the module as matice.wasm.
const folder = mkdtempSync(path.join(tmpdir(), 'matice-runner-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
copyFileSync(runnerPath, path.join(folder, 'matice.js'));
writeFileSync(path.join(folder, 'package.json'), '{"type": "commonjs"}\n');

// One run: standard input is input through a pipe, or the descriptor stdin; standard output a
// pipe, or the descriptor stdout. prefix: a command that runs the runtime (strace).
function run(runtime, wasm, { input = '', stdin = 'pipe', stdout = 'pipe', prefix = [] } = {}) {
  writeFileSync(path.join(folder, 'matice.wasm'), wasm);
  const [command, ...rest] = [...prefix, ...runtime, path.join(folder, 'matice.js')];
  const r = spawnSync(command, rest, {
    input: stdin === 'pipe' ? input : undefined,
    stdio: [stdin, stdout, 'pipe'],
    env: { PATH: process.env.PATH, HOME: process.env.HOME, DENO_NO_UPDATE_CHECK: '1' },
    timeout: 60000,
    killSignal: 'SIGKILL',
  });
  return { status: r.status, stdout: String(r.stdout ?? ''), stderr: String(r.stderr) };
}

// A runtime's name in a case's title: node26 for /rt/node26/bin/node, bun, deno.
const name = (runtime) =>
  runtime[0]
    .split('/')
    .reverse()
    .find((part) => /^(node\d+|bun|deno)$/.test(part)) ?? path.basename(runtime[0]);

test('a pointer outside the memory is EFAULT, before any I/O; other descriptors are EBADF', async (t) => {
  const END = PAGE - 2; // a place whose next four bytes leave the memory
  const { FAULT, BADF } = ERRNO;
  const cases = [
    // the import, its arguments, the answer, and where the answer is when not returned
    ['fd_write', [1, PAGE, 1, 100], FAULT], // the vectors
    ['fd_write', [1, PAGE - 4, 1, 100], FAULT], // a vector partly inside
    ['fd_write', [1, -8, 1, 100], FAULT], // above 2 GiB
    ['fd_write', [1, 0, -1, 100], FAULT], // a count that no memory holds
    ['fd_write', [1, 0, 2, 100], FAULT], // its second buffer
    ['fd_write', [1, 0, 1, END], FAULT], // the count written: no write may be made first
    ['fd_read', [0, PAGE, 1, 100], FAULT],
    ['fd_read', [0, 8, 1, 100], FAULT],
    ['fd_read', [0, 0, 1, END], FAULT],
    ['fd_fdstat_get', [1, PAGE - 23], FAULT],
    ['fd_fdstat_get', [1, -1], FAULT],
    ['poll_oneoff', [PAGE - 40, 2048, 1, 100], FAULT],
    ['poll_oneoff', [1024, PAGE - 31, 1, 100], FAULT],
    ['poll_oneoff', [1024, 2048, 1, END], FAULT],
    ['clock_time_get', [1, 1n, PAGE - 7], FAULT],
    ['args_sizes_get', [END, 200], FAULT],
    ['args_sizes_get', [200, END], FAULT],
    ['args_get', [END, 200], FAULT],
    ['args_get', [200, PAGE - 6], FAULT], // "matice" and its NUL are 7 bytes
    ['fd_write', [5, 0, 1, 100], BADF], // Node's own pipes, for one, lie there
    ['fd_write', [-1, 0, 1, 100], BADF],
    ['fd_read', [7, 0, 1, 100], BADF],
    ['fd_fdstat_get', [12, 100], BADF],
    ['poll_oneoff', [1100, 2048, 1, 100], BADF, 2048 + 8], // the event's error
  ];
  const data = [
    [0, vector(16, 3)], // "abc"
    [8, vector(PAGE - 1, 2)],
    [16, [...Buffer.from('abc')]],
    [1024, subscription(0)],
    [1100, subscription(9)],
  ];
  const wasm = moduleCalling(
    cases.map(([name, args, , answerAt]) => ({ name, args, answerAt })),
    {
      data,
    },
  );
  const table = (answers) => cases.map(([call, args], i) => `${call}(${args}): ${answers[i]}`);
  for (const runtime of runtimes) {
    await t.test(name(runtime), () => {
      const r = run(runtime, wasm, { input: 'xyz\n' });
      assert.deepEqual([r.status, r.stderr], [0, '']);
      // Each answer in turn, and nothing else written.
      const answers = [...Buffer.from(r.stdout, 'latin1')];
      assert.deepEqual(table(answers), table(cases.map(([, , answer]) => answer)));
      assert.equal(answers.length, cases.length);
    });
  }
});

test(
  'a failed read or write tells the system error as WASI numbers it',
  { skip: !strace },
  async (t) => {
    // Each runtime shapes a system error of node:fs in its own way: Node names EDQUOT and ESTALE
    // UNKNOWN, Deno names EFBIG, ETXTBSY and EDQUOT only in its message, and so on. strace makes
    // the call on one file fail, and the module ends with the errno that the runner told it.
    // Deno waits itself when a read says "again", so that one is a write's only.
    const cases = [
      ['write', 'EDQUOT', ERRNO.DQUOT],
      ['write', 'EPIPE', ERRNO.PIPE],
      ['write', 'ETIMEDOUT', ERRNO.TIMEDOUT],
      ['write', 'EAGAIN', ERRNO.AGAIN],
      ['write', 'ENOSPC', ERRNO.NOSPC],
      ['write', 'EFBIG', ERRNO.FBIG],
      ['write', 'ESTALE', ERRNO.STALE],
      ['write', 'ETXTBSY', ERRNO.TXTBSY],
      ['write', 'EXDEV', ERRNO.XDEV],
      ['write', 'EIO', ERRNO.IO],
      ['read', 'EIO', ERRNO.IO],
      ['read', 'ETIMEDOUT', ERRNO.TIMEDOUT],
      ['read', 'ESTALE', ERRNO.STALE],
    ];
    const file = path.join(folder, 'standard');
    for (const runtime of runtimes) {
      for (const [call, error, errno] of cases) {
        await t.test(`${name(runtime)}: ${call} fails with ${error}`, () => {
          const fd = call === 'write' ? 1 : 0;
          writeFileSync(file, 'xyz\n');
          const wasm = moduleCalling([{ name: `fd_${call}`, args: [fd, 0, 1, 100] }], {
            data: [
              [0, vector(16, 3)],
              [16, [...Buffer.from('abc')]],
            ],
            exit: true,
          });
          const prefix = [strace, '-f', '-qq', '-o', '/dev/null', '-P', file, '-e'];
          prefix.push(`trace=${call}`, '-e', `inject=${call}:error=${error}`);
          const descriptor = openSync(file, fd === 1 ? 'w' : 'r');
          let r;
          try {
            r = run(runtime, wasm, { prefix, [fd === 1 ? 'stdout' : 'stdin']: descriptor });
          } finally {
            closeSync(descriptor);
          }
          assert.deepEqual([r.status, r.stderr], [errno, '']);
        });
      }
    }
  },
);
