// The page's script: runs matice.wasm on the page's main thread with an xterm.js terminal as its
// console (descriptors 0 to 2, a character device), and says how each run ended. The console's
// line editing is line_discipline.js; this file wires the terminal's events to it.
import { Terminal } from "./xterm/xterm.js";
import { FitAddon } from "./xterm/addon-fit.js";
import WASI, { WASIProcExit } from "./wasi-shim/wasi.js";
import { Fd } from "./wasi-shim/fd.js";
import * as wasi from "./wasi-shim/wasi_defs.js";
import { LineDiscipline, widthOf } from "./line_discipline.js";
import { WidestRow } from "./widest_row.js";

// What asyncify_get_state answers.
const Unwinding = 1;
const Rewinding = 2;
// The module's call stack while it waits for input is saved in one page of its memory.
const PageSize = 65536;
// The terminal is never narrower than the screen; a wider line makes it grow by whole steps of
// this many columns, and the box around it scrolls, up to the width of the widest printout (its
// row of the largest count, written by the build). A longer line, which only typing gives, wraps.
const WidthStep = 100;
const WidestColumns = Math.ceil(WidestRow / WidthStep) * WidthStep;
// A visible area lower than this while an on-screen keyboard is up shows the terminal without
// the instructions above it.
const CompactHeight = 480;
// A visible area lower than this otherwise (a zoom of 400%) leaves the page its natural height,
// and the page scrolls: each control can then be reached by the wheel, a finger or the keys.
const LowHeight = 300;

// The page's start is cut into several tasks, so that it never holds up the browser for long.
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
// The module: index.html has asked for it already (a preload), beside the scripts.
const moduleResponse = fetch("matice.wasm").catch((e) => e);

const term = new Terminal({
  screenReaderMode: false, // turned on below, in a task of its own
  scrollback: 5000, // a 99x99 printout is 101 lines
  fontFamily: "ui-monospace, 'DejaVu Sans Mono', monospace",
  fontSize: 15,
});
const fit = new FitAddon();
term.loadAddon(fit);
const terminalElement = document.getElementById("terminal");
const screenBox = document.getElementById("screen");
await nextTask();
term.open(terminalElement);
// Backspace at the start of a row that a long line has wrapped goes back to the row above.
const reverseWraparound = "\x1b[?45h";
term.write(reverseWraparound);
await nextTask();

const status = document.getElementById("status");
const endInputButton = document.getElementById("end-input");
const stopButton = document.getElementById("stop");
const runAgainButton = document.getElementById("run-again");
const copyButton = document.getElementById("copy");
const clearButton = document.getElementById("clear");

// In a contrast theme (forced colours) the terminal takes the system's colours, which the page
// reads from a probe: the browser cannot force the colours of the terminal's own drawing.
const forcedColours = matchMedia("(forced-colors: active)");
function applyColours() {
  if (!forcedColours.matches) {
    term.options.theme = {};
    return;
  }
  const probe = document.createElement("span");
  probe.style.forcedColorAdjust = "none";
  document.body.append(probe);
  const colour = (name) => {
    probe.style.color = name;
    return getComputedStyle(probe).color;
  };
  term.options.theme = { background: colour("Canvas"), foreground: colour("CanvasText"),
    cursor: colour("CanvasText"), cursorAccent: colour("Canvas"),
    selectionBackground: colour("Highlight"), selectionForeground: colour("HighlightText"),
    selectionInactiveBackground: colour("Highlight") };
  probe.remove();
}
forcedColours.addEventListener("change", applyColours);
matchMedia("(prefers-color-scheme: dark)").addEventListener("change", applyColours);
applyColours();

// The terminal's size: as many rows as fit the box, and as many columns as fit it or as the
// widest line written needs, whichever is more.
let neededColumns = 0;
let column = 0; // where the next character written to the terminal goes
let shownAnything = false;
let activeConsole = null; // the console of the run in progress

