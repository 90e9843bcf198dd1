// The WebAssembly module's platform layer against a scripted WASI host: every call it imports
// answered as a test says, failures and waits included. Run: node --test tests/wasi/layer_test.mjs
// (named as a file: Node 22 and 24 take a folder for a module to load).
// MATICE_WASM names the module (default: build-wasi/matice.wasm from the top of the tree).
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const modulePath =
  process.env.MATICE_WASM ??
  fileURLToPath(new URL('../../build-wasi/matice.wasm', import.meta.url));
const compiled = new WebAssembly.Module(readFileSync(modulePath));

// The prompts and the printout as every suite expects them.
const facts = JSON.parse(readFileSync(new URL('../printout.json', import.meta.url), 'latin1'));
// The tests' table of the generator: seeds and the values they draw.
const generator = JSON.parse(readFileSync(new URL('../generator.json', import.meta.url), 'latin1'));
const ROW_PROMPT = facts.row_prompt;
const COL_PROMPT = facts.col_prompt;
const PROMPTS = ROW_PROMPT + COL_PROMPT;
const HEADING = facts.heading + facts.line_end;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const cell = (n) => String(n).padStart(facts.cell_width);
// A 3 x 4 printout: its heading, then 3 rows of 4 cells, each a number below cell_range.
const CELLS = [...Array(facts.cell_range).keys()].map((n) => escape(cell(n))).join('|');
const THREE_BY_FOUR = new RegExp(
  `^${escape(PROMPTS + HEADING)}(((${CELLS}){4})${escape(facts.line_end)}){3}$`,
);
const SIZE_3x4 =
  PROMPTS.length + HEADING.length + 3 * (4 * facts.cell_width + facts.line_end.length);

// WASI's numbers for what the host answers.
const ERRNO = { AGAIN: 6, BADF: 8, DQUOT: 19, FBIG: 22, INTR: 27, IO: 29, NOSPC: 51, PIPE: 64 };
ERRNO.TIMEDOUT = 73;
const FILETYPE = { CHARACTER_DEVICE: 2, REGULAR_FILE: 4, SOCKET_STREAM: 6 };
const EVENT = { FD_READ: 1, FD_WRITE: 2 };

class Exit {
  constructor(status) {
    this.status = status;
  }
}

// One run of the module. script: input (bytes of standard input), types (a file type for each of
// descriptors 0 to 2, or null for a descriptor that is not open), args, clock (nanoseconds, or
// null for a clock that fails), and hooks that may answer a call in place of the host: read(n),
// write(fd, n), poll(n, subscription), each called with the number of that call, from 0.
function runModule(script = {}) {
  const input = Buffer.from(script.input ?? '');
  const types = script.types ?? [
    FILETYPE.CHARACTER_DEVICE,
    FILETYPE.CHARACTER_DEVICE,
    FILETYPE.CHARACTER_DEVICE,
  ];
  const args = script.args ?? ['matice'];
  const record = { out: [], err: [], writes: [], reads: [], polls: [], status: null };
  let inputAt = 0;
  let memory;
  const view = () => new DataView(memory.buffer);
  const bytes = (at, length) => new Uint8Array(memory.buffer, at, length);
  const counts = { read: 0, write: 0, poll: 0 };

  const host = {
    fd_fdstat_get(fd, at) {
      if (types[fd] == null) return ERRNO.BADF;
      bytes(at, 24).fill(0);
      view().setUint8(at, types[fd]);
      return 0;
    },
    fd_read(fd, vectors, count, doneAt) {
      const answer = script.read?.(counts.read++);
      if (answer !== undefined) return answer;
      assert.equal(fd, 0);
      let done = 0;
      for (let i = 0; i < count; ++i) {
        const at = view().getUint32(vectors + 8 * i, true);
        const size = view().getUint32(vectors + 8 * i + 4, true);
        const part = input.subarray(inputAt, inputAt + size);
        bytes(at, part.length).set(part);
        inputAt += part.length;
        done += part.length;
      }
      record.reads.push(done);
      view().setUint32(doneAt, done, true);
      return 0;
    },
    fd_write(fd, vectors, count, doneAt) {
      const answer = script.write?.(fd, counts.write++);
      let done = 0;
      let limit = answer?.take ?? Infinity;
      if (typeof answer === 'number') return answer;
      for (let i = 0; i < count; ++i) {
        const at = view().getUint32(vectors + 8 * i, true);
        const size = Math.min(view().getUint32(vectors + 8 * i + 4, true), limit - done);
        const part = Buffer.from(bytes(at, size));
        (fd === 2 ? record.err : record.out).push(part);
        done += size;
      }
      if (fd === 1) record.writes.push(done);
      view().setUint32(doneAt, done, true);
      return 0;
    },
    poll_oneoff(subscriptions, events, count, happenedAt) {
      const v = view();
      const subscription = {
        kind: v.getUint8(subscriptions + 8),
        fd: v.getUint32(subscriptions + 16, true),
      };
      record.polls.push(subscription);
      assert.equal(count, 1);
      const answer = script.poll?.(counts.poll++, subscription);
      if (answer?.errno !== undefined) return answer.errno;
      const happened = answer?.happened ?? 1;
      bytes(events, 32).fill(0);
      v.setBigUint64(events, v.getBigUint64(subscriptions, true), true);
      v.setUint16(events + 8, answer?.error ?? 0, true);
      v.setUint8(events + 10, subscription.kind);
      v.setUint32(happenedAt, happened, true);
      return 0;
    },
    clock_time_get(clock, precision, at) {
      if (script.clock === null) return ERRNO.IO;
      view().setBigUint64(at, BigInt(script.clock ?? 123456789), true);
      return 0;
    },
    args_sizes_get(countAt, sizeAt) {
      view().setUint32(countAt, args.length, true);
      view().setUint32(
        sizeAt,
        args.reduce((n, a) => n + Buffer.byteLength(a) + 1, 0),
        true,
      );
      return 0;
    },
    args_get(pointersAt, bufferAt) {
      let at = bufferAt;
      args.forEach((arg, i) => {
        view().setUint32(pointersAt + 4 * i, at, true);
        const encoded = Buffer.from(arg + '\0');
        bytes(at, encoded.length).set(encoded);
        at += encoded.length;
      });
      return 0;
    },
    proc_exit(status) {
      throw new Exit(status);
    },
  };
  const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: host });
  memory = instance.exports.memory;
  try {
    instance.exports._start();
    assert.fail('the module returned without proc_exit');
  } catch (e) {
    if (!(e instanceof Exit)) throw e;
    record.status = e.status;
  }
  record.stdout = Buffer.concat(record.out).toString('latin1');
  record.stderr = Buffer.concat(record.err).toString('latin1');
  return record;
}

