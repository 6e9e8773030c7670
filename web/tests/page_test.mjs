// The page in a real browser (CPG_BROWSER: chromium or firefox), checked
// against the console tools of a native build of the same sources: for each
// save of one table, the page gives the tool's bytes and the tool's message,
// whether it offers a download or writes the chosen file in place.
//
//   CPG_PAGE     the page built by the web preset
//   CPG_VERSION  the version it must show
//   CPG_Z_VIERIS, CPG_TARNOK  the console tools
//   CPG_SCREENSHOT  where to put a picture of the page after a patch
//                   (optional)
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { launch, servePage } from './browsers.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: the web preset's tests set it`);
  return value;
};
const browserName = env('CPG_BROWSER');
const pagePath = resolve(env('CPG_PAGE'));
const pageUrl = pathToFileURL(pagePath).href;
const tools = [
  { name: 'Z_vieris', path: resolve(env('CPG_Z_VIERIS')) },
  { name: 'tarnok', path: resolve(env('CPG_TARNOK')) },
];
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
// the files it offers (Firefox reports no download), any policy violation,
// and a file picker that answers with SAVE.CPG of the origin's own file
// system, a real file handle, or with a stand-in whose createWritable first
// runs window.cpgMeanwhile (the game saving, say) on the real handle.
function watch() {
  window.cpgOffered = [];
  window.cpgViolations = [];
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = createObjectURL(blob);
    window.cpgOffered.push({ url, blob });
    return url;
  };
  document.addEventListener('securitypolicyviolation',
    (e) => window.cpgViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  window.showOpenFilePicker = async () => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('SAVE.CPG');
    const meanwhile = window.cpgMeanwhile;
    if (!meanwhile) return [handle];
    return [{
      kind: 'file',
      name: handle.name,
      getFile: () => handle.getFile(),
      createWritable: async (options) => {
        await meanwhile(root, handle);
        return handle.createWritable(options);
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

// The page's result once it has one, announced: the message and the
// English line, which every result has.
async function result(page) {
  await page.getByRole('status').locator('#detail-en:not(:empty)').waitFor();
  return { message: await page.locator('#message').textContent(), detail: await page.locator('#detail-en').textContent() };
}

describe(`the page in ${browserName}`, () => {
  // The tools' titles, and the messages of a patched save and of a save
  // not found, as the tools show them.
  let browser, server, titles, done, notFound;
  before(async () => {
    browser = await launch(browserName);
    server = await servePage(pagePath);
    titles = Object.fromEntries(await Promise.all(
      tools.map(async (tool) => [tool.name, (await runTool(tool, null)).title])));
    done = (await runTool(tools[0], Buffer.alloc(imageSize))).message;
    notFound = (await runTool(tools[0], null)).message;
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  // A page of its own context (its own origin file system), ready to patch,
  // in browser or another; requests, if given, gets the address of every
  // request the page makes.
  async function open(url, { from = browser, requests = null, ...options } = {}) {
    const context = await from.newContext({ acceptDownloads: true, ...options });
    context.setDefaultTimeout(10000);
    if (requests) context.on('request', (request) => requests.push(request.url()));
    const page = await context.newPage();
    await page.addInitScript(watch);
    await page.goto(url);
    await page.getByRole('button', { name: /セーブファイルを選ぶ/ }).and(page.locator(':enabled')).waitFor();
    return page;
  }
  const chooseTool = (page, tool) => page.getByRole('radio', { name: titles[tool.name] }).check();

  // The save chosen with the file input, as where the page offers a
  // download, or dropped on the page as a file of no disk: the message, and
  // the file offered with its name, if any.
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
      await page.locator('#file').setInputFiles({ name: 'SAVE.CPG', mimeType: 'application/octet-stream', buffer: bytes });
    }
    const shown = await result(page);
    const count = await page.evaluate(() => window.cpgOffered.length);
    if (count === 0) return { ...shown, offered: null };
    if (download) {
      const file = await download;
      return { ...shown, offered: { name: file.suggestedFilename(), bytes: await readFile(await file.path()) } };
    }
    const offered = await page.evaluate(async () => {
      const link = document.getElementById('save-again');
      const { blob } = window.cpgOffered.find((o) => o.url === link.href);
      return { name: link.download, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
    });
    return { ...shown, offered: { name: offered.name, bytes: Buffer.from(offered.bytes) } };
  }

  // The save as SAVE.CPG of the origin's file system, chosen with the button.
  const pickButton = (page) => page.getByRole('button', { name: /セーブファイルを選ぶ/ });
  async function patchInPlace(page, tool, bytes) {
    await putSave(page, bytes);
    await chooseTool(page, tool);
    await pickButton(page).click();
    return { ...(await result(page)), bytes: await getSave(page) };
  }

  test('each save of the table gives the console tool\'s bytes and message', async (t) => {
    for (const tool of tools) {
      for (const [name, bytes] of saves) {
        const expected = await runTool(tool, bytes);
        const patched = expected.message === done;
        await t.test(`${tool.name}, ${name}, offered as a download from the page opened from disk`, async () => {
          const page = await open(pageUrl);
          const got = await patchByDownload(page, tool, bytes);
          assert.equal(got.message, expected.message);
          if (patched) {
            assert.equal(got.offered?.name, 'SAVE.CPG');
            assertSameBytes(got.offered.bytes, expected.bytes, 'the file offered');
          } else {
            assert.equal(got.offered, null, 'a refused save is not offered');
          }
          await page.context().close();
        });
        await t.test(`${tool.name}, ${name}, written in place`, async () => {
          const page = await open(server.url);
          const got = await patchInPlace(page, tool, bytes);
          assert.equal(got.message, expected.message);
          assertSameBytes(got.bytes, expected.bytes, 'the save');
          await page.context().close();
        });
      }
    }
  });

  test('a save dropped on the page, from no disk, is offered as a download', async () => {
    const [, tool] = tools;
    const save = randomBytes(imageSize + 1);
    const expected = await runTool(tool, save);
    const page = await open(pageUrl);
    const got = await patchByDownload(page, tool, save, { drop: true });
    assert.equal(got.message, expected.message);
    assert.equal(got.offered?.name, 'SAVE.CPG');
    assertSameBytes(got.offered.bytes, expected.bytes, 'the file offered');
    await page.context().close();
  });

  test('in place, a save that the game wrote or removed after the read is left as it is', async (t) => {
    const [tool] = tools;
    const read = randomBytes(imageSize);
    const changes = [
      ['longer', randomBytes(imageSize + 56)],
      ['of the same size, later', randomBytes(imageSize)],
      ['removed', null],
    ];
    for (const [name, written] of changes) {
      await t.test(name, async () => {
        const page = await open(server.url);
        await page.evaluate((base64) => {
          window.cpgMeanwhile = async (root, handle) => {
            if (base64 === null) return root.removeEntry('SAVE.CPG');
            const writable = await handle.createWritable();
            await writable.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
            await writable.close();
          };
        }, written && written.toString('base64'));
        await putSave(page, read);
        await chooseTool(page, tool);
        await pickButton(page).click();
        const got = await result(page);
        if (written) {
          assert.match(got.detail, /changed after it was read.*nothing was written/);
          assertSameBytes(await getSave(page), written, 'the save the game wrote');
        } else {
          assert.equal(got.message, notFound);
          await assert.rejects(getSave(page), /NotFoundError|could not be found/);
        }
        await page.context().close();
      });
    }
  });

  test('a write that the browser refuses or cannot finish leaves the save as it was', {
    skip: browserName !== 'chromium' && 'only Chromium lets a page write a file of the disk, and Firefox\'s ' +
      'origin file system counts its quota so that no save fits once and fails at its patch',
  }, async (t) => {
    const [tool] = tools;
    const save = randomBytes(imageSize);
    const writeFailed = (await runTool(tool, save, { unwritable: true })).message;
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
        assert.equal((await result(page)).message, writeFailed);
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
      assert.equal((await result(page)).message, writeFailed);
      assertSameBytes(await getSave(page), save, 'the save');
      await page.context().close();
    });
  });

  test('the page asks for nothing but itself, opened from disk or served, and breaks none of its rules', async (t) => {
    for (const [where, url] of [['from disk', pageUrl], ['served', server.url]]) {
      await t.test(where, async () => {
        const requests = [];
        const served = server.requests.length;
        const page = await open(url, { requests });
        assert.equal((await patchByDownload(page, tools[0], randomBytes(imageSize))).message, done);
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
    // What any script in the page could try: its policy stops it before a
    // request leaves the browser.
    await t.test('a script in the page can send nothing', async () => {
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

  test('an accessibility checker finds no fault, and the keyboard alone patches a save', async () => {
    const page = await open(server.url);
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
});