function layout() {
  const fitting = fit.proposeDimensions();
  if (!fitting || !(fitting.cols > 0) || !(fitting.rows > 0)) return;
  const cols = Math.max(fitting.cols, neededColumns);
  if (cols !== term.cols || fitting.rows !== term.rows) term.resize(cols, fitting.rows);
}

// The program's output since its last line end (the prompt), as the screen shows it.
let outputTail = "";
const outputText = new TextDecoder();

// The window's size changed: while the program waits for a line, the terminal's own reflow may
// have cut the prompt or the line being typed, so both are drawn again, the line from the line
// discipline, from the row where the prompt begins.
function relayout() {
  const cols = term.cols;
  layout();
  const discipline = activeConsole?.discipline;
  if (term.cols === cols || !discipline?.wake) return;
  const buffer = term.buffer.active;
  const row = buffer.baseY + buffer.cursorY;
  let up = 0;
  while (row - up > 0 && buffer.getLine(row - up)?.isWrapped) ++up;
  term.write(`${up > 0 ? `\x1b[${up}A` : ""}\r\x1b[J`);
  column = 0;
  show(outputTail + discipline.shownLine());
}

// Writes to the terminal, first making it wide enough for the line, up to WidestColumns, so
// that it wraps no line of a printout.
function show(data) {
  let widest = column;
  const step = (code) => {
    if (code === 13) column = 0;
    else if (code === 8) column = Math.max(0, column - 1);
    else if (code >= 32 && code !== 127) {
      column += code >= 0x300 ? widthOf(String.fromCodePoint(code)) : 1;
      widest = Math.max(widest, column);
    }
  };
  if (typeof data === "string") for (const char of data) step(char.codePointAt(0));
  else for (const byte of data) if ((byte & 0xc0) !== 0x80) step(byte); // UTF-8 lead bytes
  if (data.length > 0) shownAnything = true;
  if (widest > term.cols && term.cols < WidestColumns) {
    neededColumns = Math.min(Math.ceil(widest / WidthStep) * WidthStep, WidestColumns);
    layout();
  }
  term.write(data);
}

// The box scrolls sideways to the cursor after each write, as a terminal follows its cursor.
term.onWriteParsed(() => {
  const cellWidth = term.element.querySelector(".xterm-screen").offsetWidth / term.cols;
  const x = term.buffer.active.cursorX * cellWidth;
  if (x < screenBox.scrollLeft || x + 2 * cellWidth > screenBox.scrollLeft + screenBox.clientWidth) {
    screenBox.scrollLeft = Math.max(0, x - screenBox.clientWidth / 2);
  }
});

// A finger scrolls the box sideways as the browser scrolls any box, and the terminal up and down
// here: the terminal's own handling of touches would take both directions and leave the box
// unable to scroll.
let touchY = null;
screenBox.addEventListener("touchstart", (event) => {
  event.stopPropagation();
  touchY = event.touches.length === 1 ? event.touches[0].clientY : null;
}, { passive: true });
screenBox.addEventListener("touchmove", (event) => {
  event.stopPropagation();
  if (touchY === null || event.touches.length !== 1) return;
  const rowHeight = term.element.querySelector(".xterm-screen").offsetHeight / term.rows;
  const rows = Math.trunc((touchY - event.touches[0].clientY) / rowHeight);
  if (rows !== 0) {
    term.scrollLines(rows);
    touchY -= rows * rowHeight;
  }
}, { passive: true });
screenBox.addEventListener("touchend", (event) => event.stopPropagation(), { passive: true });

// The page is as high as what is visible of it: an on-screen keyboard makes the visible area
// lower (visualViewport says how much), and the terminal gives up rows so that the line being
// typed, the status and the buttons stay in view. Zoomed in, the page keeps its height. The
// instructions give way only to an on-screen keyboard: one can be up only on a device that a
// finger works (a coarse pointer) while the terminal has the focus. A low area for any other
// reason (a zoom of 200%, a short window) keeps them, scrolled in their box.
let visibleHeight = 0;
const touchFirst = matchMedia("(pointer: coarse)");
// A tap on a button takes the focus from the terminal only until the button gives it back: the
// page keeps its layout meanwhile, so that the button stays under the finger.
const keyboardMayBeUp = () => touchFirst.matches && (document.activeElement === term.textarea ||
  (document.body.classList.contains("compact") && document.activeElement?.closest("#controls") !== null));

function fitToVisibleArea() {
  const view = window.visualViewport;
  const following = view && view.scale < 1.01;
  const height = following ? view.height : window.innerHeight;
  const style = document.documentElement.style;
  style.setProperty("--visible-height", `${height}px`);
  style.setProperty("--visible-top", `${following ? view.offsetTop : 0}px`);
  const compact = height < CompactHeight && keyboardMayBeUp();
  document.body.classList.toggle("compact", compact);
  document.body.classList.toggle("low", height < LowHeight && !compact);
  relayout();
  // Lower, the terminal shows its last lines, where the line being typed is.
  if (height !== visibleHeight) term.scrollToBottom();
  visibleHeight = height;
}
window.visualViewport?.addEventListener("resize", fitToVisibleArea);
window.visualViewport?.addEventListener("scroll", fitToVisibleArea);
addEventListener("resize", fitToVisibleArea);
terminalElement.addEventListener("focusin", fitToVisibleArea);
terminalElement.addEventListener("focusout", (event) => {
  if (!event.relatedTarget?.closest?.("#controls")) fitToVisibleArea();
});
fitToVisibleArea();
new ResizeObserver(relayout).observe(terminalElement);
await nextTask();
// The terminal's rows for screen readers, and its field that they read.
term.options.screenReaderMode = true;
// The terminal's own live region would read out every character written, a printout's numbers
// too, at once: the page's own (announce) says what a person needs, when the program waits.
term.element.querySelector(".live-region")?.setAttribute("aria-live", "off");
const announcer = document.getElementById("announce");

// The program's output since the last announcement.
let unannounced = "";

// What a screen reader hears when the program waits for a line: a printout's heading and size
// (never its numbers), then the prompt.
function announce() {
  const lines = unannounced.split(/\r?\n/);
  unannounced = "";
  const parts = [];
  const rows = lines.filter((line) => /^\s*\d+(\s+\d+)*\s*$/.test(line));
  if (rows.length > 0) {
    const heading = lines[lines.indexOf(rows[0]) - 1]?.trim() ?? "";
    parts.push(`${heading}${heading ? ": " : ""}${rows.length} × ${rows[0].trim().split(/\s+/).length}`);
  }
  const prompt = lines[lines.length - 1].trim();
  if (prompt && !rows.includes(lines[lines.length - 1])) parts.push(prompt);
  if (parts.length > 0) announcer.textContent = parts.join(". ");
}

// The console of one run: descriptors 0 to 2 over the terminal, with its line discipline
// (line_discipline.js), which echoes through show(). A read gets at most one line, and waits
// while no line is complete; Ctrl+C acts at once.
class TerminalConsole extends Fd {
  constructor() {
    super();
    this.discipline = new LineDiscipline(show);
  }

  fd_fdstat_get() {
    const stat = new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0);
    stat.fs_rights_base = BigInt(wasi.RIGHTS_FD_READ | wasi.RIGHTS_FD_WRITE);
    return { ret: wasi.ERRNO_SUCCESS, fdstat: stat };
  }

  fd_write(data) {
    const text = outputText.decode(data, { stream: true });
    outputTail = (outputTail + text).replace(/^[^]*\n/, "");
    unannounced += text;
    show(data);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.byteLength };
  }

  // Called only once a line is complete (the end of input is an empty one).
  fd_read(size) {
    outputTail = ""; // the line's echo ended it with its line end
    const data = this.discipline.read(size) ?? new Uint8Array(0);
    hostLog.reads.push(data.slice());
    return { ret: wasi.ERRNO_SUCCESS, data };
  }

  hasInput() {
    return this.discipline.hasInput();
  }

  waitForInput() {
    return this.discipline.waitForInput();
  }

  // The status says from the first key on that the run is under way (start.js takes a new
  // build only before then).
  type(data, pasted = false) {
    delete status.dataset.untouched;
    this.discipline.type(data, pasted);
  }

  preview(text) {
    this.discipline.preview(text);
  }

  interrupt() {
    this.discipline.interrupt();
  }
}

