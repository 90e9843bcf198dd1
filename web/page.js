// The page's script: runs matice.wasm on the page's main thread with an xterm.js terminal as its
// console (descriptors 0 to 2, a character device), and says how each run ended.
import { Terminal } from "./xterm/xterm.js";
import { FitAddon } from "./xterm/addon-fit.js";
import WASI, { WASIProcExit } from "./wasi-shim/wasi.js";
import { Fd } from "./wasi-shim/fd.js";
import * as wasi from "./wasi-shim/wasi_defs.js";

// What asyncify_get_state answers.
const Unwinding = 1;
const Rewinding = 2;
// The module's call stack while it waits for input is saved in one page of its memory.
const PageSize = 65536;
const EndOfInput = null; // an item of the input queue: Ctrl+D at the start of a line

const term = new Terminal({
  screenReaderMode: true,
  scrollback: 5000, // a 99x99 printout is 101 lines of 297 characters, wrapped at the width
  fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace",
  fontSize: 15,
});
const fit = new FitAddon();
term.loadAddon(fit);
term.open(document.getElementById("terminal"));
fit.fit();
addEventListener("resize", () => fit.fit());

const status = document.getElementById("status");
const endInputButton = document.getElementById("end-input");
const runAgainButton = document.getElementById("run-again");

// The console of one run: the terminal's line discipline. Typing echoes, Backspace takes back
// the last character, Enter ends the line with LF; a read gets at most one line, and waits
// while no line is complete.
class TerminalConsole extends Fd {
  constructor() {
    super();
    this.line = []; // the line being typed, one string per character
    this.lines = []; // completed input: Uint8Array, or EndOfInput
    this.wake = null; // resolves the wait of a read that found no input
    this.interrupted = false;
  }

  fd_fdstat_get() {
    const stat = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
    stat.fs_rights_base = BigInt(wasi.RIGHTS_FD_READ | wasi.RIGHTS_FD_WRITE);
    return { ret: wasi.ERRNO_SUCCESS, fdstat: stat };
  }

  fd_write(data) {
    term.write(data);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }

  fd_read(size) {
    const next = this.lines[0];
    if (next === EndOfInput || next === undefined) {
      this.lines.shift();
      return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
    }
    if (next.length <= size) this.lines.shift();
    else this.lines[0] = next.subarray(size);
    return { ret: wasi.ERRNO_SUCCESS, data: next.subarray(0, size) };
  }

  hasInput() {
    return this.lines.length > 0;
  }

  // Until there is input or Ctrl+C; true for input.
  waitForInput() {
    if (this.interrupted) return Promise.resolve(false);
    if (this.hasInput()) return Promise.resolve(true);
    return new Promise((resolve) => (this.wake = resolve));
  }

  notify() {
    if (this.wake && (this.interrupted || this.hasInput())) {
      const wake = this.wake;
      this.wake = null;
      wake(!this.interrupted);
    }
  }

  sendLine(ending) {
    this.lines.push(new TextEncoder().encode(this.line.join("") + ending));
    this.line = [];
  }

  // Ctrl+D: the line typed so far goes as it is; at the start of a line, the input ends.
  endOfInput() {
    if (this.line.length > 0) this.sendLine("");
    else this.lines.push(EndOfInput);
  }

  type(data) {
    if (this.interrupted) return;
    if (data.startsWith("\x1b")) return; // an arrow or function key: not part of a line
    for (const char of data) {
      if (char === "\x03") {
        term.write("^C\r\n");
        this.interrupted = true;
        break;
      } else if (char === "\x04") {
        this.endOfInput();
      } else if (char === "\r" || char === "\n") {
        term.write("\r\n");
        this.sendLine("\n");
      } else if (char === "\x7f" || char === "\b") {
        if (this.line.length > 0) {
          this.line.pop();
          term.write("\b \b");
        }
      } else if (char >= " " || char === "\t") {
        this.line.push(char);
        term.write(char);
      }
    }
    this.notify();
  }
}

