// The page's browser test: serves the built web folder with a plain static server, drives
// chromium headless with puppeteer-core, and types each case of the tables: the dialogue key by
// key on the desktop, then each way a phone, an input method or an assistive tool sends text,
// as it sends it over the DevTools protocol, on a phone (touch, 390x850) and on the desktop.
// Usage: node tests/web/page_test.mjs WEB_FOLDER [OUTPUT_FOLDER]   (CHROMIUM names the browser;
// OLDER_WEB and EARLIER_WEB the pages of older builds to update from, made by
// tests/web/older_build.sh)
import { spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { gzipSync, inflateSync } from "node:zlib";
import puppeteer from "puppeteer-core";
import { keptPageCases } from "./kept_page.mjs";
import { LineLimit, describe, echoOf, linesOf, sequence } from "./random_input.mjs";
import { refuseStaleBuild } from "../support/fresh_build.mjs";

const webFolder = resolve(process.argv[2] ?? "build-wasi/web");
refuseStaleBuild(join(webFolder, "..", "built", "web.stamp"));
const outputFolder = resolve(process.argv[3] ?? join(webFolder, "..", "web-test"));
// The pages of the build that users have and of an earlier build of this page, for the update
// cases (tests/web/older_build.sh).
const olderWebFolder = process.env.OLDER_WEB ? resolve(process.env.OLDER_WEB) : null;
const earlierWebFolder = process.env.EARLIER_WEB ? resolve(process.env.EARLIER_WEB) : null;
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const waitLimit = 10000; // ms that a state may take to come before the case fails
const weightLimit = 150 * 1024; // the folder, each file gzipped
const only = new RegExp(process.env.CASES ?? ""); // the cases run: those whose names match
// The random input sequences: how many, and the seed of the first (each next one's is one more).
const sequences = Number(process.env.SEQUENCES ?? 300);
const firstSeed = Number(process.env.SEED ?? Math.floor(Math.random() * 2 ** 31));
// The terminal's columns never pass what the widest printout needs: a 99x99 row is 297.
const widestColumns = 300;
// What the tab's JavaScript heap may hold after twenty 99x99 runs, measured at 3.9 to 6.1 MB.
const heapLimit = 16 * 1024 * 1024;

const devices = {
  desktop: { width: 1000, height: 800 },
  phone: { width: 390, height: 850, isMobile: true, hasTouch: true },
};

// Keys typed one by one with puppeteer's keyboard: text, or a name in braces; a page's button in
// braces is clicked, or tapped on the phone.
const Enter = "{Enter}";
const Backspace = "{Backspace}";
const CtrlC = "{Ctrl+C}";
const CtrlD = "{Ctrl+D}";
const CtrlU = "{Ctrl+U}";
const buttons = { "{End input}": "#end-input", "{Stop}": "#stop", "{Copy}": "#copy",
  "{Run again}": "#run-again", "{Clear}": "#clear" };

// The prompts and the printout as every suite expects them (tests/printout.json).
const facts = JSON.parse(readFileSync(new URL("../printout.json", import.meta.url), "utf8"));
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const rowsPrompt = facts.row_prompt.trimEnd(); // as the screen shows it, without trailing blanks
const colsPrompt = facts.col_prompt.trimEnd();
const cells = [...Array(facts.cell_range).keys()].map((n) => escaped(String(n).padStart(facts.cell_width)));
const row = (cols) => `(${cells.join("|")}){${cols}}`;
const matrix = (rows, cols) => `${escaped(facts.heading)}(\\n${row(cols)}){${rows}}`;
const failure = (message) => `\\n?Exception EInOutError in module matice\\S* at .+\\.\\n${message}`;
const typical = `Zadej pocet radek: 3\nZadej pocet sloupcu: 4\n${matrix(3, 4)}`;
// Output statements at a console: each prompt, the heading, each cell and each row end.
const statements = (rows, cols) =>
  [facts.row_prompt.length, facts.col_prompt.length, facts.heading.length + facts.line_end.length]
    .concat(...Array(rows).fill([...Array(cols).fill(facts.cell_width), facts.line_end.length]));

// Each way text reaches the page, as that input method sends it over the DevTools protocol: how
// it sends text, and how it sends Enter.
const keyEvent = (key, code, keyCode, text) => async (cdp, modifiers = 0) => {
  const common = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers };
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...common });
  if (text) await cdp.send("Input.dispatchKeyEvent", { type: "char", text, unmodifiedText: text, ...common });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...common });
};
const keyOf = (char) => /\d/.test(char) ? keyEvent(char, `Digit${char}`, char.charCodeAt(0), char)
  : keyEvent(char, `Key${char.toUpperCase()}`, char.toUpperCase().charCodeAt(0), char);
const enterKey = keyEvent("Enter", "Enter", 13, "\r");
const android = (text) => async (cdp) => {
  const unidentified = { key: "Unidentified", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...unidentified });
  await cdp.send("Input.insertText", { text });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...unidentified });
};
const methods = {
  "key events (a keyboard)": {
    text: async (cdp, text) => { for (const char of text) await keyOf(char)(cdp); },
    enter: enterKey,
  },
  "a composition (an input method)": {
    text: async (cdp, text) => {
      await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      await cdp.send("Input.insertText", { text });
    },
    enter: enterKey,
  },
  "bare text insertion (dictation, a suggestion)": {
    text: (cdp, text) => cdp.send("Input.insertText", { text }),
    enter: (cdp) => cdp.send("Input.insertText", { text: "\n" }),
  },
  "key-down 229 then text (an Android keyboard)": {
    text: (cdp, text) => android(text)(cdp),
    enter: android("\n"),
  },
};
// A step that sends text by a method: each \n is an Enter.
const by = (method, text) => async ({ cdp }) => {
  for (const part of text.split(/(\n)/)) {
    if (part === "\n") await methods[method].enter(cdp);
    else if (part) await methods[method].text(cdp, part);
  }
};
// A paste: the text put on the clipboard, then the browser's paste command, as Ctrl+V gives it
// on the desktop, and on the phone the Paste of the menu that a long press on the terminal opens
// (a command without a key).
const paste = (text, device) => async ({ page, cdp }) => {
  await page.evaluate((text) => navigator.clipboard.writeText(text), text);
  const key = device === "phone" ? { key: "Unidentified", windowsVirtualKeyCode: 0 }
    : { key: "v", code: "KeyV", windowsVirtualKeyCode: 86, modifiers: 2 };
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key, commands: ["paste"] });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
};

// A double click of a button of the page, or on the phone a double tap.
const doubleClick = (selector, device) => async ({ page, cdp }) => {
  if (device !== "phone") {
    await page.click(selector, { count: 2 });
    return;
  }
  const box = await (await page.$(selector)).boundingBox();
  const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  for (let i = 0; i < 2; ++i) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  }
};

// A finger's swipe from a point by dx, dy, in ten moves.
async function swipe(cdp, { x, y }, dx, dy) {
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
  for (let i = 1; i <= 10; ++i) {
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove",
      touchPoints: [{ x: x + (dx * i) / 10, y: y + (dy * i) / 10 }] });
  }
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// What the page shows in view: the row of the cursor, the status and the buttons shown, each
// inside the visible area (visualViewport); the page not wider than the screen.
function layoutInPage() {
  const view = window.visualViewport;
  const term = window.maticePage.term;
  const cursorRow = term.element.querySelector(".xterm-rows").children[term.buffer.active.cursorY];
  const problems = [];
  const inView = (what, rect) => {
    if (rect.top < view.offsetTop - 0.5 || rect.bottom > view.offsetTop + view.height + 0.5 ||
        rect.left < view.offsetLeft - 0.5 || rect.left >= view.offsetLeft + view.width) {
      problems.push(`${what} is out of view (${Math.round(rect.left)},${Math.round(rect.top)}-` +
        `${Math.round(rect.bottom)} in ${view.width}x${view.height})`);
    }
  };
  inView("the cursor's row", cursorRow.getBoundingClientRect());
  inView("the status", document.getElementById("status").getBoundingClientRect());
  for (const button of document.querySelectorAll("button:not([hidden])")) {
    inView(`the button ${button.textContent}`, button.getBoundingClientRect());
  }
  if (document.documentElement.scrollWidth > document.documentElement.clientWidth) {
    problems.push(`the page scrolls sideways (${document.documentElement.scrollWidth} px wide in ` +
      `${document.documentElement.clientWidth})`);
  }
  return problems;
}