// For the page's test: the descriptor and size of each write of the current run, and the bytes
// that each read of the console gave it.
const hostLog = { writes: [], reads: [] };
// start.js keeps the terminal's text across a reload that takes a new build, once the terminal
// has drawn all that was written.
window.maticePage = { term, hostLog, keepScreen: () => new Promise((resolve) => term.write("", () => {
  try {
    sessionStorage.setItem("matice-screen", textOfRun(true));
  } catch {}
  resolve();
})) };


// Typed text reaches the page three ways. The terminal takes key presses and a paste, and gives
// them as data. The text of a composition (an input method, or a phone keyboard that composes
// each word) the page takes itself, from compositionend, and shows it meanwhile: the
// terminal's own handling reads it on timers, and a key that comes before they have run (the
// Enter of a phone keyboard comes at once) loses it. Text that an input method or an assistive
// tool inserts as it is (dictation, a keyboard's suggestion, an on-screen keyboard that sends a
// key-down 229 and then the text) the terminal leaves to its screen reader's field; the page
// takes that from the field's beforeinput, unless the key being pressed has given it already,
// and keeps it out of the field.
let dataCount = 0; // how many times the terminal has given data
let dataBeforeKey = 0; // dataCount before the terminal handled the key event under way
let keyGaveText = false; // the terminal gave data for the key being pressed, until its key-up

