// The page's line discipline (web/line_discipline.js) alone, with no browser: what the program
// reads and what the echo shows for each edit, the line's bound and the controls.
// Usage: node --test tests/web/line_discipline_test.mjs
import assert from "node:assert/strict";
import { test } from "node:test";
import { EndOfInput, LineDiscipline, LineLimit, widthOf } from "../../web/line_discipline.js";

const erase = (count) => "\b".repeat(count) + " ".repeat(count) + "\b".repeat(count);

// Types each chunk as it came (a string as a key's data or a text inserted, { pasted } as a paste), then reads until no line is complete; what each read gave (end of
// input as null) and all that was echoed.
function session(chunks, size = 65536) {
  let echo = "";
  const discipline = new LineDiscipline((text) => (echo += text));
  for (const chunk of chunks) {
    if (typeof chunk === "string") discipline.type(chunk);
    else discipline.type(chunk.pasted, true);
  }
  const reads = [];
  for (let data; (data = discipline.read(size)) !== null;) {
    reads.push(data.length === 0 ? EndOfInput : new TextDecoder().decode(data));
    if (data.length === 0) break;
  }
  return { reads, echo, discipline };
}

// Each: what is typed (chunks as the terminal gives them), what the program reads, the echo.
const edits = [
  ["a line and Enter", ["3", "\r"], ["3\n"], "3\r\n"],
  ["LF ends a line as CR does", ["3\n"], ["3\n"], "3\r\n"],
  ["Backspace takes back one character", ["39", "\x7f", "\r"], ["3\n"], `39${erase(1)}\r\n`],
  ["Backspace as ^H", ["3", "9", "\b", "\r"], ["3\n"], `39${erase(1)}\r\n`],
  ["Backspace on an empty line does nothing", ["\x7f", "\x7f", "7\r"], ["7\n"], "7\r\n"],
  ["Backspace takes a letter with its combining accent whole", ["ab", "e\u0301", "\x7f", "\x7f", "x", "\r"],
    ["ax\n"], `abe\u0301${erase(1)}${erase(1)}x\r\n`],
  ["Backspace takes an emoji with its skin tone whole", ["a\u{1f44d}\u{1f3fd}", "\x7f", "\r"], ["a\n"],
    `a\u{1f44d}\u{1f3fd}${erase(2)}\r\n`],
  ["Backspace takes a family joined by ZWJ whole", ["a\u{1f468}\u200d\u{1f469}", "\x7f", "\r"], ["a\n"],
    `a\u{1f468}\u200d\u{1f469}${erase(2)}\r\n`],
  ["Backspace erases both columns of a wide character", ["1漢", "\x7f", "\r"], ["1\n"], `1漢${erase(2)}\r\n`],
  ["a character outside the BMP is one character", ["😀", "\x7f", "5\r"], ["5\n"], `😀${erase(1)}5\r\n`],
  ["Ctrl+U erases the line", ["12", "\x15", "3", "\r"], ["3\n"], `12${erase(2)}3\r\n`],
  ["Ctrl+U erases the line's columns, wide and tab ones", ["漢\té", "\x15", "\r"], ["\n"], `漢 é${erase(4)}\r\n`],
  ["Ctrl+U on an empty line echoes nothing", ["\x15", "\r"], ["\n"], "\r\n"],
  ["a tab is a blank of the line, shown as a space", ["\t7\r"], ["\t7\n"], " 7\r\n"],
  ["control keys are neither kept nor shown", ["\x01", "a", "\x07", "\x0b", "\x1a", "\x80", "\x9b", "\x9f", "\r"],
    ["a\n"], "a\r\n"],
  // A paste (a chunk of more than one character) is taken up to its first control but the tab
  // and the line ends: the text after it is not joined to the text before.
  ["a paste is taken up to a NUL", ["1\x002", "\r"], ["1\n"], "1\r\n"],
  ["a paste is taken up to a C0 control", ["ab\x07cd", "\r", "7\x1a8\r"], ["ab\n"], "ab\r\n7"],
  ["a paste is taken up to DEL", ["5\x7f6", "\r"], ["5\n"], "5\r\n"],
  ["a C1 control of a paste is left out", ["7\x85 8\r"], ["7 8\n"], "7 8\r\n"],
  ["Ctrl+C inside a paste ends the paste, not the run", ["4\x035", "\r"], ["4\n"], "4\r\n"],
  ["a paste that begins with ESC keeps its printable rest", ["\x1b12", "\r"], ["12\n"], "12\r\n"],
  ["a paste that begins with a colour sequence keeps its text", ["\x1b[31m7\x1b[0m", "\r"], ["7\n"], "7\r\n"],
  ["a paste of ESC and one character is not taken for Alt and a key", [{ pasted: "\x1b3" }, "\r"], ["3\n"], "3\r\n"],
  ["a pasted control alone is not obeyed", ["1", { pasted: "\x03" }, { pasted: "\x7f" }, "\r"], ["1\n"], "1\r\n"],
  ["Alt and a key is not part of the line", ["1", "\x1bx", "\x1b\x7f", "\r"], ["1\n"], "1\r\n"],
  ["Backspace after a Devanagari conjunct takes its last code point, as a text field does",
    ["नमस्ते", "\x7f", "\r"], ["नमस्त\n"], `नमस्ते${erase(2)}स्त\r\n`],
  ["an arrow key is not part of the line", ["1", "\x1b[D", "\x1bOA", "2\r"], ["12\n"], "12\r\n"],
  ["a paste of several lines is read a line at a time", ["3\r4\r\r"], ["3\n", "4\n", "\n"], "3\r\n4\r\n\r\n"],
  ["Ctrl+D at the start of a line ends the input", ["\x04"], [EndOfInput], ""],
  ["Ctrl+D after text sends the line without a line end", ["12", "\x04"], ["12"], "12"],
  ["Ctrl+D twice after text sends the line, then ends the input", ["12", "\x04", "\x04"], ["12", EndOfInput], "12"],
];