// For the page's test: the descriptor and size of each write of the current run.
const hostLog = { writes: [] };
window.maticePage = { term, hostLog };

let activeConsole = null; // the console of the run in progress
term.onData((data) => activeConsole?.type(data));

function setStatus(state, text, exitStatus) {
  status.dataset.state = state;
  if (exitStatus === undefined) delete status.dataset.exitStatus;
  else status.dataset.exitStatus = String(exitStatus);
  status.textContent = text;
}

// One run of the module on a new instance; resolves to its exit status, or null for Ctrl+C.
async function run(module, tty) {
  const host = new WASI(["matice"], [], [tty, tty, tty]);
  const imports = { ...host.wasiImport };
  let exports = null;
  let saved = 0; // where the call stack is saved

  imports.fd_write = (fd, iovs, iovsLength, written) => {
    const view = new DataView(exports.memory.buffer);
    let size = 0;
    for (let i = 0; i < iovsLength; ++i) size += view.getUint32(iovs + 8 * i + 4, true);
    hostLog.writes.push({ fd, size });
    return host.wasiImport.fd_write(fd, iovs, iovsLength, written);
  };
  // A read of the console with no line typed waits: the module unwinds its call stack and
  // returns from _start; once a line is there, it is rewound and calls fd_read again.
  imports.fd_read = (fd, iovs, iovsLength, read) => {
    if (exports.asyncify_get_state() === Rewinding) {
      exports.asyncify_stop_rewind();
    } else if (host.fds[fd] === tty && !tty.hasInput()) {
      new Int32Array(exports.memory.buffer, saved, 2).set([saved + 8, saved + PageSize]);
      exports.asyncify_start_unwind(saved);
      return wasi.ERRNO_SUCCESS;
    }
    return host.wasiImport.fd_read(fd, iovs, iovsLength, read);
  };

  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: imports });
  exports = instance.exports;
  host.inst = instance;
  saved = exports.memory.grow(1) * PageSize;
  for (;;) {
    try {
      exports._start();
    } catch (e) {
      if (e instanceof WASIProcExit) return e.code;
      throw e;
    }
    if (exports.asyncify_get_state() !== Unwinding) return 0;
    exports.asyncify_stop_unwind();
    if (!(await tty.waitForInput())) return null;
    exports.asyncify_start_rewind(saved);
  }
}

async function runAndReport(module) {
  activeConsole = new TerminalConsole();
  hostLog.writes = [];
  runAgainButton.hidden = true;
  endInputButton.disabled = false;
  setStatus("running", "matice is running.");
  term.focus();
  let exitStatus;
  try {
    exitStatus = await run(module, activeConsole);
  } catch (e) {
    setStatus("failed", `matice stopped with an error of the page: ${e}`);
    throw e;
  } finally {
    activeConsole = null;
    endInputButton.disabled = true;
    runAgainButton.hidden = false;
  }
  if (exitStatus === null) setStatus("interrupted", "matice was ended by Ctrl+C.");
  else setStatus("exited", `matice ended with exit status ${exitStatus}.`, exitStatus);
  runAgainButton.focus();
}

endInputButton.addEventListener("click", () => {
  if (!activeConsole) return;
  if (activeConsole.line.length > 0) activeConsole.endOfInput();
  activeConsole.endOfInput();
  activeConsole.notify();
  term.focus();
});

try {
  const response = await fetch("matice.wasm");
  if (!response.ok) throw new Error(`matice.wasm: ${response.status} ${response.statusText}`);
  // Compiled from the bytes, so that a host need not know the WebAssembly media type.
  const module = await WebAssembly.compile(await response.arrayBuffer());
  runAgainButton.addEventListener("click", () => {
    term.reset();
    runAndReport(module);
  });
  runAndReport(module);
} catch (e) {
  setStatus("failed", `matice could not be loaded: ${e.message}`);
  throw e;
}