// The terminal gives a paste as data, as it gives a key's, from its field's paste event: the
// line discipline takes a paste as text even where it looks like a key's sequence.
let pasting = false;
terminalElement.addEventListener("paste", () => (pasting = true), true);
term.textarea.addEventListener("paste", () => (pasting = false));
term.onData((data) => {
  ++dataCount;
  activeConsole?.type(data, pasting);
});
// Ctrl+V (Cmd+V on a Mac) pastes, as at a console: the terminal leaves the key to the browser,
// whose paste the terminal then takes. Tab and Shift+Tab move the focus to the buttons and back,
// as on any page: a tab for the line is Ctrl+I, as at a console, or comes in a paste.
term.attachCustomKeyEventHandler((event) => {
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  if (event.key === "Tab" && plain) return false;
  return !(event.type === "keydown" && (event.ctrlKey || event.metaKey) && !event.altKey &&
    event.key.toLowerCase() === "v");
});

// Listeners on the terminal's box run before the terminal's own on its field; those on the
// field, registered after the terminal's, run after them.
// Enter during a composition (a phone keyboard's, which composes each word) ends the composition
// first: its text goes before the line's end, and the composition's end, or the text that commits
// it, brings it no more.
let composing = null; // the text of the composition under way
let takenBeforeEnter = null; // what Enter took of the composition that has not yet ended
for (const type of ["compositionstart", "compositionupdate", "compositionend"]) {
  terminalElement.addEventListener(type, (event) => {
    event.stopPropagation();
    if (type === "compositionstart") takenBeforeEnter = null;
    if (type === "compositionupdate") {
      composing = event.data;
      if (takenBeforeEnter === null) activeConsole?.preview(event.data);
    }
    if (type === "compositionend") {
      composing = null;
      activeConsole?.preview("");
      const text = takenBeforeEnter !== null && event.data.startsWith(takenBeforeEnter)
        ? event.data.slice(takenBeforeEnter.length) : event.data;
      takenBeforeEnter = null;
      if (text) activeConsole?.type(text);
    }
  }, true);
}
terminalElement.addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || event.keyCode === 229 || !(event.isComposing || composing)) return;
  activeConsole?.preview("");
  if (composing) activeConsole?.type(composing);
  takenBeforeEnter = composing ?? "";
  composing = null;
}, true);
for (const type of ["keydown", "keypress"]) {
  terminalElement.addEventListener(type, (event) => {
    // The key-down of an input method: its text comes as a composition or as an insertion.
    if (event.keyCode === 229) event.stopPropagation();
    dataBeforeKey = dataCount;
    if (type === "keydown") keyGaveText = false;
  }, true);
  term.textarea.addEventListener(type, () => {
    if (dataCount !== dataBeforeKey) keyGaveText = true;
  });
}
terminalElement.addEventListener("keyup", () => (keyGaveText = false), true);
term.textarea.addEventListener("beforeinput", (event) => {
  if (event.isComposing || event.inputType === "insertCompositionText") return;
  if (keyGaveText) return; // the terminal has taken it from the key
  let text;
  if (event.inputType === "insertText" || event.inputType === "insertReplacementText") {
    text = event.data ?? event.dataTransfer?.getData("text/plain");
  } else if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") {
    text = "\r";
  } else if (event.inputType === "insertFromPaste") {
    // The terminal has taken the paste already, from the paste event before this one.
    event.preventDefault();
    return;
  } else if (event.inputType === "insertFromDrop") {
    text = event.dataTransfer?.getData("text/plain") ?? event.data;
  } else if (event.inputType === "deleteContentBackward") {
    text = "\x7f";
  } else {
    return;
  }
  event.preventDefault();
  // The commit of a composition that Enter has taken already.
  if (takenBeforeEnter !== null && text?.startsWith(takenBeforeEnter)) text = text.slice(takenBeforeEnter.length);
  takenBeforeEnter = null;
  if (text) activeConsole?.type(text.replace(/\r?\n/g, "\r"), event.inputType === "insertFromDrop");
});

