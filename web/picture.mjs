// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// README's picture of the page: the built page in Debian's Chromium at a
// phone's width, after a patch in place of a save of random bytes (a file of
// the origin's own file system, handed to the page as the picker would hand
// the chosen one), with the version the page shows at its foot.
//   node web/picture.mjs build/web/cpg_tools-VERSION.html docs/web-page.png
import { randomBytes } from 'node:crypto';
import { launch, servePage } from './tests/browsers.mjs';

const [pagePath, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node web/picture.mjs PAGE PICTURE');
  process.exit(2);
}
const browser = await launch('chromium');
const server = await servePage(pagePath);
try {
  const page = await browser.newPage({ viewport: { width: 360, height: 740 } });
  await page.addInitScript(() => {
    window.showOpenFilePicker = async () => [await (await navigator.storage.getDirectory()).getFileHandle('SAVE.CPG')];
  });
  await page.goto(server.url);
  await page.evaluate(async (base64) => {
    const handle = await (await navigator.storage.getDirectory()).getFileHandle('SAVE.CPG', { create: true });
    const writable = await handle.createWritable();
    await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    await writable.close();
  }, randomBytes(117713).toString('base64'));
  await page.getByRole('button', { name: /セーブファイルを選ぶ/ }).click();
  await page.getByRole('status').getByText('The browser has replaced SAVE.CPG').waitFor();
  await page.screenshot({ path: out, fullPage: true, caret: 'initial' });
} finally {
  await browser.close();
  await server.close();
}
