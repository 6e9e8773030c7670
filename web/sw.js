// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
'use strict';
// The site's service worker. It serves the site's own files, network first:
// a returning player gets the files of the host as they are now, and, where
// the host does not answer within a moment, the copies that this worker put
// in its cache when it was installed, named by the digest of these very
// files. Requests for anything else are not its own: it leaves them to the
// browser, and the site's policies refuse them.
const CACHE = 'cpg-@DIGEST@';
const FILES = ['./', 'index.html', 'manifest.webmanifest'];
const TIMEOUT_MS = 3000;
const own = (url) => FILES.some((file) => new URL(file, self.registration.scope).href === url.origin + url.pathname);

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});
self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('cpg-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

const fromNetwork = async (request) => {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), TIMEOUT_MS);
  try {
    const response = await fetch(request, { signal: controller.signal, cache: 'no-cache' });
    if (!response.ok) throw new Error(`${response.status}`);
    return response;
  } finally {
    clearTimeout(timer);
  }
};
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || !own(url)) return;
  event.respondWith(fromNetwork(event.request).catch(async () => {
    const kept = await caches.open(CACHE).then((cache) => cache.match(event.request, { ignoreSearch: true }));
    return kept ?? Response.error();
  }));
});
