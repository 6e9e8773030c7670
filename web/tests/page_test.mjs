// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// The page in a real browser (CPG_BROWSER: chromium or firefox), checked
// against the console tools of a native build of the same sources: for each
// save of one table, the page gives the tool's bytes and the tool's message,
// whether it offers a download or writes the chosen file in place.
//
//   CPG_PAGE     the page built by the web preset
//   CPG_SITE     the installable site made from it (a folder)
//   CPG_SITE_ZIP the zip of that folder
//   CPG_VERSION  the version it must show
//   CPG_TOOLS    the console tools, in the build's order, ':' between them
//   CPG_SCREENSHOT  where to put a picture of the page after a patch
//                   (optional)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, readdir, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { launch, launchPersistent, serveFolder, servePage } from './browsers.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: the web preset's tests set it`);
  return value;
};
const browserName = env('CPG_BROWSER');
const pagePath = resolve(env('CPG_PAGE'));
const pageUrl = pathToFileURL(pagePath).href;
const sitePath = resolve(env('CPG_SITE'));
const siteZip = resolve(env('CPG_SITE_ZIP'));
const tools = env('CPG_TOOLS').split(':').map((path) => ({ name: basename(path), path: resolve(path) }));
const axeSource = await readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The size of the saves the tools patch.
const imageSize = 117713;
const saves = [
  ['a full-size save of random bytes', randomBytes(imageSize)],
  ['a save with a tail', randomBytes(imageSize + 4099)],
  ['a save one byte short', randomBytes(imageSize - 1)],
  ['an empty file', Buffer.alloc(0)],
];

// The console tool run on bytes as SAVE.CPG (null: no such file), with no
// file size allowed if unwritable: its title, its last message (each without
// the console's spaces) and the file it left. Into a pipe the tools write
// their Shift_JIS texts, which the page's UTF-8 ones must match.
async function runTool(tool, bytes, { unwritable = false } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'cpg-web-'));
  try {
    if (bytes) await writeFile(join(dir, 'SAVE.CPG'), bytes);
    const command = unwritable ? ['/bin/sh', ['-c', 'ulimit -f 0 && exec "$0"', tool.path]] : [tool.path, []];
    const run = spawnSync(...command, {
      cwd: dir, input: 'SAVE\n', env: { PATH: process.env.PATH },
    });
    if (run.error) throw run.error;
    const lines = new TextDecoder('shift_jis').decode(run.stdout).split('\n').map((line) => line.trim()).filter(Boolean);
    return { title: lines[0], message: lines.at(-1), bytes: bytes && await readFile(join(dir, 'SAVE.CPG')) };
  } finally {
    await rm(dir, { recursive: true });
  }
}

// Equal bytes, or the first offset where they differ.
function assertSameBytes(actual, expected, what) {
  const a = Buffer.from(actual), e = Buffer.from(expected);
  if (a.equals(e)) return;
  let at = 0;
  while (at < a.length && at < e.length && a[at] === e[at]) ++at;
  assert.fail(`${what}: ${a.length} bytes where ${e.length} were expected, first difference at ${at}`);
}

// What a test sees of the page, set up before the page's own script runs:
// every text that its status region shows, in the order shown (cpgShown),
// the files it offers (Firefox reports no download), any policy violation,
// and, with fileSystemAccess, a file picker that answers with SAVE.CPG of
// the origin's own file system, a real file handle, or, once a test sets
// window.cpgMeanwhile or window.cpgFailing, with a stand-in: its
// createWritable first runs cpgMeanwhile (the game saving, say) on the real
// handle, which may answer with a File that the handle gives from then on
// in place of the real one; it then gives the real writable but for the
// step that cpgFailing names: 'refused' or 'open' (createWritable itself
// refuses, as a refused permission or a place that takes no writes does),
// 'write' or 'close' (fails as on a full disk); window.cpgEnded tells that
// the page closed or aborted it. With cpgFailing 'picker', the picker
// itself is refused, as for want of a user's gesture. Without
// fileSystemAccess, no picker at all, as in Firefox or Safari.
function watch(fileSystemAccess) {
  window.cpgOffered = [];
  window.cpgViolations = [];
  window.cpgShown = [];
  document.addEventListener('DOMContentLoaded', () => {
    const region = document.querySelector('[role="status"]');
    new MutationObserver(() => window.cpgShown.push(region.textContent))
      .observe(region, { childList: true, characterData: true, subtree: true });
  });
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = createObjectURL(blob);
    window.cpgOffered.push({ url, blob });
    return url;
  };
  // The system's launch of the installed site with a file: the page's
  // consumer, for a test to hand it a file handle.
  Object.defineProperty(window, 'launchQueue',
    { value: { setConsumer: (consumer) => { window.cpgLaunch = consumer; } } });
  document.addEventListener('securitypolicyviolation',
    (e) => window.cpgViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  if (!fileSystemAccess) {
    delete window.showOpenFilePicker;
    return;
  }
  window.showOpenFilePicker = async () => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('SAVE.CPG');
    const { cpgMeanwhile: meanwhile, cpgFailing: failing } = window;
    if (failing === 'picker') throw new DOMException('must be handling a user gesture', 'SecurityError');
    if (!meanwhile && !failing) return [handle];
    const full = () => new DOMException('the disk is full', 'QuotaExceededError');
    const refusals = { refused: 'NotAllowedError', open: 'NoModificationAllowedError' };
    window.cpgEnded = false;
    let seen = null;
    return [{
      kind: 'file',
      name: handle.name,
      getFile: async () => seen ?? handle.getFile(),
      createWritable: async (options) => {
        seen = await meanwhile?.(root, handle);
        if (refusals[failing]) throw new DOMException('refused', refusals[failing]);
        const writable = await handle.createWritable(options);
        return {
          write: async (data) => {
            if (failing === 'write') throw full();
            return writable.write(data);
          },
          close: async () => {
            window.cpgEnded = true;
            if (failing !== 'close') return writable.close();
            await writable.abort();
            throw full();
          },
          abort: () => {
            window.cpgEnded = true;
            return writable.abort();
          },
        };
      },
    }];
  };
}

