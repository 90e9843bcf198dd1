// The page's browser test: serves the built web folder with a plain static server, drives
// chromium headless with puppeteer-core, and types each case of the table key by key.
// Usage: node tests/web/page_test.mjs WEB_FOLDER [OUTPUT_FOLDER]   (CHROMIUM names the browser)
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const webFolder = resolve(process.argv[2] ?? "build-wasi/web");
const outputFolder = resolve(process.argv[3] ?? join(webFolder, "..", "web-test"));
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const waitLimit = 10000; // ms that a state may take to come before the case fails
const weightLimit = 150 * 1024; // everything the page loads, gzipped

// Keys typed one by one: text, or a name in braces.
const Enter = "{Enter}";
const Backspace = "{Backspace}";
const CtrlC = "{Ctrl+C}";
const CtrlD = "{Ctrl+D}";
const EndInput = "{End input}"; // the page's button

const rowsPrompt = "Zadej pocet radek:"; // as the screen shows it, without trailing blanks
const colsPrompt = "Zadej pocet sloupcu:";
const row = (cols) => `( [ \\d]\\d){${cols}}`;
const matrix = (rows, cols) => `Tisk matice(\\n${row(cols)}){${rows}}`;
const failure = (message) => `\\n?Exception EInOutError in module matice\\S* at .+\\.\\n${message}`;
// Output statements at a console: each prompt, the heading, each cell and each row end.
const statements = (rows, cols) =>
  [19, 21, 13].concat(...Array(rows).fill([...Array(cols).fill(3), 2]));

