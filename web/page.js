// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
'use strict';
// The page's patch run: the tools' own load, patch sets and save, in the
// WebAssembly module below, on the save the player chooses. It is written
// back in place where the browser lets a page write a chosen file, and
// offered as a download elsewhere. Every result says, in Japanese and in
// English, what became of the file on disk.
(async () => {
  const module = Uint8Array.from(atob('@MODULE@'), (c) => c.charCodeAt(0));
  const { instance } = await WebAssembly.instantiate(module, {});
  const wasm = instance.exports;

  // The module's texts, numbered as it numbers them, without the console's
  // spaces and line ends (the module leaves them out): first the names of
  // patch()'s results, each answered with the number of its message, then
  // those messages, the by-line, and each tool's title, name and English
  // line.
  const texts = new TextDecoder().decode(new Uint8Array(wasm.memory.buffer, wasm.texts(), wasm.texts_size()))
    .split('\0');
  const resultNames = texts[0].split(' ');
  const { done: DONE, not_found: NOT_FOUND, wrong_size: WRONG_SIZE, read_failed: READ_FAILED,
    write_failed: WRITE_FAILED } = Object.fromEntries(resultNames.map((name, i) => [name, i + 1]));
  const BY_LINE = resultNames.length + 1;
  const UNCHANGED = 'ディスク上のセーブは元のままです。';
  const UNCHANGED_EN = 'The save on disk is unchanged.';
  const NOT_WRITTEN = '何も書き込んでいません。';
  const NOTHING = `${NOT_WRITTEN}${UNCHANGED}`;
  const NOTHING_EN = `Nothing was written: ${UNCHANGED_EN.toLowerCase()}`;
  // Each refusal of the module: its English headline, and why, in both
  // languages.
  const refusals = {
    [NOT_FOUND]: ['The file is not there.', NOT_WRITTEN, 'Nothing was written.'],
    [WRONG_SIZE]: ['The file has the wrong size.', `この種類のセーブではありません。${NOTHING}`,
      `It is not a save of this kind. ${NOTHING_EN}`],
    [READ_FAILED]: ['The file cannot be read.', NOTHING, NOTHING_EN],
  };
  // Larger than any save with a tail that a page can read, patch and hand
  // back in memory in every browser (a Blob or a download of a gigabyte
  // fails in some, without a word to the page).
  const LARGEST = 64 * 1024 * 1024;

  const $ = (id) => document.getElementById(id);
  const pick = $('pick'), input = $('file'), offerLine = $('offer'), link = $('offer-link');
  // The choice of tool: the page's label filled in for each tool, the
  // first chosen.
  const model = $('tool');
  for (let tool = 0; tool < wasm.tool_count(); ++tool) {
    const label = model.content.cloneNode(true);
    label.querySelectorAll('span').forEach((span, field) => { span.textContent = texts[BY_LINE + 3 * tool + field + 1]; });
    Object.assign(label.firstChild.firstChild, { value: tool, defaultChecked: !tool });
    model.before(label);
  }
  $('by-line').textContent = texts[BY_LINE];

  // The result: its headline in Japanese and English, what became of the
  // file in both, and a file offered, if any, as a link with its label.
  let url = null;
  const show = (message, messageEn, japanese, english, offered) => {
    if (url) URL.revokeObjectURL(url);
    url = null;
    $('message').textContent = message;
    $('message-en').textContent = messageEn;
    $('detail').textContent = japanese;
    $('detail-en').textContent = english;
    offerLine.hidden = !offered;
    if (!offered) return;
    url = offered.url;
    link.href = url;
    link.download = offered.name;
    link.textContent = offered.label;
  };
  const refuse = (result) => show(texts[result], ...refusals[result]);
  const tooLarge = () => show('ファイルが大きすぎます', 'The file is too large.',
    `このページは 64 MiB までです。${NOTHING}`, `This page takes up to 64 MiB. ${NOTHING_EN}`);
  // A Blob of the bytes, for a download, or null where the browser cannot
  // make one.
  const blobUrl = (bytes) => {
    try {
      return URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    } catch {
      return null;
    }
  };

  // The save's bytes with the tool run on them, or the number of the
  // message that refuses it. Only the image's bytes pass through the
  // module; any further bytes of the file stay as they were read.
  // Each run is timed as the measure cpg-patch, as cpg-ready marks the page
  // ready, for anyone to read in the browser's tools.
  const run = (bytes) => {
    const started = performance.now();
    const tool = Number(document.querySelector('input[name="tool"]:checked').value);
    const start = new Uint8Array(wasm.memory.buffer, wasm.save_bytes(), wasm.image_size());
    if (bytes) start.set(bytes.subarray(0, start.length));
    const result = wasm.patch(tool, BigInt(bytes ? bytes.length : -1));
    let patched = result;
    if (result === DONE) {
      patched = bytes.slice();
      patched.set(start);
    }
    performance.measure('cpg-patch', { start: started });
    return patched;
  };
  const read = async (file) => {
    try {
      return new Uint8Array(await file.arrayBuffer());
    } catch {
      return null;
    }
  };

  // The patched save as a download under the save's name; why names the
  // reason where it was to be written in place, where it was patched
  // already.
  const offer = async (file, why = ['', ''],
    headline = ['書き換えたセーブをダウンロードします', 'The patched save is downloaded.'], patched = null) => {
    if (file.size > LARGEST) return tooLarge();
    patched ??= run(await read(file));
    if (typeof patched === 'number') return refuse(patched);
    const offered = blobUrl(patched);
    if (!offered) return tooLarge();
    show(...headline,
      `${why[0]}ディスク上のセーブは、ダウンロードした「${file.name}」と置き換えるまで元のままです。` +
      'ダウンロード先（ふつうは「ダウンロード」フォルダ）に同じ名前があると、番号が付くことがあります。',
      `${why[1]}The save on disk is unchanged until you put the downloaded ${file.name} in its place. ` +
      'It goes where the browser puts downloads (Downloads, usually), perhaps with a number added to its name.',
      { url: offered, name: file.name, label: 'もう一度ダウンロード / Download again' });
    link.click();
  };

  // In place: the browser writes the patched save, whole, into a new file
  // beside the save and, once that is complete, puts it in the save's
  // place; it does not copy the old save there first, which on a full disk
  // would fail before the page could abort it. The save must still hold
  // the bytes read: one that the game wrote meanwhile is left as it is, as
  // the tools never patch another save than the one they read.
  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);
  const beforeName = (name) => name.replace(/(\.[^.]*)?$/, '-before-patch$1');
  const patchInPlace = async (handle) => {
    let file;
    try {
      file = await handle.getFile();
    } catch (e) {
      return refuse(e.name === 'NotFoundError' ? NOT_FOUND : READ_FAILED);
    }
    if (file.size > LARGEST) return tooLarge();
    const bytes = await read(file);
    const patched = run(bytes);
    if (typeof patched === 'number') return refuse(patched);
    const failed = (japanese, english) => offer(file,
      [`${japanese}代わりにダウンロードします。`, `${english} It is downloaded instead. `],
      [texts[WRITE_FAILED], 'The file cannot be written.'], patched);
    let writable;
    try {
      writable = await handle.createWritable();
    } catch (e) {
      if (e.name === 'NotFoundError') return refuse(NOT_FOUND);
      if (e.name === 'NotAllowedError') {
        return show(texts[WRITE_FAILED], 'The file cannot be written.',
          `書き込みが許可されませんでした。${NOTHING}`, `Writing it was not allowed. ${NOTHING_EN}`);
      }
      return failed('ブラウザはこのファイルに書き込めません。', 'The browser cannot write this file.');
    }
    let now = null;
    try {
      now = await read(await handle.getFile());
    } catch {
      // Gone: not the file read.
    }
    if (!now || !sameBytes(now, bytes)) {
      await writable.abort().catch(() => {});
      if (!now) return refuse(NOT_FOUND);
      return show('読み込んだ後にセーブファイルが変わりました（ゲームが保存しましたか？）',
        'The save changed after it was read (did the game save?).',
        `${NOT_WRITTEN}セーブは変わったままです。もう一度選んでください。`,
        'Nothing was written: the save is as it was changed. Choose it again.');
    }
    try {
      await writable.write(patched);
      await writable.close();
    } catch {
      // Aborted, the browser removes its copy beside the save.
      await writable.abort().catch(() => {});
      return failed('書き込みに失敗しました（ディスクがいっぱいなど）。', 'Writing failed (a full disk, say).');
    }
    // The save as it was before: offered, never written anywhere by the page.
    const before = blobUrl(bytes);
    show(texts[DONE], 'Done.', `ブラウザが「${file.name}」を書き換えたものに置き換えました。` +
      (before ? '書き換える前のセーブは、このページを閉じるまで下からダウンロードできます。' : ''),
      `The browser has replaced ${file.name} with the patched save.` +
      (before ? ' The save as it was before can be downloaded below until this page is closed.' : ''),
      before && { url: before, name: beforeName(file.name),
        label: `書き換える前のセーブ / The save before the patch: ${beforeName(file.name)}` });
  };

  // One save at a time. The button keeps its focus meanwhile (a disabled
  // one would lose it), and the result is marked busy until it is shown.
  let working = false;
  const result = $('result');
  const busy = async (work) => {
    working = true;
    result.setAttribute('aria-busy', 'true');
    show('', '', '', '');
    try {
      await work();
    } finally {
      working = false;
      result.removeAttribute('aria-busy');
    }
  };

  // Where the browser refuses the picker, the page falls back to a
  // download from then on, and says so.
  let inPlace = 'showOpenFilePicker' in window;
  let fallback = ['', ''];
  const showWay = () => {
    $('in-place').hidden = !inPlace;
    $('download').hidden = inPlace;
  };
  showWay();
  pick.addEventListener('click', async () => {
    if (working) return;
    if (!inPlace) return input.click();
    let handles;
    try {
      handles = await window.showOpenFilePicker({ id: 'cpg-save' });
    } catch (e) {
      // Closed without a choice; any other refusal falls back to a download.
      if (e.name === 'AbortError') return;
      inPlace = false;
      fallback = ['ブラウザがその場での書き換えを断りました。', 'The browser refused a patch in place. '];
      showWay();
      show('', '', `${fallback[0]}ダウンロードになります。`, `${fallback[1]}It is a download instead.`);
      return input.click();
    }
    await busy(() => patchInPlace(handles[0]));
  });
  input.addEventListener('change', async () => {
    const [file] = input.files;
    input.value = '';
    if (file && !working) await busy(() => offer(file, fallback));
  });

  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (working) return;
    const items = [...e.dataTransfer.items].filter((item) => item.kind === 'file');
    if (items.length > 1) {
      return busy(async () => show('ファイルは一度に一つです', 'One file at a time.',
        `${items.length} 個のどれも書き換えていません。`, `None of the ${items.length} was patched.`));
    }
    const [item] = items;
    if (!item) return;
    // The handle and the file must be asked for while the drop is handled.
    // A file that is none of the disk's (from another page, say) has no
    // handle, and is offered as a download.
    const file = item.getAsFile();
    const noHandle = ['このファイルはその場で書き換えられません。', 'This file cannot be patched where it is. '];
    if (inPlace && item.getAsFileSystemHandle) {
      // A handle refused is no handle: the file is offered as a download.
      const asked = item.getAsFileSystemHandle().catch(() => null);
      busy(async () => {
        const handle = await asked;
        if (!handle) return file ? offer(file, noHandle) : refuse(NOT_FOUND);
        return handle.kind === 'file' ? patchInPlace(handle) : refuse(NOT_FOUND);
      });
    } else {
      busy(() => offer(file, inPlace ? noHandle : fallback));
    }
  });

  // A save opened with the installed site, from the system's files: patched
  // in place, as one chosen.
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer((launch) => {
      if (launch.files.length && !working) busy(() => patchInPlace(launch.files[0]));
    });
  }

  pick.disabled = false;
  performance.mark('cpg-ready');
})().catch(() => {
  // A browser that cannot run the module (an old one, which the policy
  // refuses WebAssembly, or one that turns it off) says so, rather than
  // leaving the button disabled without a word.
  document.getElementById('unsupported').hidden = false;
});