const report = (message, module = 'matice') =>
  new RegExp(
    `^Exception EInOutError in module ${module} at [0-9A-F]{8}\\.\\r\\n${message}\\r\\n\\r\\n$`,
  );
const FILE = [FILETYPE.SOCKET_STREAM, FILETYPE.REGULAR_FILE, FILETYPE.CHARACTER_DEVICE];

test('a terminal gets every statement at once; a file or pipe gets full buffers', () => {
  const cases = [
    // the types of descriptors 0 to 2, and the writes of a 3 x 4 run
    {
      types: undefined,
      writes: [
        ROW_PROMPT.length,
        COL_PROMPT.length,
        HEADING.length,
        ...Array(3).fill([...Array(4).fill(facts.cell_width), facts.line_end.length]).flat(),
      ],
    },
    { types: FILE, writes: [SIZE_3x4] },
    { types: [2, 6, 2], writes: [SIZE_3x4] },
  ];
  for (const { types, writes } of cases) {
    const r = runModule({ input: '3\n4\n\n', types });
    assert.equal(r.status, 0);
    assert.deepEqual(r.writes, writes);
    assert.match(r.stdout, THREE_BY_FOUR);
    assert.equal(r.stderr, '');
  }
});

test('a descriptor that is not open is reported as the other builds report it', () => {
  const noOutput = runModule({ input: '3\n4\n\n', types: [2, null, 2] });
  assert.equal(noOutput.status, 1);
  assert.deepEqual(noOutput.writes, []);
  assert.match(noOutput.stderr, report('I/O error 105\\.'));
  assert.deepEqual(noOutput.reads, []);

  const noInput = runModule({ types: [null, 2, 2] });
  assert.equal(noInput.status, 1);
  assert.equal(noInput.stdout, ROW_PROMPT.repeat(2));
  assert.match(noInput.stderr, report('I/O error 104\\.'));
});

test('a failed write ends the run with its code; the report follows what was written', () => {
  const cases = [
    [ERRNO.NOSPC, 'I/O error 112\\.'],
    [ERRNO.PIPE, 'I/O error 232\\.'],
    [ERRNO.IO, 'I/O error 1117\\.'],
    [ERRNO.BADF, 'I/O error 6\\.'],
    [ERRNO.DQUOT, 'I/O error 1295\\.'],
    [ERRNO.FBIG, 'I/O error 223\\.'],
    [ERRNO.TIMEDOUT, 'I/O error 31\\.'],
  ];
  for (const [errno, message] of cases) {
    // The third statement, the heading, fails.
    const r = runModule({
      input: '3\n4\n\n',
      write: (fd, n) => (fd === 1 && n === 2 ? errno : undefined),
    });
    assert.equal(r.status, 1, message);
    assert.equal(r.stdout, PROMPTS);
    assert.match(r.stderr, report(message));
  }
});

