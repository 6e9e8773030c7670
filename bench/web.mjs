// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Figures of the web page: its size and its module's, what the installable
// site (the folder site beside the page) adds to it, and in each browser the
// time from navigation to ready, opened from disk and from the site offline
// (its host stopped after the first visit), and the time of one patch, as
// the page itself measures them (the mark cpg-ready, the measure cpg-patch:
// the save's bytes into the module, the tool's load, patch set and save, and
// the bytes back out). Run by run.sh; alone, after the web preset's build and
// `npm ci --prefix web`:
//   node bench/web.mjs build/web/cpg_tools-VERSION.html build/web/cpg_tools.wasm
import { randomBytes } from 'node:crypto';
import { readdir, stat } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { browserNames, launch, serveFolder } from '../web/tests/browsers.mjs';

const [pagePath, modulePath] = process.argv.slice(2);
if (!modulePath) {
  console.error('usage: node bench/web.mjs PAGE MODULE');
  process.exit(2);
}
const loads = 21, patches = 201;
const kib = (bytes) => `${bytes} bytes (${(bytes / 1024).toFixed(1)} KiB)`;
const pageSize = (await stat(pagePath)).size;
console.log(`Page: ${kib(pageSize)}, goal at most 16 KiB; ` +
  `its module: ${kib((await stat(modulePath)).size)}, goal at most 4 KiB`);
// The site's files but for the page's own bytes, which its index.html holds.
const sitePath = join(dirname(pagePath), 'site');
let siteSize = -pageSize;
for (const name of await readdir(sitePath)) siteSize += (await stat(join(sitePath, name))).size;
console.log(`The site adds ${kib(siteSize)} beside the page, goal at most 8 KiB`);

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const summary = (values) => `median ${median(values).toFixed(3)}, mean ` +
  `${(values.reduce((a, b) => a + b, 0) / values.length).toFixed(3)}, ` +
  `min ${sorted(values)[0].toFixed(3)}, max ${sorted(values).at(-1).toFixed(3)}`;

console.log(`Headless; ready: from the start of the navigation to the ` +
  `page's mark, ${loads} loads opened from disk and as many from the site offline, goal within 2× from disk; one patch: a run of the page's first tool, on a full-size save of random bytes, ` +
  `${patches} runs. Milliseconds, as precise as each browser's clock lets a page see ` +
  `(Firefox rounds its clock to the millisecond, with jitter):`);
for (const name of browserNames) {
  const browser = await launch(name);
  try {
    const page = await browser.newPage();
    const readyAt = async (load) => {
      const ready = [];
      for (let i = 0; i < loads; ++i) {
        await load();
        await page.locator('#pick:enabled').waitFor();
        ready.push(await page.evaluate(() => performance.getEntriesByName('cpg-ready')[0].startTime));
      }
      return ready;
    };
    const site = await serveFolder(sitePath);
    await page.goto(site.url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await site.stop();
    const offline = await readyAt(() => page.reload());
    const ready = await readyAt(() => page.goto(pathToFileURL(pagePath).href));
    // Each save chosen as the file input hands it over, one after another.
    const times = await page.evaluate(async ([base64, count]) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const input = document.getElementById('file');
      const result = document.getElementById('detail-en');
      for (let i = 0; i < count; ++i) {
        const shown = new Promise((resolve) => {
          new MutationObserver((changes, observer) => {
            if (!result.textContent) return;
            observer.disconnect();
            resolve();
          }).observe(result, { childList: true, characterData: true, subtree: true });
        });
        const files = new DataTransfer();
        files.items.add(new File([bytes], 'SAVE.CPG'));
        input.files = files.files;
        input.dispatchEvent(new Event('change'));
        await shown;
      }
      return performance.getEntriesByName('cpg-patch').map((m) => m.duration);
    }, [randomBytes(117713).toString('base64'), patches]);
    console.log(`  ${name} ${browser.version()}: ready from disk ${summary(ready)}; ` +
      `from the site offline ${summary(offline)}; one patch ${summary(times)}`);
  } finally {
    await browser.close();
  }
}