// Each case: steps of [what the screen ends with (a regex), the keys then typed]; the whole
// screen at the end; how the run ended; the sizes of the writes to standard output, when checked.
const cases = [
  {
    name: "typical dialogue",
    steps: [[rowsPrompt, "3" + Enter], [colsPrompt, "4" + Enter], [matrix(3, 4), Enter]],
    screen: `Zadej pocet radek: 3\nZadej pocet sloupcu: 4\n${matrix(3, 4)}`,
    end: { state: "exited", exitStatus: "0" },
    stdoutWrites: statements(3, 4),
    screenshot: "typical.png",
    readAloud: "Tisk matice", // in the rows that the terminal keeps for screen readers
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
    stdoutWrites: [19],
  },
  {
    name: "the End input button at the first prompt ends the input",
    steps: [[rowsPrompt, EndInput]],
    screen: `Zadej pocet radek: ${failure("Read beyond end of file\\.")}`,
    end: { state: "exited", exitStatus: "1" },
  },
  {
    name: "Ctrl+C ends the run at once, with no report",
    steps: [[rowsPrompt, "3" + Enter], [colsPrompt, "12" + CtrlC]],
    screen: "Zadej pocet radek: 3\nZadej pocet sloupcu: 12\\^C",
    end: { state: "interrupted" },
    stdoutWrites: [19, 21],
    noStderr: true,
  },
  {
    name: "run again gives a new run with a new seed",
    steps: [[rowsPrompt, "4" + Enter], [colsPrompt, "4" + Enter], [matrix(4, 4), Enter]],
    again: true,
    screen: `Zadej pocet radek: 4\nZadej pocet sloupcu: 4\n${matrix(4, 4)}`,
    end: { state: "exited", exitStatus: "0" },
    stdoutWrites: statements(4, 4),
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

async function press(page, keys) {
  for (const key of keys.match(/\{[^}]+\}|[^{]/gu)) {
    if (key === Enter) await page.keyboard.press("Enter");
    else if (key === Backspace) await page.keyboard.press("Backspace");
    else if (key === CtrlC || key === CtrlD) {
      await page.keyboard.down("Control");
      await page.keyboard.press(key === CtrlC ? "KeyC" : "KeyD");
      await page.keyboard.up("Control");
    } else if (key === EndInput) await page.click("#end-input");
    else await page.keyboard.type(key);
  }
}

// The matrix printed in a run: its rows.
function matrixOf(text) {
  return text.slice(text.indexOf("Tisk matice"));
}

async function runCase(page, origin, test) {
  const problems = [];
  let earlier = null;
  try {
    await page.goto(`${origin}/index.html`);
    await waitForStatus(page, "running");
    for (let run = 0; run < (test.again ? 2 : 1); ++run) {
      if (run > 0) {
        earlier = await screen(page);
        await page.click("#run-again");
        await waitForStatus(page, "running");
      }
      for (const [shown, keys] of test.steps) {
        await waitForScreenEnd(page, shown);
        await press(page, keys);
      }
      await waitForStatus(page, test.end.state);
    }
  } catch (e) {
    problems.push(e.message);
  }
  const text = await screen(page).catch(() => "");
  const status = await page.$eval("#status", (e) => ({ ...e.dataset, text: e.textContent }));
  const writes = await page.evaluate(() => window.maticePage?.hostLog.writes ?? []);
  const stdout = writes.filter((w) => w.fd === 1).map((w) => w.size);
  const shown = (sizes) => `${sizes.length} of sizes ${sizes.slice(0, 24)}${sizes.length > 24 ? ",..." : ""}`;
  if (problems.length === 0) {
    if (!new RegExp(`^${test.screen}$`).test(text)) problems.push("the screen is not as expected");
    if (status.exitStatus !== test.end.exitStatus) {
      problems.push(`exit status ${status.exitStatus}, expected ${test.end.exitStatus}`);
    }
    if (test.stdoutWrites && stdout.join() !== test.stdoutWrites.join()) {
      problems.push(`writes to standard output: ${shown(stdout)}; expected ${shown(test.stdoutWrites)}`);
    }
    if (test.noStderr && writes.some((w) => w.fd === 2)) problems.push("it wrote to standard error");
    if (earlier !== null && matrixOf(earlier) === matrixOf(text)) {
      problems.push("the second run printed the same matrix as the first");
    }
    if (test.readAloud) {
      // The terminal fills these rows when it next draws.
      await waitFor(page, `the terminal's rows for screen readers to hold "${test.readAloud}"`,
        (text) => document.querySelector(".xterm-accessibility-tree")?.textContent.includes(text),
        test.readAloud).catch((e) => problems.push(e.message));
    }
    if (test.screenshot) await page.screenshot({ path: join(outputFolder, test.screenshot) });
  } else {
    problems.push(`writes to standard output so far: ${shown(stdout)}`);
  }
  return { problems, text, status };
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

const started = Date.now();
mkdirSync(outputFolder, { recursive: true });
const { server, origin } = await serve(webFolder);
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
const loaded = new Map(); // every address the page asked for: the path of its file
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.evaluateOnNewDocument(`window.screenOfTest = ${screenInPage}`);
  const pageErrors = [];
  let reportPageError = null;
  page.on("pageerror", (e) => {
    pageErrors.push(String(e));
    reportPageError?.(new Error("the page met an error"));
  });
  page.on("request", (request) => {
    if (!request.url().startsWith("data:")) loaded.set(request.url(), new URL(request.url()).pathname);
  });
  for (const test of cases) {
    const caseStarted = Date.now();
    pageErrors.length = 0;
    pageFailed = new Promise((_, reject) => (reportPageError = reject));
    pageFailed.catch(() => {});
    const result = await runCase(page, origin, test);
    result.problems.push(...pageErrors.map((e) => `error on the page: ${e}`));
    const seconds = ((Date.now() - caseStarted) / 1000).toFixed(1);
    if (result.problems.length === 0) {
      console.log(`ok    ${test.name} (${seconds} s)`);
    } else {
      ++failed;
      console.log(`FAIL  ${test.name} (${seconds} s): ${result.problems.join("; ")}`);
      console.log(`      status: ${JSON.stringify(result.status)}`);
      console.log(`      screen:\n${result.text.split("\n").slice(0, 12).map((l) => `        |${l}`).join("\n")}`);
    }
  }
} finally {
  await browser.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
}

// The page is self-contained and small: it asked for nothing elsewhere, and what it loaded
// weighs at most weightLimit gzipped.
let total = 0;
console.log("loaded (gzip -9):");
for (const [url, path] of [...loaded].sort((a, b) => a[1].localeCompare(b[1]))) {
  if (!url.startsWith(`${origin}/`)) {
    ++failed;
    console.log(`FAIL  the page asked for ${url}, which is not its own`);
    continue;
  }
  const size = gzipSync(readFileSync(join(webFolder, path)), { level: 9 }).length;
  total += size;
  console.log(`  ${String(size).padStart(7)}  ${path.slice(1)}`);
}
console.log(`  ${String(total).padStart(7)}  in all (limit ${weightLimit})`);
if (total > weightLimit) {
  ++failed;
  console.log("FAIL  the page weighs more than its limit");
}
console.log(`screenshot: ${join(outputFolder, "typical.png")}`);
console.log(`${failed === 0 ? "passed" : `${failed} failed`} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exitCode = failed === 0 ? 0 : 1;
