// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
'use strict';
// The site's own script, which the page opened from disk does not carry:
// it registers the service worker that keeps the site's files for visits
// offline.
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