// Text dropped anywhere on the terminal's box is taken as typed (the terminal's own field, at
// the cursor, is only a cell wide).
screenBox.addEventListener("dragover", (event) => {
  if (event.dataTransfer?.types.includes("text/plain")) event.preventDefault();
}, true);
screenBox.addEventListener("drop", (event) => {
  const text = event.dataTransfer?.getData("text/plain");
  if (!text) return;
  event.preventDefault();
  event.stopPropagation();
  term.focus();
  activeConsole?.type(text.replace(/\r?\n/g, "\r"), true);
}, true);

let statusText = "";

function setStatus(state, text, exitStatus) {
  statusText = text;
  delete status.dataset.copied;
  status.dataset.state = state;
  if (exitStatus === undefined) delete status.dataset.exitStatus;
  else status.dataset.exitStatus = String(exitStatus);
  status.className = state === "failed" ? "failed" : "";
  status.textContent = text;
}

// One run of the module on a new instance; resolves to its exit status, or null for Ctrl+C.
async function run(module, tty) {
  const host = new WASI(["matice"], [], [tty, tty, tty], { debug: false });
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
    announce();
    if (!(await tty.waitForInput())) return null;
    exports.asyncify_start_rewind(saved);
  }
}

// Where the last run began in the terminal: the line of its first output.
let runStart = null;

function showButtons(running) {
  endInputButton.hidden = stopButton.hidden = !running;
  endInputButton.disabled = stopButton.disabled = !running;
  runAgainButton.hidden = clearButton.hidden = running;
  copyButton.disabled = false;
}

let userHasActed = false;
for (const type of ["pointerdown", "keydown"]) addEventListener(type, () => (userHasActed = true), true);