// SAVE.CPG in the origin's file system of the page, written and read back.
const putSave = (page, bytes) => page.evaluate(async (base64) => {
  const root = await navigator.storage.getDirectory();
  const writable = await (await root.getFileHandle('SAVE.CPG', { create: true })).createWritable();
  await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
  await writable.close();
}, bytes.toString('base64'));
const getSave = async (page) => Buffer.from(await page.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  const bytes = new Uint8Array(await (await (await root.getFileHandle('SAVE.CPG')).getFile()).arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}), 'base64');

// The page's result once it has one, announced: the headline and what
// became of the file, each in Japanese and English, which every result has,
// the name of the file it offers, if any, and every text that the status
// region showed on the way.
async function result(page) {
  const status = page.locator('[role="status"]:not([aria-busy])');
  await status.locator('#detail-en:not(:empty)').waitFor();
  const text = (id) => status.locator(`#${id}`).textContent();
  const offered = status.locator('#offer:not([hidden]) a');
  return {
    message: await text('message'), messageEn: await text('message-en'),
    detail: await text('detail'), detailEn: await text('detail-en'),
    offered: await offered.count() ? await offered.getAttribute('download') : null,
    shown: await page.evaluate(() => window.cpgShown),
  };
}

// The lines of each kind of result, Japanese and English: what became of
// the file on disk.
const says = {
  inPlace: [/ブラウザが「SAVE\.CPG」を書き換えたものに置き換えました。/, /replaced SAVE\.CPG with the patched save/],
  download: [/ディスク上のセーブは、ダウンロードした「SAVE\.CPG」と置き換えるまで元のまま.*番号が付く/,
    /save on disk is unchanged until you put the downloaded SAVE\.CPG in its place.*number added/],
  refused: [/許可されませんでした。何も書き込んでいません。ディスク上のセーブは元のまま/, /not allowed\. Nothing was written: the save on disk is unchanged/],
  changed: [/何も書き込んでいません。セーブは変わったまま/, /Nothing was written: the save is as it was changed/],
  cannotWrite: [/ブラウザはこのファイルに書き込めません。代わりにダウンロード.*元のまま/, /cannot write this file\. It is downloaded instead\..*unchanged/],
  failedWrite: [/書き込みに失敗しました.*代わりにダウンロード.*元のまま/, /Writing failed.*downloaded instead\..*unchanged/],
  unchanged: [/何も書き込んでいません。/, /Nothing was written/],
};
function assertSays(got, kind) {
  const [japanese, english] = says[kind];
  assert.match(got.detail, japanese);
  assert.match(got.detailEn, english);
  assert.ok(got.messageEn, 'an English headline');
}
// The completion message, never shown, not even for a moment, where the
// save on disk was not patched.
function assertNeverDone(got, done) {
  assert.deepEqual(got.shown.filter((shown) => shown.includes(done)), [], 'the completion message never shown');
}

