'use strict';
// The site's own script, which the page opened from disk does not carry:
// it registers the service worker that keeps the site's files for visits
// offline.
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