// A run starts below what the terminal shows already, after an empty line.
async function runAndReport(module) {
  activeConsole = new TerminalConsole();
  hostLog.writes = [];
  hostLog.reads = [];
  showButtons(true);
  setStatus("running", "matice is running.");
  status.dataset.untouched = "";
  if (shownAnything) show(column > 0 ? "\r\n\r\n" : "\r\n");
  term.write("", () => {
    runStart?.dispose();
    runStart = term.registerMarker(0);
  });
  // The keys go to the terminal at each run's start, but in a frame of another page only after
  // the user has acted on this one: the page around keeps its focus (a search field) until then.
  if (window.top === window || userHasActed) term.focus();
  let exitStatus;
  try {
    exitStatus = await run(module, activeConsole);
  } catch (e) {
    setStatus("failed", `matice stopped with an error of the page: ${e}`);
    throw e;
  } finally {
    activeConsole = null;
    showButtons(false);
  }
  // The focus stays where it is: a key pressed now, such as a second Enter, reaches no one.
  if (exitStatus === null) setStatus("interrupted", "matice was stopped (Stop or Ctrl+C).");
  else {
    setStatus("exited", `matice ended with exit status ${exitStatus}. Run again starts another ` +
      "run below this one.", exitStatus);
  }
}

// The text of the last run as the terminal shows it (or all of it), wrapped rows joined again.
function textOfRun(all = false) {
  const buffer = term.buffer.active;
  const lines = [];
  for (let i = runStart && !runStart.isDisposed && !all ? runStart.line : 0; i < buffer.length; ++i) {
    const line = buffer.getLine(i);
    const text = line.translateToString(true);
    if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
    else lines.push(text);
  }
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\n") + "\n";
}

// Puts the text on the clipboard; where the browser has no clipboard for the page (a page served
// by plain HTTP from another machine), through a selection and the copy command.
async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const field = document.createElement("textarea");
    field.value = text;
    field.setAttribute("readonly", "");
    field.style.position = "fixed";
    field.style.opacity = "0";
    document.body.append(field);
    field.select();
    const copied = document.execCommand("copy");
    field.remove();
    return copied;
  }
}

// Copy takes Stop's place when a run ends: the second click of a double click on Stop would copy.
copyButton.addEventListener("click", async (event) => {
  term.focus();
  if (event.detail > 1) return;
  const text = textOfRun();
  const lines = text.split("\n").length - 1;
  const copied = await copyText(text);
  term.focus();
  status.dataset.copied = copied ? String(lines) : "failed";
  status.textContent = `${statusText} ${copied ? `The run's text (${lines} lines) is on the clipboard.`
    : "Copying failed: this browser gives the page no clipboard."}`;
});

// End input and Run again stand in one place, and each takes the other's place when it acts:
// the second click of a double click (or tap) would act on the other. A button acts on a
// single click only, and gives the keys back to the terminal.
endInputButton.addEventListener("click", (event) => {
  term.focus();
  if (event.detail <= 1) activeConsole?.discipline.endInput();
});

stopButton.addEventListener("click", (event) => {
  term.focus();
  if (event.detail <= 1) activeConsole?.interrupt();
});

clearButton.addEventListener("click", () => {
  term.focus();
  term.reset();
  term.write(reverseWraparound);
  runStart = null;
  shownAnything = false;
  column = 0;
  neededColumns = 0;
  layout();
  screenBox.scrollLeft = 0;
});

try {
  if (typeof WebAssembly !== "object") throw new Error("this browser does not run WebAssembly");
  const response = await moduleResponse;
  if (response instanceof Error) throw new Error(`matice.wasm: ${response.message}`);
  if (!response.ok) throw new Error(`matice.wasm: ${response.status} ${response.statusText}`);
  // Compiled from the bytes, so that a host need not know the WebAssembly media type.
  const module = await WebAssembly.compile(await response.arrayBuffer());
  runAgainButton.addEventListener("click", (event) => {
    if (event.detail <= 1) runAndReport(module);
    else term.focus();
  });
  await nextTask();
  // What the terminal showed before a reload that took a new build: shown again above the run.
  let kept = null;
  try {
    kept = sessionStorage.getItem("matice-screen");
    sessionStorage.removeItem("matice-screen");
  } catch {}
  if (kept && kept.trim()) show(kept.replace(/\n$/, "").replace(/\n/g, "\r\n"));
  runAndReport(module);
} catch (e) {
  setStatus("failed", `matice could not be loaded: ${e.message}`);
  throw e;
}