async function layoutProblems(page) {
  return page.evaluate(() => window.layoutOfTest());
}

// Waits until the layout has settled with nothing out of view; the problems when it does not.
async function waitForLayout(page, what) {
  try {
    await waitFor(page, what, () => window.layoutOfTest().length === 0);
    return [];
  } catch (e) {
    return [`${e.message}: ${(await layoutProblems(page)).join("; ")}`];
  }
}

// No line of the terminal's buffer is a wrapped part of another.
async function wrappedRows(page) {
  return page.evaluate(() => {
    const buffer = window.maticePage.term.buffer.active;
    let wrapped = 0;
    for (let i = 0; i < buffer.length; ++i) wrapped += buffer.getLine(i).isWrapped ? 1 : 0;
    return wrapped;
  });
}

// After Enter twice at the end, the run is still the one that ended: the key events have been
// handled when the browser answered them.
async function stillExitedAfterTheSecondEnter({ page }) {
  const state = await page.$eval("#status", (e) => e.dataset.state);
  return state === "exited" ? [] : [`after the second Enter the status is ${state}`];
}

// Each case: the device; steps of [what the screen ends with (a regex), then the keys typed or
// what is done]; the whole screen at the end; how the run ended; the sizes of the writes to
// standard output, when checked; checks of its own (after), which give problems.
const cases = [
  {
    name: "typical dialogue",
    steps: [[rowsPrompt, "3" + Enter], [colsPrompt, "4" + Enter], [matrix(3, 4), Enter]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
    stdoutWrites: statements(3, 4),
    screenshot: "typical.png",
    readAloud: facts.heading, // in the rows that the terminal keeps for screen readers
  },
  {
    name: "a rejected answer brings the prompt again",
    steps: [
      [rowsPrompt, "abc" + Enter],
      [`abc\\n${rowsPrompt}`, "100" + Enter],
      [`100\\n${rowsPrompt}`, "2" + Enter],
      [colsPrompt, "2" + Enter],
      [matrix(2, 2), Enter],
    ],
    screen: `Zadej pocet radek: abc\nZadej pocet radek: 100\nZadej pocet radek: 2\n` +
      `Zadej pocet sloupcu: 2\n${matrix(2, 2)}`,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "Backspace edits the line",
    steps: [
      [rowsPrompt, "39" + Backspace + Enter],
      [colsPrompt, "x" + Backspace + Backspace + "2" + Enter],
      [matrix(3, 2), Enter],
    ],
    screen: `Zadej pocet radek: 3\nZadej pocet sloupcu: 2\n${matrix(3, 2)}`,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "99x99 is shown whole",
    steps: [[rowsPrompt, "99" + Enter], [colsPrompt, "99" + Enter], [matrix(99, 99), Enter]],
    screen: `Zadej pocet radek: 99\nZadej pocet sloupcu: 99\n${matrix(99, 99)}`,
    end: { state: "exited", exitStatus: "0" },
    stdoutWrites: statements(99, 99),
  },
  {
    name: "Ctrl+D at the first prompt ends the input",
    steps: [[rowsPrompt, CtrlD]],
    screen: `Zadej pocet radek: ${failure("Read beyond end of file\\.")}`,
    end: { state: "exited", exitStatus: "1" },
    stdoutWrites: [facts.row_prompt.length],
  },
  {
    name: "the End input button at the first prompt ends the input",
    steps: [[rowsPrompt, "{End input}"]],
    screen: `Zadej pocet radek: ${failure("Read beyond end of file\\.")}`,
    end: { state: "exited", exitStatus: "1" },
  },
  {
    name: "Ctrl+C ends the run at once, with no report",
    steps: [[rowsPrompt, "3" + Enter], [colsPrompt, "12" + CtrlC]],
    screen: "Zadej pocet radek: 3\nZadej pocet sloupcu: 12\\^C",
    end: { state: "interrupted" },
    stdoutWrites: [facts.row_prompt.length, facts.col_prompt.length],
    noStderr: true,
  },
  {
    name: "run again starts a new run, with a new seed, below the last",
    steps: [[rowsPrompt, "4" + Enter], [colsPrompt, "4" + Enter], [matrix(4, 4), Enter]],
    again: true,
    screen: `Zadej pocet radek: 4\nZadej pocet sloupcu: 4\n${matrix(4, 4)}\n\n\n` +
      `Zadej pocet radek: 4\nZadej pocet sloupcu: 4\n${matrix(4, 4)}`,
    end: { state: "exited", exitStatus: "0" },
    stdoutWrites: statements(4, 4),
  },
];

// Every input method answers both prompts and the final wait, each character taken once, on
// the phone and on the desktop.
for (const device of ["phone", "desktop"]) {
  for (const method of Object.keys(methods)) {
    cases.push({
      name: `${method} on the ${device}`,
      device,
      steps: [[rowsPrompt, by(method, "3\n")], [colsPrompt, by(method, "4\n")],
        [matrix(3, 4), by(method, "\n")]],
      screen: typical,
      end: { state: "exited", exitStatus: "0" },
      stdoutWrites: statements(3, 4),
    });
  }
}

cases.push(
  {
    name: "a paste of three lines answers both prompts and the final wait, on the desktop",
    steps: [[rowsPrompt, paste("3\n4\n\n", "desktop")]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "a paste of three lines on the phone",
    device: "phone",
    steps: [[rowsPrompt, paste("3\r\n4\r\n\r\n", "phone")]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "three lines inserted at once (a keyboard's clipboard) on the phone",
    device: "phone",
    steps: [[rowsPrompt, by("bare text insertion (dictation, a suggestion)", "3\n4\n\n")]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "Enter twice at the end keeps the printout, on the desktop",
    steps: [[rowsPrompt, "3" + Enter], [colsPrompt, "4" + Enter], [matrix(3, 4), Enter + Enter]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
    after: stillExitedAfterTheSecondEnter,
  },
  {
    name: "Enter twice at the end keeps the printout, on the phone",
    device: "phone",
    steps: [[rowsPrompt, by("key events (a keyboard)", "3\n")],
      [colsPrompt, by("key events (a keyboard)", "4\n")],
      [matrix(3, 4), by("key events (a keyboard)", "\n\n")]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
    after: stillExitedAfterTheSecondEnter,
  },
  {
    name: "the Stop button ends the run as Ctrl+C does, on the phone",
    device: "phone",
    steps: [[rowsPrompt, by("key-down 229 then text (an Android keyboard)", "3\n")],
      [colsPrompt, by("key-down 229 then text (an Android keyboard)", "12")],
      [`${colsPrompt} 12`, "{Stop}"]],
    screen: "Zadej pocet radek: 3\nZadej pocet sloupcu: 12\\^C",
    end: { state: "interrupted" },
    stdoutWrites: [facts.row_prompt.length, facts.col_prompt.length],
    noStderr: true,
  },
  {
    name: "Copy puts the text of the last run on the clipboard",
    steps: [[rowsPrompt, "2" + Enter], [colsPrompt, "2" + Enter], [matrix(2, 2), Enter]],
    again: true,
    screen: `Zadej pocet radek: 2\nZadej pocet sloupcu: 2\n${matrix(2, 2)}\n\n\n` +
      `Zadej pocet radek: 2\nZadej pocet sloupcu: 2\n${matrix(2, 2)}`,
    end: { state: "exited", exitStatus: "0" },
    after: async ({ page, device }) => {
      await press(page, "{Copy}", device);
      await waitFor(page, "the status to say the text is copied",
        () => document.getElementById("status").dataset.copied !== undefined);
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      const shown = await screen(page);
      const lastRun = shown.slice(shown.lastIndexOf("Zadej pocet radek")) + "\n";
      return copied === lastRun ? [] : [`the clipboard holds ${JSON.stringify(copied)}, expected ` +
        JSON.stringify(lastRun)];
    },
  },
  {
    name: "a 99x99 printout row is one row on the phone, scrolled sideways",
    device: "phone",
    steps: [[rowsPrompt, by("key events (a keyboard)", "99\n")],
      [colsPrompt, by("key events (a keyboard)", "99\n")]],
    screen: `Zadej pocet radek: 99\nZadej pocet sloupcu: 99\n${matrix(99, 99)}`,
    end: { state: "running" },
    after: async ({ page, cdp }) => {
      const problems = [];
      const wrapped = await wrappedRows(page);
      if (wrapped > 0) problems.push(`${wrapped} rows of the terminal are wrapped parts of lines`);
      const box = await page.evaluate(() => {
        const e = document.getElementById("screen") ?? document.getElementById("terminal");
        return { scrollWidth: e.scrollWidth, clientWidth: e.clientWidth };
      });
      if (!(box.scrollWidth > 2 * box.clientWidth)) {
        problems.push(`the terminal's box does not scroll sideways (${box.scrollWidth} in ${box.clientWidth})`);
      }
      problems.push(...await waitForLayout(page, "the cursor, the status and the buttons in view"));
      // A finger's swipe to the left over the printout scrolls it sideways.
      const where = await page.evaluate(() => {
        const rect = (document.getElementById("screen") ?? document.getElementById("terminal")).getBoundingClientRect();
        return { x: rect.left + rect.width * 0.8, y: rect.top + rect.height / 2 };
      });
      await swipe(cdp, where, -250, 0);
      await waitFor(page, "the printout to scroll sideways under the swipe",
        () => document.getElementById("screen")?.scrollLeft > 0).catch((e) => problems.push(e.message));
      // And a swipe down shows the lines above.
      await swipe(cdp, where, 0, 200);
      await waitFor(page, "the printout to scroll up under the swipe", () => {
        const buffer = window.maticePage.term.buffer.active;
        return buffer.viewportY < buffer.baseY;
      }).catch((e) => problems.push(e.message));
      await page.screenshot({ path: join(outputFolder, "phone-99x99.png") });
      return problems;
    },
  },
  {
    name: "the phone's layout: 390 and 360 wide, and the keyboard up",
    device: "phone",
    steps: [[rowsPrompt, by("a composition (an input method)", "3\n")],
      [colsPrompt, by("a composition (an input method)", "4")]],
    screen: "Zadej pocet radek: 3\nZadej pocet sloupcu: 4",
    end: { state: "running" },
    after: async ({ page }) => {
      const problems = await waitForLayout(page, "the page at 390x850 with all in view");
      await page.screenshot({ path: join(outputFolder, "phone-dialogue.png") });
      // The on-screen keyboard takes the lower half: the visible area is half as high.
      await page.setViewport({ ...devices.phone, height: 425 });
      problems.push(...await waitForLayout(page, "the page at 390x425 with all in view"));
      if (!await page.$eval("body", (e) => e.classList.contains("compact"))) {
        problems.push("with the keyboard up the instructions stay");
      }
      await page.screenshot({ path: join(outputFolder, "phone-keyboard.png") });
      await page.setViewport({ ...devices.phone, width: 360, height: 640 });
      problems.push(...await waitForLayout(page, "the page at 360x640 with all in view"));
      await page.setViewport({ ...devices.phone, width: 360, height: 320 });
      problems.push(...await waitForLayout(page, "the page at 360x320 with all in view"));
      return problems;
    },
  },
);

// A paste of one answer is taken once, on the desktop (Ctrl+V) and on the phone (the menu's
// Paste): the line shows it once, and it answers only the prompt it was pasted at. Each: what is
// typed first (key events), what is pasted, what the screen then ends with, what is typed after,
// and the whole screen.
const keys = (text) => by("key events (a keyboard)", text);
const pastedAnswers = [
  ["", "3", `${rowsPrompt} 3`, "\n4\n\n", typical],
  ["", "3\n", `3\\n${colsPrompt}`, "4\n\n", typical],
  ["", "ab", `${rowsPrompt} ab`, "\n3\n4\n\n", `Zadej pocet radek: ab\n${typical}`],
  ["3\n", "4", `${colsPrompt} 4`, "\n\n", typical],
  ["3\n1", "2\r\n", `12\\n${matrix(3, 12)}`, "\n", `Zadej pocet radek: 3\nZadej pocet sloupcu: 12\n${matrix(3, 12)}`],
  // What is read is what is shown: a NUL ends the paste, not joined away; an ESC-led one keeps
  // its text.
  ["", "3\x004", `${rowsPrompt} 3`, "\n4\n\n", typical],
  ["", "\x1b3", `${rowsPrompt} 3`, "\n4\n\n", typical],
];
for (const device of ["desktop", "phone"]) {
  for (const [before, pasted, shown, after, screen] of pastedAnswers) {
    cases.push({
      name: `a paste of ${JSON.stringify(pasted)} after ${JSON.stringify(before)} is taken once, on the ${device}`,
      device,
      steps: [[rowsPrompt, async (context) => {
        await keys(before)(context);
        await paste(pasted, device)(context);
      }], [shown, keys(after)]],
      screen,
      end: { state: "exited", exitStatus: "0" },
    });
  }
}

// The buttons that stand in one place, Run again and End input, act once for a double click.
for (const device of ["desktop", "phone"]) {
  cases.push({
    name: `a double click of End input ends the input once, on the ${device}`,
    device,
    steps: [[rowsPrompt, doubleClick("#end-input", device)]],
    screen: `Zadej pocet radek: ${failure("Read beyond end of file\\.")}`,
    end: { state: "exited", exitStatus: "1" },
  }, {
    name: `a double click of Run again starts one run and leaves it running, on the ${device}`,
    device,
    steps: [[rowsPrompt, keys("2\n")], [colsPrompt, keys("2\n")], [matrix(2, 2), keys("\n")]],
    again: doubleClick("#run-again", device),
    screen: `Zadej pocet radek: 2\nZadej pocet sloupcu: 2\n${matrix(2, 2)}\n\n\n` +
      `Zadej pocet radek: 2\nZadej pocet sloupcu: 2\n${matrix(2, 2)}`,
    end: { state: "exited", exitStatus: "0" },
  });
}

// Where the focus is: a button's id, "terminal" for the terminal's field, or the element's tag.
async function focused(page) {
  return page.evaluate(() => document.activeElement === window.maticePage.term.textarea ? "terminal"
    : document.activeElement?.id || document.activeElement?.tagName);
}

// Tab from the terminal goes to each button shown, in order, and Shift+Tab as many times back
// to the terminal; the problems.
async function tabProblems(page, buttonIds, when) {
  const problems = [];
  const forth = [];
  for (let i = 0; i < buttonIds.length; ++i) {
    await press(page, "{Tab}");
    forth.push(await focused(page));
  }
  if (forth.join() !== buttonIds.join()) {
    problems.push(`${when}, Tab went to ${forth.join(", ")}; expected ${buttonIds.join(", ")}`);
  }
  for (let i = 0; i < buttonIds.length; ++i) await press(page, "{Shift+Tab}");
  const back = await focused(page);
  if (back !== "terminal") problems.push(`${when}, Shift+Tab came back to ${back}, not to the terminal`);
  return problems;
}

// Text dragged from elsewhere and dropped on the terminal's box, far from its cursor.
const drop = (text) => async ({ page, cdp }) => {
  const box = await (await page.$("#screen")).boundingBox();
  const point = { x: box.x + box.width * 0.75, y: box.y + box.height * 0.75 };
  const data = { items: [{ mimeType: "text/plain", data: text }], dragOperationsMask: 1 };
  for (const type of ["dragEnter", "dragOver", "drop"]) {
    await cdp.send("Input.dispatchDragEvent", { type, ...point, data });
  }
};

// The pixels of a PNG screenshot (8 bits a channel, RGB or RGBA, not interlaced, as chromium
// writes them): at(x, y) gives [r, g, b].
function pixelsOf(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const channels = { 2: 3, 6: 4 }[png[25]];
  const chunks = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString("latin1", at + 4, at + 8) === "IDAT") chunks.push(png.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const rows = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const upLeft = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - upLeft;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
        return a <= b && a <= c ? left : b <= c ? up : upLeft;
      };
      const predicted = [0, left, up, (left + up) >> 1, filter === 4 ? paeth() : 0][filter];
      rows[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  return { at: (x, y) => [...rows.subarray(Math.round(y) * stride + Math.round(x) * channels).subarray(0, 3)] };
}

// What can be seen of the terminal in a screenshot: its box set off from the page (its inside
// or its border in another colour than the page beside it), and its cursor and its first row's
// text in another colour than the terminal's background.
async function visibilityProblems(page) {
  const where = await page.evaluate(() => {
    const rect = (element) => { const r = element.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
    const term = window.maticePage.term;
    return { box: rect(document.getElementById("screen")), cursor: rect(term.element.querySelector(".xterm-cursor")),
      row: rect(term.element.querySelector(".xterm-rows").children[0]) };
  });
  const pixels = pixelsOf(await page.screenshot({ type: "png" }));
  const same = (a, b) => a.every((value, i) => Math.abs(value - b[i]) < 24);
  const shown = (colour) => `rgb(${colour.join(", ")})`;
  const { box, cursor, row } = where;
  const outside = pixels.at(box.x - 3, box.y + box.height / 2);
  const inside = pixels.at(box.x + box.width / 2, box.y + box.height - 6);
  const edge = pixels.at(box.x + 0.5, box.y + box.height / 2);
  const problems = [];
  if (same(inside, outside) && same(edge, outside)) problems.push(`the terminal's box is the page's colour ${shown(outside)}`);
  if (same(pixels.at(cursor.x + cursor.width / 2, cursor.y + cursor.height / 2), inside)) {
    problems.push(`the cursor is the terminal's background colour ${shown(inside)}`);
  }
  let text = 0;
  for (let x = row.x; x < row.x + Math.min(row.width, 150); ++x) {
    if (!same(pixels.at(x, row.y + row.height / 2), inside)) ++text;
  }
  if (text === 0) problems.push(`the prompt is the terminal's background colour ${shown(inside)}`);
  return { problems, page: outside };
}

// The lightness of a colour [r, g, b], from 0 to 1.
const lightness = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;

cases.push(
  {
    name: "Tab reaches every button and Shift+Tab comes back to the terminal; Ctrl+I types a tab",
    steps: [[rowsPrompt, async ({ page }) => {
      const problems = await tabProblems(page, ["end-input", "stop", "copy"], "during a run");
      if (problems.length > 0) throw new Error(problems.join("; "));
    }], [rowsPrompt, "{Ctrl+I}7" + Enter], [colsPrompt, "4" + Enter], [matrix(7, 4), Enter]],
    screen: `Zadej pocet radek:  7\nZadej pocet sloupcu: 4\n${matrix(7, 4)}`,
    end: { state: "exited", exitStatus: "0" },
    after: async ({ page }) => {
      const problems = await tabProblems(page, ["run-again", "copy", "clear"], "after the run");
      const input = await page.evaluate(() => window.inputOfTest());
      if (input !== "\t7\n4\n\n") problems.push(`the program read ${JSON.stringify(input)}`);
      const help = await page.$eval("#help", (e) => e.textContent.replace(/\s+/g, " "));
      if (!/Tab goes from the terminal to the buttons/.test(help)) problems.push("the help does not say how Tab goes");
      return problems;
    },
  },
  {
    name: "a double click on Stop stops the run once and leaves the clipboard as it was",
    steps: [[rowsPrompt, async ({ page }) => {
      await page.click("#terminal");
      await page.evaluate(() => navigator.clipboard.writeText("the user's own text"));
      await press(page, "12");
    }], [`${rowsPrompt} 12`, doubleClick("#stop", "desktop")]],
    screen: "Zadej pocet radek: 12\\^C",
    end: { state: "interrupted" },
    after: async ({ page }) => {
      const clipboard = await page.evaluate(() => navigator.clipboard.readText());
      return clipboard === "the user's own text" ? [] : [`the clipboard holds ${JSON.stringify(clipboard)}`];
    },
  },
  {
    name: "after a click on Copy during a run, the keys reach the program",
    steps: [[rowsPrompt, "{Copy}"], [rowsPrompt, async ({ page }) => {
      await waitFor(page, "the status to say the text is copied",
        () => document.getElementById("status").dataset.copied !== undefined);
      await press(page, "3" + Enter + "4" + Enter + Enter);
    }]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  ...[
    ["Backspace takes a letter with its combining accent whole", async ({ page, cdp }) => {
      await press(page, "ab");
      await cdp.send("Input.insertText", { text: "e\u0301" });
      await press(page, Backspace + Backspace + "x" + Enter);
    }, "ax"],
    ["Ctrl+U erases the line", "12" + CtrlU + "ax" + Enter, "ax"],
  ].map(([name, keys, shown]) => ({
    // What the program reads is what the screen shows: the line, then the answers.
    name,
    steps: [[rowsPrompt, keys], [`${shown}\\n${rowsPrompt}`, "3" + Enter + "4" + Enter + Enter]],
    screen: `Zadej pocet radek: ${shown}\n${typical}`,
    end: { state: "exited", exitStatus: "0" },
    after: async ({ page }) => {
      const input = await page.evaluate(() => window.inputOfTest());
      return input === `${shown}\n3\n4\n\n` ? [] : [`the program read ${JSON.stringify(input)}, the screen shows ${shown}`];
    },
  })),
  {
    name: "text dropped anywhere on the terminal is taken as typed",
    steps: [[rowsPrompt, drop("3\n")], [colsPrompt, drop("4\r\n")], [matrix(3, 4), Enter]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "the terminal's text is marked Czech, the page's English",
    steps: [[rowsPrompt, () => {}]],
    screen: rowsPrompt,
    end: { state: "running" },
    after: async ({ page }) => {
      const langs = await page.evaluate(() => ({ page: document.documentElement.lang,
        terminal: document.querySelector(".xterm-accessibility-tree")?.closest("[lang]")?.lang }));
      return langs.page === "en" && langs.terminal === "cs" ? [] : [`the languages: ${JSON.stringify(langs)}`];
    },
  },
  {
    name: "in a contrast theme, light and dark, the terminal, its text and its cursor show; a dark scheme",
    steps: [[rowsPrompt, "abc"]],
    screen: `${rowsPrompt} abc`,
    end: { state: "running" },
    after: async ({ page, cdp }) => {
      const problems = [];
      const themes = [["forced-light.png", "active", "light"], ["forced-dark.png", "active", "dark"],
        ["dark.png", "none", "dark"]];
      try {
        for (const [shot, forced, scheme] of themes) {
          await cdp.send("Emulation.setEmulatedMedia", { features: [
            { name: "forced-colors", value: forced }, { name: "prefers-color-scheme", value: scheme }] });
          const what = `forced colours ${forced}, ${scheme} scheme`;
          await waitFor(page, `the page to take ${what}`, (scheme) =>
            matchMedia(`(prefers-color-scheme: ${scheme})`).matches, scheme);
          // Until the screen shows the terminal, or the wait's limit.
          const until = Date.now() + waitLimit;
          let seen;
          do seen = await visibilityProblems(page);
          while (seen.problems.length > 0 && Date.now() < until);
          const { problems: unseen, page: background } = seen;
          problems.push(...unseen.map((problem) => `in ${what}, ${problem}`));
          if (scheme === "dark" && lightness(background) > 0.3) {
            problems.push(`in the ${what} the page's background is light (rgb(${background.join(", ")}))`);
          }
          await page.screenshot({ path: join(outputFolder, shot) });
        }
      } finally {
        await cdp.send("Emulation.setEmulatedMedia", { features: [] });
      }
      return problems;
    },
  },
  {
    // A phone keyboard's Enter (key code 13) while it composes "4": the line ends with the 4.
    name: "Enter during a composition ends the composition first",
    device: "phone",
    steps: [[rowsPrompt, keys("3\n")], [colsPrompt, async ({ cdp }) => {
      await cdp.send("Input.imeSetComposition", { text: "4", selectionStart: 1, selectionEnd: 1 });
      await enterKey(cdp);
      await cdp.send("Input.insertText", { text: "4" });
    }], [matrix(3, 4), keys("\n")]],
    screen: typical,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "a screen reader hears the prompts and the printout's size, politely, never its numbers",
    steps: [[rowsPrompt, async ({ page }) => {
      await page.evaluate(() => {
        window.heardOfTest = [];
        const heard = () => {
          for (const region of document.querySelectorAll("[aria-live]:not([aria-live=off])")) {
            const text = region.textContent.trim();
            if (text && window.heardOfTest.at(-1)?.text !== text) {
              window.heardOfTest.push({ live: region.getAttribute("aria-live"), text });
            }
          }
        };
        new MutationObserver(heard).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      await press(page, "99" + Enter);
    }], [colsPrompt, "99" + Enter], [matrix(99, 99), () => {}]],
    screen: `Zadej pocet radek: 99\nZadej pocet sloupcu: 99\n${matrix(99, 99)}`,
    end: { state: "running" },
    after: async ({ page }) => {
      const problems = [];
      await waitFor(page, "the printout's size to be heard",
        () => window.heardOfTest.some(({ text }) => text.includes("Tisk matice: 99 × 99"))).catch((e) => problems.push(e.message));
      const heard = await page.evaluate(() => window.heardOfTest);
      if (!heard.some(({ text }) => text.includes(colsPrompt))) problems.push("the second prompt is not heard");
      const assertive = heard.filter(({ live }) => live !== "polite");
      if (assertive.length > 0) problems.push(`${assertive.length} announcements are ${assertive[0].live}`);
      const numbers = heard.reduce((sum, { text }) => sum + (text.match(/\d/g)?.length ?? 0), 0);
      if (numbers > 12) problems.push(`${numbers} digits heard in ${heard.reduce((sum, { text }) => sum + text.length, 0)} characters`);
      return problems;
    },
  },
  {
    // Narrowed to 15 columns and widened again after "12" is typed: the screen shows the prompt
    // and the line whole, and the program reads what it shows.
    name: "a window narrowed and widened after typing shows the line the program reads",
    steps: [[rowsPrompt, "12"], [`${rowsPrompt} 12`, async ({ page }) => {
      const cols = await page.evaluate(() => window.maticePage.term.cols);
      await page.setViewport({ width: 165, height: 800 });
      await waitFor(page, "the terminal to follow the narrow window", (cols) => window.maticePage.term.cols !== cols, cols);
      await page.screenshot({ path: join(outputFolder, "resized-narrow.png") });
      await page.setViewport(devices.desktop);
      await waitFor(page, "the terminal wide again", (cols) => window.maticePage.term.cols === cols, cols);
      await page.screenshot({ path: join(outputFolder, "resized-after-typing.png") });
    }], [`${rowsPrompt} 12`, "3" + Backspace + Enter], [colsPrompt, "4" + Enter], [matrix(12, 4), Enter]],
    screen: `Zadej pocet radek: 12\nZadej pocet sloupcu: 4\n${matrix(12, 4)}`,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "at 400% zoom (320x256) every button can be reached by the wheel and clicked, and by a finger",
    steps: [[rowsPrompt, () => {}]],
    screen: rowsPrompt,
    end: { state: "running" },
    after: async ({ page, cdp }) => {
      const problems = [];
      try {
        await page.setViewport({ width: 320, height: 256, deviceScaleFactor: 4 });
        problems.push(...await wheelToAndClick(page, "#end-input"));
        await waitForStatus(page, "exited").catch((e) => problems.push(e.message));
        await page.screenshot({ path: join(outputFolder, "zoom-400.png") });
        problems.push(...await wheelToAndClick(page, "#run-again"));
        await waitForStatus(page, "running").catch((e) => problems.push(e.message));
        // And by touch: a finger's swipe on the page, then a tap (a viewport with touch is a
        // new load of the page).
        await page.setViewport({ width: 320, height: 256, deviceScaleFactor: 4, isMobile: true, hasTouch: true });
        await waitForStatus(page, "running");
        await waitForScreenEnd(page, rowsPrompt);
        problems.push(...await wheelToAndClick(page, "#end-input", cdp));
        await waitForStatus(page, "exited").catch((e) => problems.push(`after a tap on End input: ${e.message}`));
      } finally {
        await page.setViewport(devices.desktop);
      }
      return problems;
    },
  },
  {
    name: "at 200% zoom (1366x768) every instruction can be reached",
    steps: [[rowsPrompt, () => {}]],
    screen: rowsPrompt,
    end: { state: "running" },
    after: async ({ page }) => {
      const problems = [];
      try {
        await page.setViewport({ width: 683, height: 330, deviceScaleFactor: 2 });
        problems.push(...await waitForLayout(page, "the page at 200% with the cursor, status and buttons in view"));
        const help = await page.$eval("#help", (e) => ({ shown: e.offsetHeight > 0, tabIndex: e.tabIndex }));
        if (!help.shown) problems.push("the instructions are hidden");
        else {
          // The keyboard scrolls the instructions' box to its end.
          await page.focus("#help");
          await page.keyboard.press("End");
          await waitFor(page, "the instructions to scroll to their end", () => {
            const e = document.getElementById("help");
            return e.scrollTop + e.clientHeight >= e.scrollHeight - 1;
          }).catch((e) => problems.push(e.message));
        }
        await page.screenshot({ path: join(outputFolder, "zoom-200.png") });
      } finally {
        await page.setViewport(devices.desktop);
      }
      return problems;
    },
  },
);

// At 400% zoom (1280x1024 at 400% is 320x256): a button shown is brought into view by the mouse's
// wheel over the page, and then clicked; the problems.
async function wheelToAndClick(page, selector, cdp = null) {
  const inView = () => page.$eval(selector, (e) => {
    const rect = e.getBoundingClientRect();
    return rect.top >= 0 && rect.bottom <= innerHeight && rect.left >= 0 && rect.right <= innerWidth &&
      document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2) === e;
  });
  for (let i = 0; i < 20 && !await inView(); ++i) {
    if (cdp) await swipe(cdp, { x: 300, y: 200 }, 0, -60);
    else {
      await page.mouse.move(5, 5);
      await page.mouse.wheel({ deltaY: 60 });
    }
    // Until the page has stopped scrolling: a tap on a page that still moves only stops it.
    await page.waitForFunction(() => new Promise((resolve) => {
      const at = document.scrollingElement.scrollTop + document.body.scrollTop;
      requestAnimationFrame(() => requestAnimationFrame(() =>
        resolve(document.scrollingElement.scrollTop + document.body.scrollTop === at)));
    }));
  }
  if (!await inView()) return [`at 400% ${cdp ? "a finger" : "the wheel"} does not bring ${selector} into view`];
  if (cdp) await page.tap(selector);
  else await page.click(selector);
  return [];
}

// The terminal's width after a run: never more than the widest printout needs.
async function widthProblems(page) {
  const cols = await page.evaluate(() => window.maticePage.term.cols);
  return cols <= widestColumns ? [] : [`the terminal is ${cols} columns wide`];
}

cases.push(
  {
    name: "a paste of 200,000 characters keeps the line's first 4,095, and the prompt comes again",
    steps: [[rowsPrompt, paste("7".repeat(200000), "desktop")],
      [`${rowsPrompt} 7{${LineLimit}}`, keys("\n")],
      [`7\\n${rowsPrompt}`, keys("3\n4\n\n")]],
    screen: `Zadej pocet radek: 7{${LineLimit}}\n${typical}`,
    end: { state: "exited", exitStatus: "0" },
    after: ({ page }) => widthProblems(page),
  },
  {
    // The terminal is 300 columns wide: the line wraps once, and Backspace goes back over it.
    name: "Backspace takes back a line longer than the terminal is wide",
    steps: [[rowsPrompt, paste("a".repeat(400), "desktop")],
      [`${rowsPrompt} a{400}`, `${Backspace.repeat(150)}b${Enter}`],
      [`a{250}b\n${rowsPrompt}`, "3" + Enter + "4" + Enter + Enter]],
    screen: `Zadej pocet radek: a{250}b\n${typical}`,
    end: { state: "exited", exitStatus: "0" },
  },
  {
    name: "twenty 99x99 runs after a line of 15,000 characters: the tab's memory stays bounded",
    steps: [[rowsPrompt, paste(`${"x".repeat(15000)}\n`, "desktop")],
      [`x\\n${rowsPrompt}`, paste("99\n99\n\n", "desktop")]],
    screen: `Zadej pocet radek: x+\nZadej pocet radek: 99\nZadej pocet sloupcu: 99\n${matrix(99, 99)}`,
    end: { state: "exited", exitStatus: "0" },
    after: async ({ page, cdp }) => {
      for (let run = 1; run < 20; ++run) {
        await press(page, "{Run again}");
        await waitForScreenEnd(page, rowsPrompt);
        await paste("99\n99\n\n", "desktop")({ page, cdp });
        await waitForStatus(page, "exited");
      }
      await cdp.send("HeapProfiler.collectGarbage");
      await cdp.send("Performance.enable");
      const { metrics } = await cdp.send("Performance.getMetrics");
      const heap = metrics.find((m) => m.name === "JSHeapUsedSize").value;
      console.log(`      the JavaScript heap after 20 runs: ${(heap / 2 ** 20).toFixed(1)} MB ` +
        `(limit ${heapLimit / 2 ** 20} MB)`);
      const problems = await widthProblems(page);
      if (heap > heapLimit) problems.push(`the heap holds ${heap} bytes after 20 runs`);
      return problems;
    },
  },
  {
    name: "control characters pasted or composed are shown inert, never obeyed by the terminal",
    // CSI as one character: clear the screen, a red background, bracketed paste on.
    steps: [[rowsPrompt, paste("\x9b2J", "desktop")],
      [`${rowsPrompt} 2J`, keys("\n")],
      [`2J\\n${rowsPrompt}`, paste("\x9b41m\x07", "desktop")],
      [`${rowsPrompt} 41m`, keys("\n")],
      [`41m\\n${rowsPrompt}`, paste("\x9b?2004h", "desktop")],
      [`${rowsPrompt} \\?2004h`, keys("\n")],
      [`2004h\\n${rowsPrompt}`, async ({ cdp }) => {
        await cdp.send("Input.imeSetComposition", { text: "\x9b41mx", selectionStart: 5, selectionEnd: 5 });
        await cdp.send("Input.insertText", { text: "\x9d0;t\x07y" });
      }],
      // The text after the BEL is not taken: it would join the text before it.
      [`${rowsPrompt} 0;t`, keys("\n")],
      // A paste of answers still reaches the program whole: the paste mode is as it was.
      [`;t\\n${rowsPrompt}`, paste("3\n4\n\n", "desktop")]],
    screen: `Zadej pocet radek: 2J\nZadej pocet radek: 41m\nZadej pocet radek: \\?2004h\n` +
      `Zadej pocet radek: 0;t\n${typical}`,
    end: { state: "exited", exitStatus: "0" },
    after: async ({ page }) => {
      const { coloured, bracketed } = await page.evaluate(() => {
        const term = window.maticePage.term;
        const buffer = term.buffer.active;
        let coloured = 0;
        for (let y = 0; y < buffer.length; ++y) {
          const line = buffer.getLine(y);
          for (let x = 0; x < line.length; ++x) {
            const cell = line.getCell(x);
            if (!cell.isBgDefault() || !cell.isFgDefault() || cell.isInverse()) ++coloured;
          }
        }
        return { coloured, bracketed: term.modes.bracketedPasteMode };
      });
      const problems = [];
      if (coloured > 0) problems.push(`${coloured} cells are not in the terminal's own colours`);
      if (bracketed) problems.push("the terminal's bracketed paste mode is on");
      return problems;
    },
  },
  {
    name: "random input sequences give the program the lines a person meant",
    steps: [[rowsPrompt, () => {}]],
    screen: `[^]*${rowsPrompt}`,
    end: { state: "running" },
    after: randomSequences,
  },
);

// Each random sequence done at the terminal, one after another in one run: the program must
// read exactly the lines that the model of line editing gives, and the screen must end with
// them as echoed. The seed of a sequence that fails is printed, to run it again alone or with
// those before it; the whole screen then goes to random-failure.txt in the output folder.
async function randomSequences({ page, cdp }) {
  const unidentified = { key: "Unidentified", windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
  const started = Date.now();
  const backspace = keyEvent("Backspace", "Backspace", 8);
  const spaceKey = keyEvent(" ", "Space", 32, " ");
  const does = {
    key: ({ text }) => text === " " ? spaceKey(cdp) : keyOf(text)(cdp),
    backspace: () => backspace(cdp),
    kill: () => keyEvent("u", "KeyU", 85)(cdp, 2),
    insertText: ({ text }) => cdp.send("Input.insertText", { text }),
    android: ({ text }) => android(text)(cdp),
    compose: async ({ shown, text }) => {
      for (const part of shown) {
        await cdp.send("Input.imeSetComposition", { text: part, selectionStart: part.length,
          selectionEnd: part.length });
      }
      await cdp.send("Input.insertText", { text });
    },
    // An Android keyboard's delete: a key-down 229 and the delete command, no Backspace key.
    delete: async () => {
      await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...unidentified,
        commands: ["deleteBackward"] });
      await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...unidentified });
    },
    paste: ({ text }) => paste(text, "desktop")({ page, cdp }),
    enter: ({ how }) => ({ key: enterKey, insertText: methods["bare text insertion (dictation, a suggestion)"].enter,
      android: android("\n"), paste: (cdp) => paste("\n", "desktop")({ page, cdp }) })[how](cdp),
  };
  let atPrompt = true; // the line is typed after a prompt
  for (let i = 0; i < sequences; ++i) {
    const seed = firstSeed + i;
    const actions = sequence(seed);
    const expected = linesOf(actions).map((line) => `${line}\n`).join("");
    await page.evaluate(() => (window.maticePage.hostLog.reads = []));
    for (const action of actions) await does[action.kind](action);
    // And the screen ends with each line after its prompt, as the echo showed it.
    const { text: echoed, atPrompt: next } = echoOf(linesOf(actions), rowsPrompt, atPrompt);
    atPrompt = next;
    try {
      await waitFor(page, "the program to read the sequence's lines",
        (expected) => window.inputOfTest() === expected, expected);
      if (echoed) {
        await waitFor(page, "the screen to end with the lines echoed",
          (echoed) => `\n${window.screenOfTest()}`.endsWith(`\n${echoed}`), echoed);
      }
    } catch (e) {
      const got = await page.evaluate(() => window.inputOfTest());
      const whole = await screen(page);
      writeFileSync(join(outputFolder, "random-failure.txt"), `${whole}\n----- expected the screen to end with:\n${echoed}\n`);
      const shown = whole.split("\n").slice(-3).join("\n");
      const state = await page.$eval("#status", (e) => e.dataset.state);
      const short = (text) => text.length > 300 ? `${JSON.stringify(text.slice(0, 300))}…` : JSON.stringify(text);
      return [`sequence ${i + 1} of ${sequences} (SEED=${seed} SEQUENCES=1 runs it alone, SEED=${firstSeed} ` +
        `SEQUENCES=${i + 1} with those before it): ${e.message}; ` +
        `it read ${short(got)}, expected ${short(expected)}; the actions: ${describe(actions)}; ` +
        `the status ${state}, the screen ends ${short(shown)}, expected ${short(echoed)}`];
    }
  }
  console.log(`      ${sequences} random sequences from seed ${firstSeed} in ` +
    `${((Date.now() - started) / 1000).toFixed(1)} s`);
  return [];
}

// Loaded in ways that cannot start matice: the page says what failed, and how to do better.
const loadCases = [
  {
    name: "opened from the disk (file://), the page says to serve it, and how",
    url: () => `file://${webFolder}/index.html`,
    status: /python3 -m http\.server 8000 --bind 127\.0\.0\.1 .*http:\/\/127\.0\.0\.1:8000\//,
  },
  {
    name: "the module missing, the page says so",
    missing: ["matice.wasm"],
    status: /matice could not be loaded: matice\.wasm: 404/,
  },
  {
    name: "a script missing, the page names it",
    missing: ["matice.wasm", "page.js"],
    status: /matice could not be loaded: page\.js: 404/,
  },
];

// The terminal's whole buffer, scrollback included, as the lines the program wrote: rows that
// the terminal wrapped are joined again, trailing blanks and empty last lines left out.
function screenInPage() {
  const buffer = window.maticePage.term.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; ++i) {
    const line = buffer.getLine(i);
    const text = line.translateToString(false);
    if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
    else lines.push(text);
  }
  const trimmed = lines.map((line) => line.trimEnd());
  while (trimmed.length > 0 && trimmed[trimmed.length - 1] === "") trimmed.pop();
  return trimmed.join("\n");
}

// What the reads of the console have given the program in this run, as text.
function inputInPage() {
  const reads = window.maticePage.hostLog.reads;
  const bytes = new Uint8Array(reads.reduce((sum, read) => sum + read.length, 0));
  reads.reduce((at, read) => (bytes.set(read, at), at + read.length), 0);
  return new TextDecoder().decode(bytes);
}

// Every report of the page's Content-Security-Policy: what it refused.
function watchPolicyInPage() {
  window.violationsOfTest = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.violationsOfTest.push(`${e.effectiveDirective} refused ${e.blockedURI || "inline"}` +
      `${e.sourceFile ? ` (${e.sourceFile}:${e.lineNumber})` : ""}`));
}

async function screen(page) {
  return page.evaluate(() => window.screenOfTest());
}

// A wait ends early when the page meets an error: the state would never come.
let pageFailed;

async function waitFor(page, what, predicate, argument) {
  try {
    await Promise.race([pageFailed,
      page.waitForFunction(predicate, { timeout: waitLimit }, argument)]);
  } catch (e) {
    throw new Error(`${e.name === "TimeoutError" ? `waited ${waitLimit / 1000} s` : e.message} ` +
      `for ${what}`);
  }
}

async function waitForScreenEnd(page, pattern) {
  await waitFor(page, `the screen to end with /${pattern}/`,
    (pattern) => new RegExp(`${pattern}$`).test(window.screenOfTest()), pattern);
}

async function waitForStatus(page, state) {
  await waitFor(page, `the status ${state}`,
    (state) => document.getElementById("status").dataset.state === state, state);
}

async function press(page, keys, device) {
  for (const key of keys.match(/\{[^}]+\}|[^{]/gu)) {
    if (key === Enter) await page.keyboard.press("Enter");
    else if (key === Backspace) await page.keyboard.press("Backspace");
    else if (/^\{Ctrl\+[A-Z]\}$/.test(key)) {
      await page.keyboard.down("Control");
      await page.keyboard.press(`Key${key[6]}`);
      await page.keyboard.up("Control");
    } else if (key === "{Tab}") await page.keyboard.press("Tab");
    else if (key === "{Shift+Tab}") {
      await page.keyboard.down("Shift");
      await page.keyboard.press("Tab");
      await page.keyboard.up("Shift");
    } else if (buttons[key]) {
      if (devices[device ?? "desktop"].hasTouch) await page.tap(buttons[key]);
      else await page.click(buttons[key]);
    } else await page.keyboard.type(key);
  }
}

// The matrix printed in a run: its rows.
function matrixOf(text) {
  return text.slice(text.lastIndexOf(facts.heading));
}

async function runCase(page, cdp, origin, test) {
  const problems = [];
  const device = test.device ?? "desktop";
  let earlier = null;
  try {
    await page.setViewport(devices[device]);
    await page.goto(`${origin}/index.html`);
    await waitForStatus(page, "running");
    // On the phone, a tap on the terminal brings up its keyboard.
    // The browser makes the tap a click of its own accord: the case goes on once it has.
    if (devices[device].hasTouch) {
      await page.$eval("#terminal", (e) => e.addEventListener("click", () => (window.tappedOfTest = true),
        { capture: true, once: true }));
      await page.tap("#terminal");
      await waitFor(page, "the tap on the terminal", () => window.tappedOfTest === true);
    }
    for (let run = 0; run < (test.again ? 2 : 1); ++run) {
      if (run > 0) {
        earlier = await screen(page);
        if (typeof test.again === "function") await test.again({ page, cdp });
        else await press(page, "{Run again}", device);
        await waitForStatus(page, "running");
      }
      for (const [shown, keys] of test.steps) {
        await waitForScreenEnd(page, shown);
        if (typeof keys === "function") await keys({ page, cdp });
        else await press(page, keys, device);
      }
      if (test.end.state === "running") await waitForScreenEnd(page, test.screen);
      else await waitForStatus(page, test.end.state);
    }
  } catch (e) {
    problems.push(e.message);
  }
  const status = await page.$eval("#status", (e) => ({ ...e.dataset, text: e.textContent }));
  const writes = await page.evaluate(() => window.maticePage?.hostLog.writes ?? []);
  const stdout = writes.filter((w) => w.fd === 1).map((w) => w.size);
  const shown = (sizes) => `${sizes.length} of sizes ${sizes.slice(0, 24)}${sizes.length > 24 ? ",..." : ""}`;
  if (problems.length === 0) {
    // The terminal draws what was written after the status has changed.
    await waitFor(page, "the screen to be as expected",
      (pattern) => new RegExp(`^${pattern}$`).test(window.screenOfTest()), test.screen)
      .catch(() => problems.push("the screen is not as expected"));
    if (status.exitStatus !== test.end.exitStatus) {
      problems.push(`exit status ${status.exitStatus}, expected ${test.end.exitStatus}`);
    }
    if (test.stdoutWrites && stdout.join() !== test.stdoutWrites.join()) {
      problems.push(`writes to standard output: ${shown(stdout)}; expected ${shown(test.stdoutWrites)}`);
    }
    if (test.noStderr && writes.some((w) => w.fd === 2)) problems.push("it wrote to standard error");
    if (earlier !== null && matrixOf(earlier) === matrixOf(await screen(page))) {
      problems.push("the second run printed the same matrix as the first");
    }
    if (test.readAloud) {
      // The terminal fills these rows when it next draws.
      await waitFor(page, `the terminal's rows for screen readers to hold "${test.readAloud}"`,
        (text) => document.querySelector(".xterm-accessibility-tree")?.textContent.includes(text),
        test.readAloud).catch((e) => problems.push(e.message));
    }
    if (test.after) problems.push(...await test.after({ page, cdp, device }).catch((e) => [e.message]));
    if (test.screenshot) await page.screenshot({ path: join(outputFolder, test.screenshot) });
  } else {
    problems.push(`writes to standard output so far: ${shown(stdout)}`);
  }
  const text = await screen(page).catch(() => "");
  const wide = await page.evaluate(() =>
    document.documentElement.scrollWidth > document.documentElement.clientWidth);
  if (wide) problems.push("the page scrolls sideways");
  return { problems, text, status };
}

async function runLoadCase(page, origin, test) {
  const problems = [];
  await page.setViewport(devices.desktop);
  for (const file of test.missing ?? []) rmSync(join(brokenFolder, file), { force: true });
  await page.goto(test.url?.() ?? `${origin}/index.html`);
  await waitFor(page, `the status to match ${test.status}`, (pattern) =>
    document.getElementById("status").dataset.state === "failed" &&
      new RegExp(pattern).test(document.getElementById("status").textContent), test.status.source)
    .catch((e) => problems.push(e.message));
  const status = await page.$eval("#status", (e) => ({ ...e.dataset, text: e.textContent }));
  return { problems, text: "", status };
}

// python3's static server on a free port: no headers beyond the ordinary ones.
async function serve(folder) {
  const server = spawn("python3", ["-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
    "--directory", folder], { stdio: ["ignore", "pipe", "ignore"] });
  const port = await new Promise((resolvePort, reject) => {
    let said = "";
    server.stdout.on("data", (data) => {
      said += data;
      const found = said.match(/port (\d+)/);
      if (found) resolvePort(found[1]);
    });
    server.on("exit", (code) => reject(new Error(`the static server ended (${code}): ${said}`)));
  });
  return { server, origin: `http://127.0.0.1:${port}` };
}

// Opened once, the page can be installed, and its service worker keeps its
// files: with the network gone (the server stopped, the browser and the worker offline) the page
// loads again and a run works. Also: the page sets its own policy, which allows no inline script.
const offlineName = "installable, and once opened it runs offline";
async function runOfflineCase(browser) {
  const problems = [];
  const { server: ownServer, origin: ownOrigin } = await serve(webFolder);
  // The browser's own profile, as an incognito one cannot install; the server's new port makes
  // the page an origin that the browser has not seen.
  const page = await browser.newPage();
  try {
    const cdp = await page.createCDPSession();
    await page.evaluateOnNewDocument(`window.screenOfTest = ${screenInPage}; (${watchPolicyInPage})();`);
    const errors = [];
    page.on("pageerror", (e) => errors.push(`error on the page: ${e}`));
    page.on("console", (m) => errors.push(`in the browser's console: ${m.type()}: ${m.text()}`));
    await page.setViewport(devices.desktop);
    await page.goto(`${ownOrigin}/index.html`);
    await waitForStatus(page, "running");
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (e) => e.content)
      .catch(() => null);
    const scripts = policy?.match(/script-src([^;]*)/)?.[1] ?? "";
    if (policy === null) problems.push("the page sets no Content-Security-Policy");
    else if (!/default-src 'none'/.test(policy) || /unsafe-inline/.test(scripts)) {
      problems.push(`the page's policy is not strict: ${policy}`);
    }
    await waitFor(page, "the service worker to control the page",
      () => navigator.serviceWorker?.controller?.state === "activated");
    const { installabilityErrors } = await cdp.send("Page.getInstallabilityErrors");
    const manifest = await cdp.send("Page.getAppManifest");
    for (const e of installabilityErrors) problems.push(`not installable: ${e.errorId}`);
    for (const e of manifest.errors) problems.push(`the manifest: ${e.message}`);
    writeFileSync(join(outputFolder, "installability.json"), JSON.stringify({ url: manifest.url,
      installabilityErrors, manifestErrors: manifest.errors, manifest: JSON.parse(manifest.data) }, null, 2));

    ownServer.kill();
    await new Promise((resolveExit) => ownServer.exitCode !== null ? resolveExit() : ownServer.on("exit", resolveExit));
    const offline = { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 };
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", offline);
    const worker = await browser.waitForTarget((t) => t.type() === "service_worker" &&
      t.url().startsWith(ownOrigin), { timeout: waitLimit });
    const workerCdp = await worker.createCDPSession();
    await workerCdp.send("Network.enable");
    await workerCdp.send("Network.emulateNetworkConditions", offline);

    await page.reload();
    await waitForStatus(page, "running");
    await waitForScreenEnd(page, rowsPrompt);
    await press(page, "2{Enter}2{Enter}");
    await waitForScreenEnd(page, matrix(2, 2));
    await press(page, "{Enter}");
    await waitForStatus(page, "exited");
    const exitStatus = await page.$eval("#status", (e) => e.dataset.exitStatus);
    if (exitStatus !== "0") problems.push(`offline, the run ended with status ${exitStatus}`);
    await page.screenshot({ path: join(outputFolder, "offline.png") });
    problems.push(...errors.slice(0, 3));
    problems.push(...(await page.evaluate(() => window.violationsOfTest)).slice(0, 3)
      .map((v) => `the page's policy: ${v}`));
  } catch (e) {
    problems.push(e.message);
  } finally {
    await page.close();
    ownServer.kill();
  }
  return { problems, text: "", status: {} };
}

const started = Date.now();
mkdirSync(outputFolder, { recursive: true });
const { server, origin } = await serve(webFolder);
// A copy of the folder from which the load cases take files away.
const brokenFolder = mkdtempSync(join(tmpdir(), "matice-page-broken-"));
cpSync(webFolder, brokenFolder, { recursive: true });
const broken = await serve(brokenFolder);
const profile = mkdtempSync(join(tmpdir(), "matice-page-test-"));
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  userDataDir: profile,
  // A closed machine: chromium tries no network of its own.
  args: [...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--disable-quic",
    "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync"],
});
let failed = 0;
let kept = null; // the cases of the page kept as an app (kept_page.mjs)
const loaded = new Map(); // every address the page asked for: the path of its file
try {
  await browser.defaultBrowserContext().overridePermissions(origin,
    ["clipboard-read", "clipboard-write", "clipboard-sanitized-write"]);
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await page.evaluateOnNewDocument(`window.screenOfTest = ${screenInPage};
    window.layoutOfTest = ${layoutInPage}; window.inputOfTest = ${inputInPage};

    (${watchPolicyInPage})();`);
  const pageErrors = [];
  const consoleMessages = [];
  let reportPageError = null;
  page.on("pageerror", (e) => {
    pageErrors.push(String(e));
    reportPageError?.(new Error("the page met an error"));
  });
  page.on("console", (message) => consoleMessages.push(`${message.type()}: ${message.text()}`));
  page.on("request", (request) => {
    if (request.url().startsWith(origin)) loaded.set(request.url(), new URL(request.url()).pathname);
    else if (!/^(data|file):/.test(request.url()) && !request.url().startsWith(broken.origin)) {
      loaded.set(request.url(), null);
    }
  });
  const report = (test, result, seconds) => {
    if (result.problems.length === 0) {
      console.log(`ok    ${test.name} (${seconds} s)`);
    } else {
      ++failed;
      console.log(`FAIL  ${test.name} (${seconds} s): ${result.problems.join("; ")}`);
      console.log(`      status: ${JSON.stringify(result.status)}`);
      if (result.text) {
        console.log(`      screen:\n${result.text.split("\n").slice(0, 12).map((l) => `        |${l}`).join("\n")}`);
      }
    }
  };
  for (const test of cases.filter((test) => only.test(test.name))) {
    const caseStarted = Date.now();
    pageErrors.length = 0;
    consoleMessages.length = 0;
    pageFailed = new Promise((_, reject) => (reportPageError = reject));
    pageFailed.catch(() => {});
    const result = await runCase(page, cdp, origin, test);
    result.problems.push(...pageErrors.map((e) => `error on the page: ${e}`));
    result.problems.push(...(await page.evaluate(() => window.violationsOfTest)).slice(0, 3)
      .map((v) => `the page's policy: ${v}`));
    // The page and the WASI host log nothing to the browser's console.
    result.problems.push(...consoleMessages.slice(0, 3).map((m) => `in the browser's console: ${m}`));
    report(test, result, ((Date.now() - caseStarted) / 1000).toFixed(1));
  }
  // Each load case asks the server again for every file.
  await page.setCacheEnabled(false);
  for (const test of loadCases.filter((test) => only.test(test.name))) {
    const caseStarted = Date.now();
    pageFailed = new Promise(() => {});
    const result = await runLoadCase(page, broken.origin, test);
    report(test, result, ((Date.now() - caseStarted) / 1000).toFixed(1));
  }
  if (only.test(offlineName)) {
    const caseStarted = Date.now();
    pageFailed = new Promise(() => {});
    report({ name: offlineName }, await runOfflineCase(browser),
      ((Date.now() - caseStarted) / 1000).toFixed(1));
  }
  kept = keptPageCases({ browser, webFolder, olderWebFolder, earlierWebFolder, outputFolder, waitFor,
    waitForStatus, waitLimit });
  for (const test of kept.cases.filter((test) => only.test(test.name))) {
    const caseStarted = Date.now();
    pageFailed = new Promise(() => {});
    report(test, { problems: await test.run(), text: "", status: {} },
      ((Date.now() - caseStarted) / 1000).toFixed(1));
  }
} finally {
  await browser.close();
  server.kill();
  broken.server.kill();
  rmSync(profile, { recursive: true, force: true });
  rmSync(brokenFolder, { recursive: true, force: true });
  kept?.cleanUp();
}

// The page is self-contained and small: it asked for nothing elsewhere, and the folder (what the
// page, its service worker and the zip hold) weighs at most weightLimit, each file gzipped.
for (const [url, path] of loaded) {
  if (path === null) {
    ++failed;
    console.log(`FAIL  the page asked for ${url}, which is not its own`);
  }
}
const askedFor = new Set([...loaded.values()].filter((path) => path !== null).map((path) => path.slice(1)));
let total = 0;
console.log("the folder (gzip -9; * the page asked for it in the cases):");
for (const file of readdirSync(webFolder, { recursive: true }).sort()) {
  const path = join(webFolder, file);
  if (!statSync(path).isFile()) continue;
  const size = gzipSync(readFileSync(path), { level: 9 }).length;
  total += size;
  console.log(`  ${String(size).padStart(7)}  ${file}${askedFor.has(file) ? " *" : ""}`);
}
console.log(`  ${String(total).padStart(7)}  in all (limit ${weightLimit})`);
if (total > weightLimit) {
  ++failed;
  console.log("FAIL  the page weighs more than its limit");
}

// No script of the folder names a source map that the folder does not hold.
for (const file of readdirSync(webFolder, { recursive: true })) {
  if (!/\.(m?js|css)$/.test(file)) continue;
  for (const [, map] of readFileSync(join(webFolder, file), "utf8").matchAll(/[#@] sourceMappingURL=(\S+)/g)) {
    if (!map.startsWith("data:") && !existsSync(join(webFolder, dirname(file), map))) {
      ++failed;
      console.log(`FAIL  ${file} names the source map ${map}, which the folder does not hold`);
    }
  }
}

for (const shot of ["typical.png", "phone-dialogue.png", "phone-keyboard.png", "phone-99x99.png",
  "offline.png", "forced-light.png", "forced-dark.png", "dark.png", "zoom-200.png", "zoom-400.png", "resized-narrow.png", "resized-after-typing.png",
  "update-notice.png", "update-notice-tab1.png", "update-notice-tab2.png", "host-changes-files.png"]) {
  console.log(`screenshot: ${join(outputFolder, shot)}`);
}
console.log(`${failed === 0 ? "passed" : `${failed} failed`} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exitCode = failed === 0 ? 0 : 1;
