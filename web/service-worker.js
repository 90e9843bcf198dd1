// The page's service worker: keeps the page's files so that the page, once opened, opens and runs
// with no network, and with a network that connects but never answers. It keeps one whole set of
// files per build, each checked against its revision (the start of its SHA-256), and serves every
// load from that one set. It takes each file as the page has just received it (the browser's
// HTTP cache), and asks the host again only for one whose bytes are not this build's; a host that
// still gives other bytes (one that changes what it serves) leaves the page with no copies, and
// the worker then says so to the page and asks no more. A new build, found by the browser's check
// of this file, installs as a whole beside it and waits until the page takes it (start.js). The
// build writes the line that begins "const build" (cmake/web_worker.py): the release, the build's
// id (the digest of the revisions) and each file's revision.
const build = { version: "", id: "", files: {} };

const scope = self.registration.scope;
// The caches of this scope only: another release of the page may keep its own on the same host.
const ownCaches = `matice ${scope} `;
const cacheName = `${ownCaches}${build.id}`;
// Those of the first releases, named by the release alone.
const olderCaches = /^matice-\d/;
const revisions = new Map(Object.entries(build.files).map(([name, revision]) =>
  [new URL(name, scope).href, revision]));
// The folder's own address serves index.html.
const index = new URL("index.html", scope).href;
// Kept in place of the files when the host changes them: this build cannot be kept whole.
const notWhole = new URL("service-worker.js?not-whole", scope).href;

async function revisionOf(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("").slice(0, 16);
}

// One file as this build has it, or null: first as the browser has it already, then from the
// host past the HTTP cache.
async function fileOfBuild(url, revision) {
  for (const cache of ["default", "reload"]) {
    const response = await fetch(url, { cache });
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    const bytes = await response.arrayBuffer();
    if ((await revisionOf(bytes)) === revision) {
      const type = response.headers.get("Content-Type");
      return new Response(bytes, { headers: type ? { "Content-Type": type } : {} });
    }
  }
  return null;
}

// Keeps every file of this build once all have come, each as this build has it; or, when the
// host gives other bytes for one, that this build cannot be kept. The copies kept are never
// redirected responses, which a browser refuses for a page's own address: a host may redirect
// index.html to the folder.
async function fill() {
  const files = await Promise.all([...revisions].map(async ([url, revision]) =>
    [url, await fileOfBuild(url, revision)]));
  const changed = files.filter(([, response]) => response === null).map(([url]) => url);
  const cache = await caches.open(cacheName);
  if (changed.length > 0) {
    await cache.put(notWhole, new Response(JSON.stringify(changed.map((url) => url.slice(scope.length)))));
    return;
  }
  await Promise.all(files.map(([url, response]) => cache.put(url, response)));
  await cache.delete(notWhole);
}

self.addEventListener("install", (event) => event.waitUntil(fill()));

// What the page asks: which build this is and whether it is kept whole; or to take it now.
self.addEventListener("message", (event) => {
  if (event.data === "take this build") event.waitUntil(self.skipWaiting());
  if (event.data === "which build" && event.ports[0]) {
    event.waitUntil(caches.match(notWhole, { cacheName }).then((marker) => marker?.json())
      .then((changed) => event.ports[0].postMessage({ id: build.id, changed: changed ?? null })));
  }
});

// The caches of this scope's other builds go, and those of the first releases: this build's
// set is whole by now.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => (name.startsWith(ownCaches) &&
      name !== cacheName) || olderCaches.test(name)).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// A file missing from the set (the browser's storage was cleared while this worker stayed) comes
// from the network, and the whole set is fetched again meanwhile; not when the host changes the
// files.
let refilling = null;

async function respond(event, url) {
  const cached = await caches.match(url, { cacheName });
  if (cached) return cached;
  if (!(await caches.match(notWhole, { cacheName }))) {
    refilling ??= fill().finally(() => (refilling = null));
    event.waitUntil(refilling.catch(() => {}));
  }
  return fetch(event.request);
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  const url = new URL(event.request.url);
  url.search = "";
  url.hash = "";
  const kept = url.href === scope ? index : url.href;
  if (revisions.has(kept)) event.respondWith(respond(event, kept));
});