test('a host that takes part of a write is given the rest; one that takes nothing fails', () => {
  const part = runModule({
    input: '3\n4\n\n',
    types: FILE,
    write: (fd) => (fd === 1 ? { take: 7 } : undefined),
  });
  assert.equal(part.status, 0);
  assert.equal(part.writes.length, Math.ceil(SIZE_3x4 / 7));
  assert.match(part.stdout, THREE_BY_FOUR);

  const nothing = runModule({
    input: '3\n4\n\n',
    write: (fd) => (fd === 1 ? { take: 0 } : undefined),
  });
  assert.equal(nothing.status, 1);
  assert.match(nothing.stderr, report('I/O error 29\\.'));
});

test('"again" waits for the descriptor in one poll, never spins; an interrupted call is made again', () => {
  const cases = [
    // what the host answers first, the wait it must see, and the writes of the whole run
    {
      write: (fd, n) => (fd === 1 && n === 0 ? ERRNO.AGAIN : undefined),
      polls: [{ kind: EVENT.FD_WRITE, fd: 1 }],
    },
    { read: (n) => (n === 0 ? ERRNO.AGAIN : undefined), polls: [{ kind: EVENT.FD_READ, fd: 0 }] },
    { write: (fd, n) => (fd === 1 && n === 0 ? ERRNO.INTR : undefined), polls: [] },
    { read: (n) => (n === 0 ? ERRNO.INTR : undefined), polls: [] },
  ];
  for (const { polls, ...hooks } of cases) {
    const r = runModule({ input: '3\n4\n\n', ...hooks });
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(r.polls, polls);
    assert.equal(r.writes.length, 18);
    assert.ok(r.stdout.startsWith(PROMPTS));
  }
});

test('a wait that fails, or ends with nothing ready, fails the call with its code', () => {
  const again = (fd, n) => (fd === 1 && n === 0 ? ERRNO.AGAIN : undefined);
  const cases = [
    [{ errno: ERRNO.IO }, 'I/O error 1117\\.'],
    [{ error: ERRNO.PIPE }, 'I/O error 232\\.'],
    [{ happened: 0 }, 'I/O error 29\\.'],
  ];
  for (const [answer, message] of cases) {
    const r = runModule({ input: '3\n4\n\n', write: again, poll: () => answer });
    assert.equal(r.status, 1);
    assert.equal(r.polls.length, 1);
    assert.match(r.stderr, report(message));
  }
  // A read whose wait fails once is a rejected answer, whose line is then discarded: the prompt
  // comes again.
  const read = runModule({
    input: '\n3\n4\n\n',
    read: (n) => (n === 0 ? ERRNO.AGAIN : undefined),
    poll: () => ({ happened: 0 }),
  });
  assert.equal(read.status, 0, read.stderr + read.stdout);
  assert.ok(read.stdout.startsWith(ROW_PROMPT + PROMPTS));
});

test('the seed is the low 32 bits of the monotonic clock, or its milliseconds', () => {
  const cells = (r) => r.stdout.slice(PROMPTS.length + HEADING.length);
  const rows = (values) =>
    [values.slice(0, 3), values.slice(3, 6)]
      .map((row) => row.map(cell).join('') + facts.line_end)
      .join('');
  const drawn = (seed) => generator.runs.find((run) => run.seed === seed).values;
  // The clock's low 32 bits are the seed: 2^32 gives 0, and 2^32 + 1 gives 1.
  assert.equal(cells(runModule({ input: '2\n3\n\n', clock: 2 ** 32 })), rows(drawn(0)));
  assert.equal(cells(runModule({ input: '2\n3\n\n', clock: 2 ** 32 + 1 })), rows(drawn(1)));
  // No clock at all: the tick count, which is then 0 too.
  assert.equal(cells(runModule({ input: '2\n3\n\n', clock: null })), rows(drawn(0)));
});

test("the report names the module by its first argument's last part", () => {
  const cases = [
    [['matice'], 'matice'],
    [['/usr/lib/node_modules/matice/matice.wasm'], 'matice\\.wasm'],
    [['C:\\matice\\matice.wasm', 'x'], 'matice\\.wasm'],
    [['m\u010d'], 'm\u00c4\u008d'], // UTF-8 bytes, shown here one by one
    [[], ''],
    [Array(65).fill('matice'), ''], // more than the layer keeps room for
  ];
  for (const [args, shown] of cases) {
    const r = runModule({ args });
    assert.equal(r.status, 1);
    assert.match(r.stderr, report('Read beyond end of file\\.', shown));
  }
});
