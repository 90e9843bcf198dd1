// The page's service worker: keeps the page's files so that the page, once opened, opens and runs
// with no network, and with a network that connects but never answers. It keeps one whole set of
// files per build, each checked against its revision (the start of its SHA-256) and fetched past
// the browser's HTTP cache, and serves every load from that one set. A new build, found by the
// browser's check of this file, installs as a whole beside it and waits until the page takes it
// (start.js). The build writes the line that begins "const build" (cmake/web_worker.py): the
// release, the build's id (the digest of the revisions) and each file's revision.
const build = { version: "", id: "", files: {} };

const scope = self.registration.scope;
// The caches of this scope only: another release of the page may keep its own on the same host.
const ownCaches = `matice ${scope} `;
const cacheName = `${ownCaches}${build.id}`;
const revisions = new Map(Object.entries(build.files).map(([name, revision]) =>
  [new URL(name, scope).href, revision]));
// The folder's own address serves index.html.
const index = new URL("index.html", scope).href;

async function revisionOf(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return [...digest].map((byte) => byte.toString(16).padStart(2, "0")).join("").slice(0, 16);
}

// Fetches every file of this build from the host, and keeps them once all have come, each as
// this build has it. The copies kept are never redirected responses, which a browser refuses for
// a page's own address: a host may redirect index.html to the folder.
async function fill() {
  const files = await Promise.all([...revisions].map(async ([url, revision]) => {
    const response = await fetch(url, { cache: "reload" });
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    const bytes = await response.arrayBuffer();
    if ((await revisionOf(bytes)) !== revision) throw new Error(`${url}: not of build ${build.id}`);
    const type = response.headers.get("Content-Type");
    return [url, new Response(bytes, { headers: type ? { "Content-Type": type } : {} })];
  }));
  const cache = await caches.open(cacheName);
  await Promise.all(files.map(([url, response]) => cache.put(url, response)));
}

self.addEventListener("install", (event) => event.waitUntil(fill()));

self.addEventListener("message", (event) => {
  if (event.data === "take this build") event.waitUntil(self.skipWaiting());
});

// The caches of this scope's other builds go.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith(ownCaches) &&
      name !== cacheName).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// A file missing from the set (the browser's storage was cleared while this worker stayed) comes
// from the network, and the whole set is fetched again meanwhile.
let refilling = null;

async function respond(event, url) {
  const cached = await caches.match(url, { cacheName });
  if (cached) return cached;
  refilling ??= fill().finally(() => (refilling = null));
  event.waitUntil(refilling.catch(() => {}));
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
