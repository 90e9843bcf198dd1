// The page test's cases of the page as an app that people keep (run by page_test.mjs): a new
// build reaches a returning user whole; the saved page starts on a network that connects but
// never answers, from a host that answers with an error or redirects, beside another release on
// the same host, and after the browser's storage was cleared. Each case has a host of its own (a
// new port, so an origin that the browser has not seen) and its own tab.
import { spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, utimesSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const sourceTree = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const day = 24 * 3600;

// Every file's time a day back, as a release's zip unpacked gives them: a host that sends no
// caching headers then leaves each file "fresh" in the browser's cache for hours. Or a day ahead:
// the browser's cache then holds nothing fresh, and each load asks the host.
function setTimes(folder, days) {
  const then = Date.now() / 1000 + days * day;
  for (const file of readdirSync(folder, { recursive: true })) utimesSync(join(folder, file), then, then);
}
const ageFiles = (folder) => setTimes(folder, -1);

// Another build of the page in folder, as a change to the page's script, its title and its
// module gives one; its service worker made again as the build makes it, where the worker is
// one that the build fills in (cmake/web_worker.py).
function makeBuild(folder, name) {
  const index = join(folder, "index.html");
  writeFileSync(index, readFileSync(index, "utf8").replace(/<title>[^<]*<\/title>/, `<title>matice ${name}</title>`));
  writeFileSync(join(folder, "page.js"), `${readFileSync(join(folder, "page.js"), "utf8")}\n` +
    `document.documentElement.dataset.build = ${JSON.stringify(name)};\n`);
  // A custom section at the module's end: the same program, other bytes.
  const content = Buffer.concat([Buffer.from([1]), Buffer.from("b"), Buffer.from(name)]);
  const section = Buffer.concat([Buffer.from([0, content.length]), content]);
  writeFileSync(join(folder, "matice.wasm"), Buffer.concat([readFileSync(join(folder, "matice.wasm")), section]));
  const worker = join(folder, "service-worker.js");
  spawnSync("python3", [join(sourceTree, "cmake", "web_worker.py"), worker, folder, "1.0.0",
    join(folder, "start.js")], { stdio: "ignore" });
}

// The SHA-256 of each file of a folder.
function digests(folder) {
  const result = {};
  for (const file of readdirSync(folder, { recursive: true })) {
    if (statSync(join(folder, file)).isFile()) {
      result[file] = createHash("sha256").update(readFileSync(join(folder, file))).digest("hex");
    }
  }
  return result;
}

// What this origin's caches hold: for each cache, each address's path and the SHA-256 of its
// body.
function cachedInPage() {
  return (async () => {
    const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
    const result = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      result[name] = {};
      for (const request of await cache.keys()) {
        const body = await (await cache.match(request)).arrayBuffer();
        result[name][new URL(request.url).pathname] = hex(await crypto.subtle.digest("SHA-256", body));
      }
    }
    return result;
  })();
}

