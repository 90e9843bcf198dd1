// The page's service worker: keeps the page's files in a cache named by the release, so that the
// page, once opened, opens and runs with no network. A file comes from the network while there
// is one, so that a new build is seen at once, and the cache takes its copy; with no network it
// comes from the cache. The build writes the release and the list of files in place of the
// names in at signs.
const cacheName = "matice-@MATICE_VERSION@";
const files = [@MATICE_FILES@];
const kept = new Set(files.map((file) => new URL(file, self.registration.scope).href));

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files))
    .then(() => self.skipWaiting()));
});

// The caches of other releases go.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("matice-") && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  url.search = "";
  if (request.method !== "GET" || !kept.has(url.href)) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(cacheName).then((cache) => cache.put(url.href, copy)));
    }
    return response;
  }, () => caches.match(url.href, { cacheName }).then((cached) => cached ?? Response.error())));
});
