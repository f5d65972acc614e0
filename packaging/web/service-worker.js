// Keeps the page's files for a visit without a network. Every request asks
// the server first, as the page would without this, and keeps what comes
// back; only when the server cannot be reached is the kept copy used. So a
// picture or song replaced on the server shows on the next reload, and the
// page's own caching choices (data/ revalidated) stand.
"use strict";

const keep = "raftlamp";
const files = ["./", "index.html", "raftlamp.js", "raftlamp.wasm", "raftsound.wasm", "data/bg.png",
               "data/coppermoth.xm", "manifest.webmanifest", "icons/raftlamp-32.png",
               "icons/raftlamp-180.png", "icons/raftlamp-192.png", "icons/raftlamp-512.png"];

// All of them on the first visit, not only what that visit happened to ask
// for; one that cannot be fetched is left out.
self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(keep);
    await Promise.all(files.map(async (file) => {
      try {
        const response = await fetch(file, { cache: "no-cache" });
        if (response.ok) await cache.put(file, response);
      } catch (error) {
        console.warn(file + ": " + error);
      }
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    try {
      const response = await fetch(request);
      if (response.ok) {
        const copy = response.clone();
        event.waitUntil(caches.open(keep).then((cache) => cache.put(request, copy)));
      }
      return response;
    } catch (error) {
      const kept = await caches.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