describe(`the page in ${browserName}`, () => {
  // The tools' titles, and the messages of a patched save and of a save
  // not found, as the tools show them.
  let browser, server, titles, done, notFound, writeFailed;
  before(async () => {
    browser = await launch(browserName);
    server = await servePage(pagePath);
    titles = Object.fromEntries(await Promise.all(
      tools.map(async (tool) => [tool.name, (await runTool(tool, null)).title])));
    done = (await runTool(tools[0], Buffer.alloc(imageSize))).message;
    notFound = (await runTool(tools[0], null)).message;
    writeFailed = (await runTool(tools[0], Buffer.alloc(imageSize), { unwritable: true })).message;
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // A page of its own context (its own origin file system), ready to patch,
  // in browser or another, with or without the File System Access API (see
  // watch); requests, if given, gets the address of every request the page
  // makes.
  async function open(url, { from = browser, requests = null, fileSystemAccess = true, ...options } = {}) {
    const context = await from.newContext({ acceptDownloads: true, ...options });
    context.setDefaultTimeout(10000);
    if (requests) context.on('request', (request) => requests.push(request.url()));
    const page = await context.newPage();
    await page.addInitScript(watch, fileSystemAccess);
    await page.goto(url);
    await pickButton(page).and(page.locator(':enabled')).waitFor();
    return page;
  }
  const pickButton = (page) => page.getByRole('button', { name: /セーブファイルを選ぶ/ });
  const chooseTool = (page, tool) => page.getByRole('radio', { name: titles[tool.name] }).check();

  // The save chosen with the button of a page without the File System Access
  // API, which says that it offers a download, or dropped on the page as a
  // file of no disk: the message, and the file offered with its name, if any.
  async function patchByDownload(page, tool, bytes, { drop = false } = {}) {
    await chooseTool(page, tool);
    const download = browserName === 'chromium' ? new Promise((resolve) => page.once('download', resolve)) : null;
    if (drop) {
      const files = await page.evaluateHandle((base64) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'SAVE.CPG'));
        return transfer;
      }, bytes.toString('base64'));
      await page.locator('main').dispatchEvent('drop', { dataTransfer: files });
    } else {
      await page.getByText('The patched save is downloaded: put it in place of the old one.').waitFor();
      const chooser = page.waitForEvent('filechooser');
      await pickButton(page).click();
      await (await chooser).setFiles({ name: 'SAVE.CPG', mimeType: 'application/octet-stream', buffer: bytes });
    }
    const shown = await result(page);
    const count = await page.evaluate(() => window.cpgOffered.length);
    if (count === 0) return { ...shown, offered: null };
    if (download) {
      const file = await download;
      return { ...shown, offered: { name: file.suggestedFilename(), bytes: await readFile(await file.path()) } };
    }
    const offered = await page.evaluate(async () => {
      const link = document.getElementById('offer-link');
      const { blob } = window.cpgOffered.find((o) => o.url === link.href);
      return { name: link.download, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
    });
    return { ...shown, offered: { name: offered.name, bytes: Buffer.from(offered.bytes) } };
  }

  // The save as SAVE.CPG of the origin's file system, chosen with the button;
  // the copy of the save as it was before, if the page offers one.
  async function patchInPlace(page, tool, bytes) {
    await putSave(page, bytes);
    await chooseTool(page, tool);
    await pickButton(page).click();
    const got = await result(page);
    const before = got.offered && Buffer.from(await page.evaluate(async () => {
      const { blob } = window.cpgOffered.find((o) => o.url === document.getElementById('offer-link').href);
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    }));
    return { ...got, bytes: await getSave(page), before };
  }

  test('each save of the table gives the console tool\'s bytes and message', async (t) => {
    for (const tool of tools) {
      for (const [name, bytes] of saves) {
        const expected = await runTool(tool, bytes);
        const patched = expected.message === done;
        // A download leaves the save on disk as it was: the page does not
        // say that it is patched.
        await t.test(`${tool.name}, ${name}, offered as a download from the page opened from disk`, async () => {
          const page = await open(pageUrl, { fileSystemAccess: false });
          const got = await patchByDownload(page, tool, bytes);
          assertNeverDone(got, done);
          if (patched) {
            assertSays(got, 'download');
            assert.equal(got.offered?.name, 'SAVE.CPG');
            assertSameBytes(got.offered.bytes, expected.bytes, 'the file offered');
          } else {
            assert.equal(got.message, expected.message);
            assertSays(got, 'unchanged');
            assert.equal(got.offered, null, 'a refused save is not offered');
          }
          await page.context().close();
        });
        await t.test(`${tool.name}, ${name}, written in place`, async () => {
          const page = await open(server.url);
          const got = await patchInPlace(page, tool, bytes);
          assert.equal(got.message, expected.message);
          assertSameBytes(got.bytes, expected.bytes, 'the save');
          if (patched) {
            assertSays(got, 'inPlace');
            // The undo copy: the bytes read, under a name of its own.
            assert.equal(got.offered, 'SAVE-before-patch.CPG');
            assertSameBytes(got.before, bytes, 'the save as it was before');
          } else {
            assertNeverDone(got, done);
            assertSays(got, 'unchanged');
            assert.equal(got.offered, null, 'a refused save is not offered');
          }
          await page.context().close();
        });
      }
    }
  });

  test('the choice of tool is the build\'s tools, in its order, each by its title and name', async () => {
    const page = await open(pageUrl);
    const labels = page.locator('label').filter({ has: page.getByRole('radio') });
    assert.equal(await page.getByRole('radio').count(), tools.length);
    for (const [i, tool] of tools.entries()) {
      const label = await labels.nth(i).innerText();
      assert.ok(label.includes(titles[tool.name]) && label.includes(tool.name), label);
    }
    await page.context().close();
  });

  test('a save dropped on the page, from no disk, is offered as a download', async () => {
    const [, tool] = tools;
    const save = randomBytes(imageSize + 1);
    const expected = await runTool(tool, save);
    const page = await open(pageUrl);
    const got = await patchByDownload(page, tool, save, { drop: true });
    assertNeverDone(got, done);
    assertSays(got, 'download');
    assert.equal(got.offered?.name, 'SAVE.CPG');
    assertSameBytes(got.offered.bytes, expected.bytes, 'the file offered');
    await page.context().close();
  });

  test('in place, a save that the game wrote or removed after the read is left as it is, and not offered', async (t) => {
    const [tool] = tools;
    const read = randomBytes(imageSize);
    // What the game leaves; same time: other bytes that the handle reports
    // with the size and the time of change of the file read, as a save
    // rewritten with its time put back, or renamed into place, does.
    const changes = [
      ['longer', randomBytes(imageSize + 56)],
      ['of the same size, later', randomBytes(imageSize)],
      ['of the same size and time', randomBytes(imageSize), { sameTime: true }],
      ['removed', null],
    ];
    for (const [name, written, { sameTime = false } = {}] of changes) {
      await t.test(name, async () => {
        const page = await open(server.url);
        await page.evaluate(([base64, sameTime]) => {
          window.cpgMeanwhile = async (root, handle) => {
            if (base64 === null) return root.removeEntry('SAVE.CPG');
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const before = await handle.getFile();
            if (sameTime) return new File([bytes], before.name, { lastModified: before.lastModified });
            const writable = await handle.createWritable();
            await writable.write(bytes);
            return writable.close();
          };
        }, [written && written.toString('base64'), sameTime]);
        await putSave(page, read);
        await chooseTool(page, tool);
        await pickButton(page).click();
        const got = await result(page);
        assertNeverDone(got, done);
        assert.equal(got.offered, null, 'nothing offered');
        assert.deepEqual(await page.evaluate(() => window.cpgOffered.length), 0, 'no download made');
        if (written) {
          assertSays(got, 'changed');
          assert.match(got.messageEn, /changed after it was read/);
          assertSameBytes(await getSave(page), sameTime ? read : written, 'the save as the game left it');
          assert.ok(await page.evaluate(() => window.cpgEnded), 'the writable is aborted');
        } else {
          assert.equal(got.message, notFound);
          assertSays(got, 'unchanged');
          await assert.rejects(getSave(page), /NotFoundError|could not be found/);
        }
        await page.context().close();
      });
    }
  });

  // Each way in which writing in place does not happen, and what the page
  // then does: a refused permission and a changed file are never offered;
  // any other failure offers the patched save as a download, and says so.
  test('in place, a write that fails or is refused leaves the save as it was and says so, never done', async (t) => {
    const [tool] = tools;
    const save = randomBytes(imageSize);
    const patched = (await runTool(tool, save)).bytes;
    const cases = [
      ['the permission refused', 'refused', 'refused', false],
      ['a place that takes no writes', 'open', 'cannotWrite', true],
      ['the write failing', 'write', 'failedWrite', true],
      ['the close failing', 'close', 'failedWrite', true],
    ];
    for (const [name, failing, kind, offered] of cases) {
      await t.test(name, async () => {
        const page = await open(server.url);
        await page.evaluate((step) => { window.cpgFailing = step; }, failing);
        await putSave(page, save);
        await chooseTool(page, tool);
        const download = offered && browserName === 'chromium' ? page.waitForEvent('download') : null;
        await pickButton(page).click();
        const got = await result(page);
        assertNeverDone(got, done);
        assert.equal(got.message, writeFailed);
        assertSays(got, kind);
        assertSameBytes(await getSave(page), save, 'the save');
        if (failing === 'write' || failing === 'close') {
          assert.ok(await page.evaluate(() => window.cpgEnded), 'the writable is closed or aborted');
        }
        if (offered) {
          assert.equal(got.offered, 'SAVE.CPG');
          const bytes = await page.evaluate(async () => {
            const { blob } = window.cpgOffered.at(-1);
            return Array.from(new Uint8Array(await blob.arrayBuffer()));
          });
          assertSameBytes(Buffer.from(bytes), patched, 'the patched save offered');
          if (download) assert.equal((await download).suggestedFilename(), 'SAVE.CPG');
        } else {
          assert.equal(got.offered, null, 'a refused file is not offered');
          assert.equal(await page.evaluate(() => window.cpgOffered.length), 0, 'no download made');
        }
        await page.context().close();
      });
    }
  });

  test('a picker that the browser refuses falls back to a download, and the page says so', async () => {
    const [tool] = tools;
    const save = randomBytes(imageSize);
    const expected = await runTool(tool, save);
    const page = await open(server.url);
    await page.getByText('The file you choose is patched where it is.').waitFor();
    await page.evaluate(() => { window.cpgFailing = 'picker'; });
    await chooseTool(page, tool);
    const chooser = page.waitForEvent('filechooser');
    await pickButton(page).click();
    await page.getByText('The browser refused a patch in place. It is a download instead.').waitFor();
    await page.getByText('The patched save is downloaded: put it in place of the old one.').waitFor();
    assert.ok(await page.getByText('The file you choose is patched where it is.').isHidden(), 'the in-place line is gone');
    await (await chooser).setFiles({ name: 'SAVE.CPG', mimeType: 'application/octet-stream', buffer: save });
    const got = await result(page);
    assertNeverDone(got, done);
    assertSays(got, 'download');
    assert.match(got.detailEn, /^The browser refused a patch in place\./);
    assert.equal(got.offered, 'SAVE.CPG');
    const bytes = await page.evaluate(async () => Array.from(new Uint8Array(await window.cpgOffered.at(-1).blob.arrayBuffer())));
    assertSameBytes(Buffer.from(bytes), expected.bytes, 'the file offered');
    await page.context().close();
  });

  test('a file too large to hand back, or several dropped at once, are refused and not offered', async (t) => {
    const dir = await mkdtemp(join(tmpdir(), 'cpg-web-'));
    try {
      // A sparse file: larger than the page takes, no larger on disk than
      // a save.
      const large = join(dir, 'SAVE.CPG');
      await writeFile(large, randomBytes(imageSize));
      await truncate(large, 64 * 1024 * 1024 + 1);
      await t.test('too large', async () => {
        const page = await open(pageUrl, { fileSystemAccess: false });
        const chooser = page.waitForEvent('filechooser');
        await pickButton(page).click();
        await (await chooser).setFiles(large);
        const got = await result(page);
        assertNeverDone(got, done);
        assert.match(got.messageEn, /too large/);
        assert.match(got.detail, /64 MiB.*何も書き込んでいません/);
        assert.match(got.detailEn, /64 MiB.*Nothing was written/);
        assert.equal(await page.evaluate(() => window.cpgOffered.length), 0, 'nothing offered');
        await page.context().close();
      });
    } finally {
      await rm(dir, { recursive: true });
    }
    await t.test('two dropped at once', async () => {
      const page = await open(pageUrl);
      const files = await page.evaluateHandle(() => {
        const transfer = new DataTransfer();
        for (const name of ['SAVE1.CPG', 'SAVE2.CPG']) transfer.items.add(new File([new Uint8Array(117713)], name));
        return transfer;
      });
      await page.locator('main').dispatchEvent('drop', { dataTransfer: files });
      const got = await result(page);
      assertNeverDone(got, done);
      assert.match(got.messageEn, /One file at a time/);
      assert.match(got.detailEn, /None of the 2 was patched/);
      assert.equal(await page.evaluate(() => window.cpgOffered.length), 0, 'nothing offered');
      await page.context().close();
    });
  });

  test('with JavaScript off, the page says that it needs it, in both languages', async () => {
    const scriptless = await launch(browserName, [], { scripts: false });
    try {
      const page = await scriptless.newPage();
      await page.goto(pageUrl);
      const note = page.locator('noscript p');
      await note.waitFor();
      assert.match(await note.innerText(), new RegExp('このページには JavaScript が必要です。iPhone と iPad では「ファイル」アプリから開かず、' +
        'ウェブアドレスから開いてください。\\s+This page needs JavaScript\\. On iPhone and iPad, open it from its web address, ' +
        'not from the Files app\\.'));
    } finally {
      await scriptless.close();
    }
  });

  test('a write that the browser refuses or cannot finish leaves the save as it was', {
    skip: browserName !== 'chromium' && 'only Chromium lets a page write a file of the disk, and Firefox\'s ' +
      'origin file system counts its quota so that no save fits once and fails at its patch',
  }, async (t) => {
    const [tool] = tools;
    const save = randomBytes(imageSize);
    await t.test('the permission to write a dropped file refused', async () => {
      const refusing = await launch(browserName, ['--deny-permission-prompts']);
      const dir = await mkdtemp(join(tmpdir(), 'cpg-web-'));
      try {
        const path = join(dir, 'SAVE.CPG');
        await writeFile(path, save);
        const page = await open(pageUrl, { from: refusing });
        await chooseTool(page, tool);
        // A drop from outside the browser, as a file manager makes it: the
        // page gets a handle of the file on disk.
        const cdp = await page.context().newCDPSession(page);
        const data = { items: [], files: [path], dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
          await cdp.send('Input.dispatchDragEvent', { type, x: 20, y: 20, data });
        }
        const got = await result(page);
        assertNeverDone(got, done);
        assert.equal(got.message, writeFailed);
        assertSays(got, 'refused');
        assert.equal(await page.evaluate(() => window.cpgOffered.length), 0, 'a refused file is not offered');
        assertSameBytes(await readFile(path), save, 'the save');
        assert.deepEqual(await readdir(dir), ['SAVE.CPG'], 'nothing is left beside the save');
      } finally {
        await refusing.close();
        await rm(dir, { recursive: true });
      }
    });
    await t.test('the origin\'s storage full', async () => {
      const page = await open(server.url);
      await putSave(page, save);
      // Room for the save, not for the copy that the browser writes first.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Storage.overrideQuotaForOrigin',
        { origin: new URL(server.url).origin, quotaSize: Math.round(imageSize * 1.5) });
      await chooseTool(page, tool);
      await pickButton(page).click();
      const got = await result(page);
      assertNeverDone(got, done);
      assert.equal(got.message, writeFailed);
      assertSays(got, 'failedWrite');
      assertSameBytes(await getSave(page), save, 'the save');
      // The browser's copy of the save, aborted, is gone with the page's
      // writable: nothing beside the save, and the room it took is free.
      const left = await page.evaluate(async () => {
        const names = [];
        for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
        return { names, usage: (await navigator.storage.estimate()).usage };
      });
      assert.deepEqual(left.names, ['SAVE.CPG'], 'nothing beside the save');
      assert.ok(left.usage < imageSize * 1.5, `${left.usage} bytes used`);
      await page.context().close();
    });
  });

  test('the page asks for nothing but itself, opened from disk or served, and breaks none of its rules', async (t) => {
    for (const [where, url] of [['from disk', pageUrl], ['served', server.url]]) {
      await t.test(where, async () => {
        const requests = [];
        const served = server.requests.length;
        const page = await open(url, { requests, fileSystemAccess: false });
        assert.equal((await patchByDownload(page, tools[0], randomBytes(imageSize))).offered?.name, 'SAVE.CPG');
        // The patched save that the page hands to the browser's downloads.
        const offered = await page.evaluate(() => window.cpgOffered.map((o) => o.url));
        assert.deepEqual(await page.evaluate(() => window.cpgViolations), []);
        await page.context().close();
        if (url === server.url) {
          const inPlace = await open(url, { requests });
          assert.equal((await patchInPlace(inPlace, tools[1], randomBytes(imageSize))).message, done);
          assert.deepEqual(await inPlace.evaluate(() => window.cpgViolations), []);
          await inPlace.context().close();
          assert.deepEqual(server.requests.slice(served), ['/', '/']);
        }
        assert.deepEqual(requests.filter((r) => r !== url && !offered.includes(r)), []);
      });
    }
    // What a script in the page could try: its policy stops it before a
    // request leaves the browser. (No policy reaches WebRTC, which Chromium
    // lets send STUN packets under it: the page's script uses none.)
    await t.test('a script in the page can neither fetch nor load an image', async () => {
      const page = await open(server.url);
      const served = server.requests.length;
      assert.deepEqual(await page.evaluate(async (to) => {
        const sent = await fetch(to, { method: 'POST', body: 'save' }).then(() => 'sent', () => 'blocked');
        const image = new Image();
        const loaded = new Promise((resolve) => {
          image.onload = () => resolve('loaded');
          image.onerror = () => resolve('blocked');
        });
        image.src = `${to}.png`;
        return [sent, await loaded];
      }, `${server.url}upload`), ['blocked', 'blocked']);
      assert.deepEqual(server.requests.slice(served), []);
      await page.context().close();
    });
  });

  test('a browser that cannot run the module is told so, and the button stays disabled', async () => {
    const context = await browser.newContext();
    context.setDefaultTimeout(10000);
    const page = await context.newPage();
    // As an old browser, whose policy has no 'wasm-unsafe-eval', refuses it.
    await page.addInitScript(() => {
      WebAssembly.instantiate = async () => {
        throw new WebAssembly.CompileError('refused by the page\'s policy');
      };
    });
    await page.goto(pageUrl);
    await page.getByRole('status').getByText('This browser cannot run this page').waitFor();
    assert.ok(await pickButton(page).isDisabled(), 'the button is disabled');
    await context.close();
  });

  test('the page\'s colours, light and dark, and its faces for Latin text are sound', async (t) => {
    for (const colorScheme of ['light', 'dark']) {
      await t.test(`${colorScheme}: no fault of contrast or otherwise`, async () => {
        const from = colorScheme === 'dark' ? await launch(browserName, [], { darkMode: true }) : browser;
        try {
          const page = await open(server.url, { from, colorScheme });
          assert.ok(await page.evaluate((scheme) => matchMedia(`(prefers-color-scheme: ${scheme})`).matches, colorScheme),
            `the page is shown ${colorScheme}`);
          await page.evaluate(axeSource);
          const faults = await page.evaluate(async () => (await window.axe.run(document)).violations
            .map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`));
          assert.deepEqual(faults, []);
          await page.context().close();
        } finally {
          if (from !== browser) await from.close();
        }
      });
    }
    await t.test('Latin text in Japanese lines is drawn in a proportional face', async () => {
      const page = await open(pageUrl);
      const widths = await page.evaluate(() => ['iiiiiiii', 'MMMMMMMM'].map((letters) => {
        const span = document.createElement('span');
        span.textContent = letters;
        document.querySelector('.copy').append(span);
        return span.getBoundingClientRect().width;
      }));
      assert.ok(widths[0] < widths[1] * 0.6, `widths of i and M: ${widths.join(', ')}`);
      await page.context().close();
    });
  });

  test('an accessibility checker finds no fault, and the keyboard alone patches a save', async () => {
    const page = await open(server.url);
    await page.getByText('Keep a copy of the save before the first patch: a patch cannot be undone.').waitFor();
    const faults = async () => {
      await page.evaluate(axeSource);
      return page.evaluate(async () => (await window.axe.run(document)).violations
        .map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`));
    };
    assert.deepEqual(await faults(), []);
    const [, tool] = tools;
    const save = randomBytes(imageSize);
    await putSave(page, save);
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowDown');
    assert.ok(await page.getByRole('radio', { name: titles[tool.name] }).isChecked());
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    const expected = await runTool(tool, save);
    assert.equal((await result(page)).message, expected.message);
    assertSameBytes(await getSave(page), expected.bytes, 'the save');
    // Where a second save would be chosen from.
    assert.ok(await pickButton(page).evaluate((button) => button === document.activeElement), 'the button keeps the focus');
    assert.deepEqual(await faults(), []);
    await page.context().close();
  });

  test('at a phone\'s width nothing is cut off, and the page shows its version', async () => {
    const width = 360;
    const page = await open(server.url, { viewport: { width, height: 740 } });
    assert.equal((await patchInPlace(page, tools[0], randomBytes(imageSize))).message, done);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
      'no scrolling sideways');
    for (const part of [pickButton(page), page.getByRole('status'), page.getByRole('radio').last()]) {
      const box = await part.boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width, `${part} within ${width} pixels`);
    }
    const version = env('CPG_VERSION');
    await page.getByText(`cpg_tools ${version}`).waitFor();
    assert.match(await page.title(), new RegExp(`cpg_tools ${version.replaceAll('.', '\\.')}$`));
    // The picture of the page, Japanese texts and all, after a patch.
    if (process.env.CPG_SCREENSHOT) {
      await page.screenshot({ path: process.env.CPG_SCREENSHOT, fullPage: true, caret: 'initial' });
    }
    await page.context().close();
  });

  // The site as a host serves it, from a copy of the built folder that a
  // test may change; a second host, of another origin, counts what reaches
  // it.
  describe('the installable site', () => {
    let site, other, dir;
    before(async () => {
      dir = await mkdtemp(join(tmpdir(), 'cpg-site-'));
      for (const name of await readdir(sitePath)) await writeFile(join(dir, name), await readFile(join(sitePath, name)));
      site = await serveFolder(dir);
      other = await servePage(pagePath);
    });
    after(async () => {
      await site?.stop();
      await other?.close();
      await rm(dir, { recursive: true });
    });

    // The site's page once its service worker controls it.
    async function visit(url = site.url) {
      const page = await open(url);
      await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
      return page;
    }

    test('it carries the page\'s own script and style, and its zip the folder as it is', async () => {
      const [page, index] = await Promise.all([readFile(pagePath, 'utf8'), readFile(join(sitePath, 'index.html'), 'utf8')]);
      const parts = (html) => [...html.matchAll(/<(script|style)>([^]*?)<\/\1>/g)].map((m) => m[2]);
      assert.deepEqual(parts(index).slice(0, 2), parts(page), 'the same style and script');
      assert.equal(index.match(/Content-Security-Policy" content="([^"]*)"/)[1], page.match(/Content-Security-Policy" content="([^"]*)"/)[1]);
      const unzipped = await mkdtemp(join(tmpdir(), 'cpg-zip-'));
      try {
        const run = spawnSync('cmake', ['-E', 'tar', 'xf', siteZip], { cwd: unzipped });
        assert.equal(run.status, 0, `${run.stderr}`);
        assert.deepEqual((await readdir(unzipped)).sort(), (await readdir(sitePath)).sort());
        for (const name of await readdir(sitePath)) {
          assertSameBytes(await readFile(join(unzipped, name)), await readFile(join(sitePath, name)), name);
        }
      } finally {
        await rm(unzipped, { recursive: true });
      }
    });

    test('the browser finds it installable', {
      skip: browserName !== 'chromium' && 'Firefox installs no site and has no installability check',
    }, async () => {
      // A profile of its own: the browser installs nothing from a
      // private one.
      const profile = await mkdtemp(join(tmpdir(), 'cpg-profile-'));
      const context = await launchPersistent(browserName, profile);
      try {
        const page = await context.newPage();
        await page.goto(site.url);
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        const cdp = await context.newCDPSession(page);
        assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
        assert.deepEqual((await cdp.send('Page.getAppManifest')).errors, []);
      } finally {
        await context.close();
        await rm(profile, { recursive: true });
      }
    });

    test('with the host stopped after the first visit, it patches as the page from disk does', async () => {
      const [tool] = tools;
      const save = randomBytes(imageSize);
      const expected = await runTool(tool, save);
      // A host of its own, for the others to keep theirs.
      const host = await serveFolder(dir);
      const page = await visit(host.url);
      await host.stop();
      await page.reload();
      await pickButton(page).and(page.locator(':enabled')).waitFor();
      const got = await patchInPlace(page, tool, save);
      assert.equal(got.message, expected.message);
      assertSameBytes(got.bytes, expected.bytes, 'the save');
      await page.context().close();
    });

    test('a returning player gets an update on the next visit', async () => {
      const page = await visit();
      const index = join(dir, 'index.html');
      const old = await readFile(index, 'utf8');
      try {
        await writeFile(index, old.replace('this page works offline', 'this page is updated, and works offline'));
        await page.reload();
        await page.getByText('this page is updated').waitFor();
      } finally {
        await writeFile(index, old);
        await page.context().close();
      }
    });

    test('every probe of a connection is refused, and nothing reaches another origin', async () => {
      const page = await visit();
      const probes = await page.evaluate(async (to) => {
        const tried = {};
        tried.fetch = await fetch(to, { method: 'POST', body: 'save' }).then(() => 'sent', () => 'blocked');
        tried.image = await new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve('loaded');
          image.onerror = () => resolve('blocked');
          image.src = `${to}image.png`;
        });
        tried.socket = await new Promise((resolve) => {
          try {
            const socket = new WebSocket(to.replace('http', 'ws'));
            socket.onopen = () => resolve('open');
            socket.onerror = () => resolve('blocked');
          } catch {
            resolve('blocked');
          }
        });
        tried.worker = await navigator.serviceWorker.register(`${to}sw.js`).then(() => 'registered', () => 'blocked');
        return tried;
      }, other.url);
      assert.deepEqual(probes, { fetch: 'blocked', image: 'blocked', socket: 'blocked', worker: 'blocked' });
      assert.deepEqual(other.requests, [], 'nothing reached the other origin');
      assert.ok((await page.evaluate(() => window.cpgViolations)).length >= 3, 'the policy refused them');
      await page.context().close();
    });

    test('a save opened with the installed site from the system is patched in place', async () => {
      const [, tool] = tools;
      const save = randomBytes(imageSize);
      const expected = await runTool(tool, save);
      const page = await visit();
      await putSave(page, save);
      await chooseTool(page, tool);
      await page.evaluate(async () => {
        const handle = await (await navigator.storage.getDirectory()).getFileHandle('SAVE.CPG');
        window.cpgLaunch({ files: [handle] });
      });
      const got = await result(page);
      assert.equal(got.message, expected.message);
      assertSameBytes(await getSave(page), expected.bytes, 'the save');
      await page.context().close();
    });
  });
});