// A host of the page for a case: python3's static server, or one made here that redirects
// index.html to the folder, or one that takes connections and never answers, or one that
// answers every request with 503; each on port 0 (a new one) or on the port given.
async function host(kind, folder, port = 0, extraHeaders = {}) {
  if (kind === "python") {
    const server = spawn("python3", ["-u", "-m", "http.server", String(port), "--bind", "127.0.0.1",
      "--directory", folder], { stdio: ["ignore", "pipe", "ignore"] });
    const found = await new Promise((resolvePort, reject) => {
      let said = "";
      server.stdout.on("data", (data) => {
        said += data;
        const match = said.match(/port (\d+)/);
        if (match) resolvePort(Number(match[1]));
      });
      server.on("exit", (code) => reject(new Error(`the static server ended (${code}): ${said}`)));
    });
    const ended = new Promise((resolveEnd) => server.on("exit", resolveEnd));
    return { port: found, origin: `http://127.0.0.1:${found}`,
      close: async () => { if (server.exitCode === null) { server.kill(); await ended; } } };
  }
  let server;
  const requests = []; // the path of each request, for the hosts made here
  if (kind === "silent") {
    const sockets = new Set();
    server = createTcpServer((socket) => {
      sockets.add(socket);
      socket.on("error", () => {});
    });
    server.closeAll = () => sockets.forEach((socket) => socket.destroy());
  } else {
    server = createServer((request, response) => {
      const path = decodeURIComponent(new URL(request.url, "http://host").pathname);
      requests.push(path);
      if (kind === "503") {
        response.writeHead(503, { "Content-Type": "text/html" });
        response.end("<!doctype html><title>Service Unavailable</title><p>The host is down.</p>");
      } else if (kind === "subpath" && !path.startsWith("/sub/") && path !== "/sub") {
        response.writeHead(404);
        response.end();
      } else if (kind === "redirect" && path.endsWith("/index.html")) {
        response.writeHead(308, { Location: path.slice(0, -"index.html".length) });
        response.end();
      } else {
        // The subpath host serves the folder at /sub/, and its index.html at /sub too.
        const inFolder = kind === "subpath" ? (path === "/sub" ? "/" : path.slice(4)) : path;
        const file = join(folder, inFolder.endsWith("/") ? `${inFolder}index.html` : inFolder);
        let body;
        try {
          body = readFileSync(file);
        } catch {
          response.writeHead(404);
          response.end();
          return;
        }
        const types = { html: "text/html", js: "text/javascript", css: "text/css", wasm: "application/wasm",
          svg: "image/svg+xml", png: "image/png", webmanifest: "application/manifest+json" };
        const headers = { "Content-Type": types[file.split(".").pop()] ?? "application/octet-stream", ...extraHeaders };
        // A host that changes what it serves: a comment of its own in each index.html, and the
        // other files fresh for an hour.
        if (kind === "changing" && file.endsWith(".html")) body = Buffer.concat([body, Buffer.from(`<!-- ${requests.length} -->\n`)]);
        else if (kind === "changing") headers["Cache-Control"] = "max-age=3600";
        else headers["Last-Modified"] = statSync(file).mtime.toUTCString();
        response.writeHead(200, headers);
        response.end(body);
      }
    });
    server.closeAll = () => server.closeAllConnections();
  }
  await new Promise((resolveListen) => server.listen(port, "127.0.0.1", resolveListen));
  const found = server.address().port;
  return { port: found, origin: `http://127.0.0.1:${found}`, requests,
    close: () => new Promise((resolveClose) => { server.closeAll(); server.close(resolveClose); }) };
}

// The terminal's text, wrapped rows joined again.
function terminalTextInPage() {
  const buffer = window.maticePage.term.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; ++i) {
    const line = buffer.getLine(i);
    if (line.isWrapped && lines.length > 0) lines[lines.length - 1] += line.translateToString(true);
    else lines.push(line.translateToString(true));
  }
  return lines.join("\n").trim();
}

// What a registration of the page has: its workers' states, the caches, the notice.
function registrationInPage() {
  return navigator.serviceWorker.getRegistration().then(async (registration) => ({
    installing: registration?.installing?.state ?? null, waiting: registration?.waiting?.state ?? null,
    active: registration?.active?.state ?? null, caches: await caches.keys(),
    notice: document.getElementById("update")?.hidden === false,
    status: document.getElementById("status").textContent, page: typeof build === "string" ? build : "older" }));
}

