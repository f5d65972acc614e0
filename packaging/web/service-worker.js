// Keeps the page's files for a visit without a network. The code's files
// carry a hash of their content in their names (packaging/web/page.cmake
// fills in `code` and `build`), so the kept copy of one is the file itself,
// taken from the cache first. Every other file is asked of the server first,
// revalidated whatever caching headers the server sends, and kept as it comes
// back; only when the server cannot be reached is the kept copy used. So a
// new build, or a picture or song replaced on the server, shows on the next
// reload.
"use strict";

const code = /*@code@*/{};
const build = /*@build@*/"";
// One cache per build: a new one is filled before it takes over, and the
// old ones are dropped once it has.
const prefix = "raftlamp";
const keep = `${prefix}-${build}`;
const hashed = new Set(Object.values(code));
const files = ["./", "index.html", ...hashed, "data/bg.png", "data/coppermoth.xm",
               "manifest.webmanifest", "icons/raftlamp-32.png", "icons/raftlamp-180.png",
               "icons/raftlamp-192.png", "icons/raftlamp-512.png"];
const isHashed = (url) => url.origin === self.location.origin &&
  hashed.has(url.pathname.slice(url.pathname.lastIndexOf("/") + 1));

// All of them on the first visit, not only what that visit happened to ask
// for; one that cannot be fetched is left out.
self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(keep);
    await Promise.all(files.map(async (file) => {
      try {
        const response = await fetch(file, { cache: hashed.has(file) ? "default" : "no-cache" });
        if (response.ok) await cache.put(file, response);
      } catch (error) {
        console.warn(file + ": " + error);
      }
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => event.waitUntil((async () => {
  for (const name of await caches.keys())
    if (name !== keep && (name === prefix || name.startsWith(prefix + "-"))) await caches.delete(name);
  await self.clients.claim();
})()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== "GET" || url.origin !== self.location.origin) return;
  event.respondWith((async () => {
    if (isHashed(url)) {
      const kept = await caches.match(request, { cacheName: keep, ignoreSearch: true });
      if (kept) return kept;
    }
    try {
      const response = await fetch(request, isHashed(url) ? {} : { cache: "no-cache" });
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(keep).then((cache) => cache.put(request, copy)));
      }
      return response;
    } catch (error) {
      const kept = await caches.match(request, { cacheName: keep, ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
