// A first visit to the page on a throttled phone: the time from the navigation's start to the
// first prompt on the terminal, for each folder given, served by a small server that gzips as
// common static hosts do, in a new browser profile each time (nothing cached), with the network
// at 562.5 ms of latency, 1.47 Mbit/s down and 675 kbit/s up and the CPU 4 times slower. The
// folders take turns, try by try, and the best of the tries is each one's figure; it prints when
// each of the files that the first prompt needs was asked for and when it had come. It measures;
// it fails on no time (compare folders measured side by side, never one time alone). With
// --uncompressed the server sends every file as it is, as python3 -m http.server does.
// Usage: node tests/web/first_visit.mjs FOLDER... [--tries=3] [--uncompressed]
//        (CHROMIUM names the browser)
import { readFileSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

const folders = process.argv.slice(2).filter((arg) => !arg.startsWith("--")).map((folder) => resolve(folder));
const tries = Number(process.argv.find((arg) => arg.startsWith("--tries="))?.slice(8) ?? 3);
const uncompressed = process.argv.includes("--uncompressed");
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
const network = { offline: false, latency: 562.5, downloadThroughput: (1474.4 * 1024) / 8,
  uploadThroughput: (675 * 1024) / 8 };
const cpuSlowdown = 4;
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".svg": "image/svg+xml", ".png": "image/png",
  ".webmanifest": "application/manifest+json" };
const compressed = /^(text\/|application\/(wasm|manifest\+json)|image\/svg)/;

// Serves a folder, gzipping what a static host gzips; a folder's address serves its index.html.
async function serve(folder) {
  const server = createServer((request, response) => {
    let path = join(folder, decodeURIComponent(new URL(request.url, "http://host").pathname));
    try {
      if (statSync(path).isDirectory()) path = join(path, "index.html");
      const type = types[extname(path)] ?? "application/octet-stream";
      let body = readFileSync(path);
      const headers = { "Content-Type": type };
      if (!uncompressed && compressed.test(type) && /\bgzip\b/.test(request.headers["accept-encoding"] ?? "")) {
        body = gzipSync(body, { level: 6 });
        headers["Content-Encoding"] = "gzip";
        headers.Vary = "Accept-Encoding";
      }
      response.writeHead(200, headers);
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolveListen) => server.listen(0, "127.0.0.1", resolveListen));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// One first visit: the first prompt's time in ms, and each file's request and arrival.
async function visit(origin) {
  const profile = mkdtempSync(join(tmpdir(), "matice-first-visit-"));
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, userDataDir: profile,
    args: [...(process.getuid?.() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--no-first-run",
      "--disable-background-networking", "--disable-component-update"] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 412, height: 823, isMobile: true, hasTouch: true, deviceScaleFactor: 1.75 });
    const cdp = await page.createCDPSession();
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", network);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: cpuSlowdown });
    await page.goto(`${origin}/`, { waitUntil: "domcontentloaded", timeout: 60000 });
    await page.waitForFunction(() => {
      const term = window.maticePage?.term;
      if (!term) return false;
      const line = term.buffer.active.getLine(term.buffer.active.cursorY)?.translateToString(true);
      if (line?.startsWith("Zadej pocet radek:") && window.firstPromptOfTest === undefined) {
        window.firstPromptOfTest = performance.now();
      }
      return window.firstPromptOfTest !== undefined;
    }, { timeout: 60000, polling: "raf" });
    return await page.evaluate(() => ({
      prompt: window.firstPromptOfTest,
      files: performance.getEntriesByType("resource").map((entry) => ({
        name: new URL(entry.name).pathname, start: entry.startTime, end: entry.responseEnd })),
      document: performance.getEntriesByType("navigation")[0].responseEnd,
    }));
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

const served = [];
for (const folder of folders) served.push({ folder, ...(await serve(folder)), times: [], best: null });
try {
  for (let i = 0; i < tries; ++i) {
    for (const site of served) {
      const result = await visit(site.origin);
      site.times.push(result.prompt);
      if (!site.best || result.prompt < site.best.prompt) site.best = result;
    }
  }
} finally {
  for (const site of served) site.server.close();
}
for (const { folder, times, best } of served) {
  console.log(`${folder}: the first prompt after ${times.map((t) => Math.round(t)).join(", ")} ms; ` +
    `best ${Math.round(best.prompt)} ms`);
  console.log(`  / had come at ${Math.round(best.document)} ms; in the best visit (asked for - had come, ms):`);
  for (const file of best.files.filter((file) => /\.(js|wasm)$/.test(file.name)).sort((a, b) => a.start - b.start)) {
    console.log(`  ${String(Math.round(file.start)).padStart(6)} - ${String(Math.round(file.end)).padStart(6)}  ${file.name}`);
  }
}