export function keptPageCases({ browser, webFolder, olderWebFolder, earlierWebFolder, outputFolder, waitFor,
  waitForStatus, waitLimit }) {
  const folders = [];
  // A copy of the page's folder (or of another build's) whose files are a day old, or a day
  // ahead (nothing fresh).
  const copy = (days = 1, from = webFolder) => {
    const folder = mkdtempSync(join(tmpdir(), "matice-page-kept-"));
    folders.push(folder);
    cpSync(from, folder, { recursive: true });
    setTimes(folder, days);
    return folder;
  };
  // The host's folder made this build's in place of the one it held, its files DAYS ahead.
  const replaceWithThisBuild = (folder, days) => {
    for (const file of readdirSync(folder)) rmSync(join(folder, file), { recursive: true, force: true });
    cpSync(webFolder, folder, { recursive: true });
    setTimes(folder, days);
  };
  // A visit in a new tab: the page's status is running; the tab stays open.
  const visit = async (url, page = null) => {
    page ??= await browser.newPage();
    await page.bringToFront();
    await page.goto(url, { timeout: waitLimit });
    await waitForStatus(page, "running");
    return page;
  };
  const controlled = (page) => waitFor(page, "the service worker to control the page",
    () => navigator.serviceWorker?.controller?.state === "activated");
  // Two visits, as a returning user makes them: the second is the service worker's.
  const twice = async (url) => {
    const page = await visit(url);
    await controlled(page);
    await visit(url, page);
    await settled(page);
    return page;
  };
  // The browser's HTTP cache emptied, as days later: only the service worker's copies are left.
  const forget = async (page) => (await page.createCDPSession()).send("Network.clearBrowserCache");
  // The page opened in a tab once its host is gone: it must load and run from its copies, or
  // problems says what did not load; the tab is closed.
  const opensOffline = async (page, url, what, problems) => {
    await page.goto(url, { timeout: waitLimit })
      .catch((e) => problems.push(`offline, ${what} did not load: ${e.message.split("\n")[0]}`));
    if (problems.length === 0) await waitForStatus(page, "running");
    await page.close();
  };
  // Until the page's check for a new worker has ended: the host's files may change then.
  const settled = (page) => page.evaluate(() => navigator.serviceWorker.getRegistration()
    .then((registration) => registration?.update()));

  const cases = [
    {
      name: "a new build reaches a returning user whole, on the user's word or at the next start",
      async run() {
        const problems = [];
        const folder = copy(-1);
        const server = await host("python", folder);
        try {
          let page = await twice(`${server.origin}/`);
          makeBuild(folder, "B");
          ageFiles(folder);
          await visit(`${server.origin}/`, page);
          await waitFor(page, "the notice that a new version is ready", () =>
            document.getElementById("update")?.hidden === false).catch(async (e) => {
            throw new Error(`${e.message}: ${JSON.stringify(await page.evaluate(async () => {
              const registration = await navigator.serviceWorker.getRegistration();
              return { title: document.title, active: registration?.active?.state, waiting: registration?.waiting?.state,
                installing: registration?.installing?.state, caches: await caches.keys(),
                controller: navigator.serviceWorker.controller?.state, status: document.getElementById("status").dataset };
            }))}`);
          });
          await page.screenshot({ path: join(outputFolder, "update-notice.png") });
          // Every file that the origin keeps is the host's: none of the build before.
          const onDisk = digests(folder);
          // Not in the middle of a run: Update then waits for the run's end.
          await page.keyboard.type("3\n");
          await waitFor(page, "the run to be under way", () =>
            document.getElementById("status").dataset.untouched === undefined);
          await page.click("#update-now");
          const during = await page.evaluate(() => ({ title: document.title,
            notice: document.getElementById("update").textContent }));
          if (during.title !== "matice" || !/when this run ends/.test(during.notice)) {
            problems.push(`Update during a run: ${JSON.stringify(during)}`);
          }
          await page.keyboard.type("4\n\n");
          await waitFor(page, "the page to load build B", () =>
            document.title === "matice B" && document.documentElement.dataset.build === "B")
            .catch(async (e) => {
              throw new Error(`${e.message}: ${JSON.stringify(await page.evaluate(() => ({
                title: document.title, build: document.documentElement.dataset.build,
                status: document.getElementById("status").textContent,
                notice: document.getElementById("update").textContent,
                focus: document.activeElement?.className })))}`);
            });
          await waitForStatus(page, "running");
          // The printout of the run that Update waited for is still on the screen.
          const shown = await page.evaluate(terminalTextInPage);
          if (!/^Zadej pocet radek: 3\nZadej pocet sloupcu: 4\n.+(\n.+){3}\n/.test(shown)) {
            problems.push(`after the update the screen no longer shows the printout: ${JSON.stringify(shown.slice(0, 80))}`);
          }
          const keptAfter = await page.evaluate(cachedInPage);
          for (const [name, files] of Object.entries(keptAfter)) {
            for (const [path, digest] of Object.entries(files)) {
              const file = path.slice(1) === "" ? "index.html" : path.slice(1);
              if (onDisk[file] !== digest) problems.push(`the cache ${name} keeps ${path} of another build`);
            }
          }
          if (Object.keys(keptAfter).length !== 1) {
            problems.push(`after the update the origin keeps ${Object.keys(keptAfter).length} caches`);
          }
          const wasm = await page.evaluate(async () =>
            new TextDecoder().decode((await (await fetch("matice.wasm")).arrayBuffer()).slice(-1)));
          if (wasm !== "B") problems.push("the page's module is not build B's");
          // A build C: a visit finds it, and the next start, once the tab has closed, runs it.
          await settled(page);
          makeBuild(folder, "C");
          ageFiles(folder);
          await visit(`${server.origin}/`, page);
          await waitFor(page, "the notice that build C is ready", () =>
            document.getElementById("update")?.hidden === false);
          await page.close();
          page = await visit(`${server.origin}/index.html`);
          await waitFor(page, "the next start to load build C", () =>
            document.title === "matice C" && document.documentElement.dataset.build === "C");
          await waitForStatus(page, "running");
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "an update from the build users have is whole online and offline, in every tab, with no notice",
      async run() {
        const problems = [];
        if (!olderWebFolder) return ["no older build of the page to update from (tests/web/older_build.sh)"];
        // A day ahead: nothing is fresh in the browser's cache, so that the older worker, which
        // asks the host first, gives the page the host's new files at once.
        const folder = copy(1, olderWebFolder);
        const server = await host("python", folder);
        try {
          const page = await twice(`${server.origin}/`);
          // The host now has this build, in place of the older one.
          replaceWithThisBuild(folder, 2); // later than the older build's, which a host compares
          await page.reload({ timeout: waitLimit });
          await waitForStatus(page, "running");
          // The new worker installs and is taken at once, and the older release's cache goes.
          await waitFor(page, "the new build to be taken, with one cache left", () =>
            navigator.serviceWorker.getRegistration().then(async (r) => !r.installing && !r.waiting &&
              r.active?.state === "activated" && (await caches.keys()).length === 1))
            .catch(async (e) => {
              const state = await page.evaluate(registrationInPage);
              problems.push(`${e.message}: ${state.waiting ? "a new worker waits, though the page runs its build already; " : ""}` +
                `the caches ${JSON.stringify(state.caches)}`);
            });
          if ((await page.evaluate(registrationInPage)).notice) {
            problems.push("the page offers a new version, though it runs it already");
          }
          await page.screenshot({ path: join(outputFolder, "update-from-older.png") });
          await server.close();
          const second = await browser.newPage();
          for (const [what, tab] of [["the first tab", page], ["a second tab", second]]) {
            await (tab === page ? tab.reload({ timeout: waitLimit }) : tab.goto(`${server.origin}/`, { timeout: waitLimit }))
              .catch((e) => problems.push(`offline, ${what} did not load: ${e.message.split("\n")[0]}`));
            await waitForStatus(tab, "running").catch(async (e) =>
              problems.push(`offline, in ${what}: ${e.message}: ${await tab.$eval("#status", (e) => e.textContent)}`));
          }
          await second.close();
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "an update from an earlier build of this page: its notice's Update loads this build, whole offline",
      async run() {
        const problems = [];
        if (!earlierWebFolder) return ["no earlier build of the page to update from (tests/web/older_build.sh)"];
        const folder = copy(1, earlierWebFolder);
        const server = await host("python", folder);
        try {
          const page = await twice(`${server.origin}/`);
          replaceWithThisBuild(folder, 2);
          await page.reload({ timeout: waitLimit });
          await waitFor(page, "the earlier build's notice", () => document.getElementById("update")?.hidden === false);
          await page.click("#update-now");
          await waitFor(page, "this build to load", () => typeof build === "string" &&
            document.getElementById("status").dataset.state === "running");
          await waitFor(page, "one cache", () => navigator.serviceWorker.getRegistration().then(async (r) =>
            !r.waiting && r.active?.state === "activated" && (await caches.keys()).length === 1))
            .catch(async (e) => problems.push(`${e.message}: ${JSON.stringify((await page.evaluate(registrationInPage)).caches)}`));
          await server.close();
          await forget(page);
          await page.reload({ timeout: waitLimit }).catch((e) => problems.push(`offline, the page did not load: ${e.message.split("\n")[0]}`));
          await waitForStatus(page, "running").catch(async (e) =>
            problems.push(`offline: ${e.message}: ${await page.$eval("#status", (e) => e.textContent)}`));
          if (!await page.evaluate(() => typeof build === "string")) problems.push("offline, the earlier build runs");
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "two tabs: each shows the notice, and once one takes the update the other's Update works",
      async run() {
        const problems = [];
        const folder = copy(-1);
        const server = await host("python", folder);
        const tabs = [];
        try {
          tabs.push(await twice(`${server.origin}/index.html`));
          tabs.push(await visit(`${server.origin}/index.html`));
          const errors = [];
          tabs.forEach((tab, i) => tab.on("pageerror", (e) => errors.push(`tab ${i + 1}: ${e.message}`)));
          makeBuild(folder, "B");
          setTimes(folder, -0.5); // later than build A's, which a host compares
          for (const [i, tab] of tabs.entries()) {
            await visit(`${server.origin}/index.html`, tab);
            await waitFor(tab, `the notice in tab ${i + 1}`, () => document.getElementById("update")?.hidden === false)
              .catch(async (e) => {
                throw new Error(`${e.message}: ${JSON.stringify(await tab.evaluate(registrationInPage))}`);
              });
          }
          for (const [i, tab] of tabs.entries()) {
            await tab.bringToFront();
            await tab.screenshot({ path: join(outputFolder, `update-notice-tab${i + 1}.png`) });
          }
          for (const [i, tab] of [...tabs.entries()].reverse()) {
            await tab.bringToFront();
            await waitFor(tab, `the notice in tab ${i + 1}`, () => document.getElementById("update")?.hidden === false)
              .catch(async (e) => {
                throw new Error(`${e.message}: ${JSON.stringify(await tab.evaluate(registrationInPage))}`);
              });
            await tab.click("#update-now");
            await waitFor(tab, `Update to load build B in tab ${i + 1}`, () => document.title === "matice B")
              .catch((e) => problems.push(e.message));
          }
          problems.push(...errors);
        } catch (e) {
          problems.push(e.message);
        } finally {
          for (const tab of tabs) await tab.close();
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "a first visit asks the host once for each file: the worker keeps what the page received",
      async run() {
        const problems = [];
        const folder = copy(-1);
        const server = await host("plain", folder);
        try {
          const page = await visit(`${server.origin}/index.html`);
          await waitFor(page, "the worker's cache to be whole", () => navigator.serviceWorker.getRegistration()
            .then(async (r) => r?.active?.state === "activated" && (await caches.keys()).length === 1));
          const counts = {};
          for (const path of server.requests) counts[path] = (counts[path] ?? 0) + 1;
          const again = Object.entries(counts).filter(([, count]) => count > 1);
          if (again.length > 0) problems.push(`the host was asked again for ${again.map(([p, n]) => `${p} (${n})`).join(", ")}`);
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "a host that changes index.html: the status says the page cannot be kept, and the host is asked no more",
      async run() {
        const problems = [];
        const folder = copy(-1);
        const server = await host("changing", folder);
        try {
          const page = await visit(`${server.origin}/index.html`);
          await waitFor(page, "the worker to install", () => navigator.serviceWorker.getRegistration()
            .then((r) => !r?.installing));
          await settled(page);
          await visit(`${server.origin}/index.html`, page);
          await settled(page);
          const before = server.requests.length;
          await visit(`${server.origin}/index.html`, page);
          await settled(page);
          const asked = server.requests.slice(before).filter((path) => !/\/(index\.html|service-worker\.js)$/.test(path));
          if (asked.length > 0) problems.push(`a third visit asked the host for ${asked.length} files: ${[...new Set(asked)].join(" ")}`);
          await waitFor(page, "a line that says the page cannot be kept", () =>
            /cannot be kept/.test(document.getElementById("offline")?.textContent) &&
              document.getElementById("offline").hidden === false).catch((e) => problems.push(e.message));
          await page.screenshot({ path: join(outputFolder, "host-changes-files.png") });
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "framed far below the fold, the page leaves the focus where the page around has it",
      async run() {
        const problems = [];
        const folder = copy();
        writeFileSync(join(folder, "around.html"), "<!doctype html><title>around</title><input id=search autofocus>" +
          "<div style='height:3000px'></div><iframe src='index.html' width=800 height=600></iframe>");
        const server = await host("python", folder);
        try {
          const page = await browser.newPage();
          await page.bringToFront();
          await page.goto(`${server.origin}/around.html`, { waitUntil: "domcontentloaded" });
          const frame = await (await page.waitForSelector("iframe")).contentFrame();
          await waitForStatus(frame, "running");
          await page.keyboard.type("12");
          const where = await page.evaluate(() => ({ focus: document.activeElement?.id || document.activeElement?.tagName,
            typed: document.getElementById("search").value }));
          if (where.focus !== "search" || where.typed !== "12") {
            problems.push(`the page around has the focus at ${where.focus}, and its search field holds ${JSON.stringify(where.typed)}`);
          }
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    // A strict host: the page runs, or says what refuses it, each apart from the others.
    ...[
      { name: "a host whose policy is style-src 'self': the terminal readable, and the status says so",
        headers: { "Content-Security-Policy": "style-src 'self'" }, path: "/index.html",
        check: () => {
          const line = document.getElementById("policy");
          const rows = getComputedStyle(document.querySelector(".xterm-rows")).color;
          const screen = getComputedStyle(document.getElementById("screen")).backgroundColor;
          return document.getElementById("status").dataset.state === "running" && line && !line.hidden &&
            /style-src/.test(line.textContent) && rows !== screen;
        } },
      { name: "a host whose policy requires Trusted Types for scripts: the page runs",
        headers: { "Content-Security-Policy": "require-trusted-types-for 'script'" }, path: "/index.html",
        check: () => document.getElementById("status").dataset.state === "running" },
      { name: "the folder's address without its slash, on a host that does not add it: the page says to add it",
        kind: "subpath", path: "/sub",
        check: () => getComputedStyle(document.getElementById("not-started")).visibility === "visible" &&
          document.getElementById("not-started").offsetHeight > 0 },
      { name: "in a frame sandboxed without allow-same-origin: the page says so",
        frame: "allow-scripts", path: "/around.html",
        check: () => document.getElementById("status").dataset.state === "failed" &&
          /sandboxes it without allow-same-origin/.test(document.getElementById("status").textContent) },
    ].map((strict) => ({
      name: strict.name,
      async run() {
        const problems = [];
        const folder = copy();
        if (strict.frame) {
          writeFileSync(join(folder, "around.html"), "<!doctype html><title>around</title>" +
            `<iframe sandbox="${strict.frame}" src="index.html" width=800 height=600></iframe>`);
        }
        const server = await host(strict.kind ?? "plain", folder, 0, strict.headers);
        try {
          const page = await browser.newPage();
          await page.bringToFront(); // a tab behind others draws no frames, and its waits stall
          await page.goto(`${server.origin}${strict.path}`, { waitUntil: "domcontentloaded" });
          const where = strict.frame ? await (await page.waitForSelector("iframe")).contentFrame() : page;
          await waitFor(where, "the page to run or to say what refuses it", strict.check).catch(async (e) => {
            problems.push(`${e.message}: ${await where.evaluate(() => [...document.querySelectorAll("#status, #policy, #not-started")]
              .map((e) => `${e.id}: ${e.textContent.trim().slice(0, 120)}`).join("; ") +
              ` (the terminal's text ${getComputedStyle(document.querySelector(".xterm-rows") ?? document.body).color} ` +
              `on ${getComputedStyle(document.getElementById("screen")).backgroundColor})`).catch(() => "")}`);
          });
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    })),
    ...["silent", "503"].map((kind) => ({
      name: kind === "silent" ? "the saved page starts at once from a host that connects and never answers"
        : "the saved page starts from a host that answers 503",
      async run() {
        const problems = [];
        const folder = copy();
        let server = await host("python", folder);
        try {
          const first = await twice(`${server.origin}/index.html`);
          await first.close();
          const port = server.port;
          await server.close();
          server = await host(kind, folder, port);
          const page = await browser.newPage();
          const started = Date.now();
          await page.goto(`${server.origin}/index.html`, { timeout: 5000, waitUntil: "domcontentloaded" })
            .catch((e) => problems.push(`the page did not load within 5 s (${e.message.split("\n")[0]})`));
          if (problems.length === 0) {
            await waitForStatus(page, "running");
            console.log(`      from the ${kind} host, matice ran after ${Date.now() - started} ms`);
          }
          await page.close();
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    })),
    {
      name: "two releases on one host each keep their copy: /a/ opens offline after /b/",
      async run() {
        const problems = [];
        const parent = mkdtempSync(join(tmpdir(), "matice-page-kept-"));
        folders.push(parent);
        cpSync(webFolder, join(parent, "a"), { recursive: true });
        cpSync(webFolder, join(parent, "b"), { recursive: true });
        makeBuild(join(parent, "b"), "B");
        setTimes(parent, 1);
        const server = await host("python", parent);
        try {
          const a = await twice(`${server.origin}/a/index.html`);
          const b = await twice(`${server.origin}/b/index.html`);
          await server.close();
          await forget(a);
          await a.close();
          await b.close();
          await opensOffline(await browser.newPage(), `${server.origin}/a/index.html`, "/a/", problems);
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "storage cleared while the worker stays: one visit online keeps every file again",
      async run() {
        const problems = [];
        const folder = copy();
        const server = await host("python", folder);
        try {
          const page = await twice(`${server.origin}/index.html`);
          const cdp = await page.createCDPSession();
          await cdp.send("Storage.clearDataForOrigin", { origin: server.origin, storageTypes: "cache_storage" });
          await visit(`${server.origin}/index.html`, page);
          // Every file that the page's folder holds, but the licences and the worker itself.
          const files = readdirSync(folder, { recursive: true })
            .filter((file) => statSync(join(folder, file)).isFile() && !/(^|\/)LICENSE|^service-worker\.js$/.test(file));
          await waitFor(page, `the caches to hold the ${files.length} files again`, (files) =>
            Promise.all(files.map((file) => caches.match(new URL(file, location.href).href)))
              .then((found) => found.every(Boolean)), files).catch(async (e) => {
            const found = await page.evaluate((files) => Promise.all(files.map((file) =>
              caches.match(new URL(file, location.href).href))).then((found) => found.filter(Boolean).length), files);
            problems.push(`${e.message}: ${found} of ${files.length}`);
          });
          await server.close();
          await forget(page);
          await opensOffline(page, `${server.origin}/index.html`, "the page", problems);
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
    {
      name: "a host that redirects index.html to the folder: the installed page opens offline",
      async run() {
        const problems = [];
        const folder = copy();
        const server = await host("redirect", folder);
        try {
          const page = await twice(`${server.origin}/index.html`);
          await server.close();
          await forget(page);
          await opensOffline(page, `${server.origin}/index.html`, "index.html", problems);
        } catch (e) {
          problems.push(e.message);
        } finally {
          await server.close();
        }
        return problems;
      },
    },
  ];
  const cleanUp = () => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true }));
  return { cases, cleanUp };
}