test("each edit gives the program the line shown", async (t) => {
  for (const [name, chunks, reads, echo] of edits) {
    await t.test(name, () => {
      const result = session(chunks);
      assert.deepEqual(result.reads, reads);
      assert.equal(result.echo, echo);
    });
  }
});

test("the line keeps at most LineLimit bytes, and takes more once some are erased", () => {
  // Compared as lengths and ends, so that a failure reads shortly.
  const summary = (reads) => reads.map((read) => `${read.length}: ${JSON.stringify(read.slice(-3))}`);
  const { reads } = session(["7".repeat(LineLimit + 10), "\x7f", "89\r"]);
  assert.deepEqual(summary(reads), summary([`${"7".repeat(LineLimit - 1)}8\n`]));
  // A combining mark past the bound is refused as any character is.
  const full = session(["e".repeat(LineLimit), "\u0301\r"]);
  assert.deepEqual(summary(full.reads), summary([`${"e".repeat(LineLimit)}\n`]));
});

// The bound is on the bytes that the program reads (UTF-8, the line end aside), in whole
// graphemes: one that does not fit is refused whole, and so is all typed after it until an
// erase or the line's end.
test("the line's bound holds whole graphemes, counted in the bytes read", async (t) => {
  const utf8 = (text) => new TextEncoder().encode(text).length;
  const family = "\u{1f468}\u200d\u{1f469}\u200d\u{1f467}";
  const bounds = [
    ["digits up to the bound", ["7".repeat(LineLimit) + "8"], "7".repeat(LineLimit)],
    ["a family emoji past 4,094 digits", ["7".repeat(LineLimit - 1) + family + "8"], "7".repeat(LineLimit - 1)],
    ["a flag past 4,094 digits", ["7".repeat(LineLimit - 1) + "\u{1f1e8}\u{1f1ff}"], "7".repeat(LineLimit - 1)],
    ["5,000 emoji pasted", ["😀".repeat(5000)], "😀".repeat(Math.floor(LineLimit / 4))],
    ["a family that fits after a refusal is still refused", ["7".repeat(LineLimit - 2) + "😀", family], "7".repeat(LineLimit - 2)],
  ];
  for (const [name, chunks, line] of bounds) {
    await t.test(name, () => {
      const [read] = session([...chunks, "\r"]).reads;
      assert.equal(utf8(read) - 1, utf8(line), `${utf8(read)} bytes read`);
      assert.equal(read, `${line}\n`);
    });
  }
});

test("a read smaller than the line gets its first bytes, and the next read the rest", () => {
  const { reads } = session(["123456\r"], 4);
  assert.deepEqual(reads, ["1234", "56\n"]);
});

test("a line typed ahead is echoed only once the line before it is read", () => {
  let echo = "";
  const discipline = new LineDiscipline((text) => (echo += text));
  discipline.type("1\r2\r");
  assert.equal(discipline.hasInput(), true);
  assert.equal(echo, "1\r\n");
  assert.equal(new TextDecoder().decode(discipline.read(100)), "1\n");
  assert.equal(echo, "1\r\n");
  assert.equal(discipline.hasInput(), true); // the program's next read
  assert.equal(echo, "1\r\n2\r\n");
});

test("Ctrl+C stops the wait at once, echoes ^C and drops what was typed ahead", async () => {
  let echo = "";
  const discipline = new LineDiscipline((text) => (echo += text));
  discipline.type("12");
  const waiting = discipline.waitForInput();
  discipline.type("\x03");
  discipline.type("4\r");
  assert.equal(await waiting, false);
  assert.equal(echo, "12^C\r\n");
  assert.equal(discipline.read(100), null);
  assert.equal(await discipline.waitForInput(), false);
  discipline.type("5\r");
  assert.equal(discipline.hasInput(), false);
});

test("a wait for input ends when a line is complete, not before", async () => {
  const discipline = new LineDiscipline(() => {});
  let woken = null;
  discipline.waitForInput().then((value) => (woken = value));
  discipline.type("4");
  await null;
  assert.equal(woken, null);
  discipline.type("\r");
  await null;
  assert.equal(woken, true);
});

test("End input sends the line typed, or at the start of a line ends the input", () => {
  const discipline = new LineDiscipline(() => {});
  discipline.type("9");
  discipline.hasInput();
  discipline.endInput();
  assert.equal(new TextDecoder().decode(discipline.read(100)), "9");
  assert.deepEqual(discipline.read(100), new Uint8Array(0));
});

test("a composition is shown after the line and taken back when it changes or ends", () => {
  let echo = "";
  const discipline = new LineDiscipline((text) => (echo += text));
  discipline.preview("漢");
  discipline.preview("漢字");
  discipline.preview("");
  assert.equal(echo, `漢${erase(2)}漢字${erase(4)}`);
  // Not while typed text waits to be taken: it would stand before that text on the screen.
  echo = "";
  discipline.type("1");
  discipline.preview("x");
  assert.equal(echo, "");
});

test("widths: wide characters two columns, combining marks and joiners none", () => {
  for (const [text, width] of [["a", 1], ["漢", 2], ["e\u0301", 1], ["\u{1f468}\u200d\u{1f469}", 2],
    ["\uff21", 2], ["", 0]]) {
    assert.equal(widthOf(text), width, JSON.stringify(text));
  }
});
