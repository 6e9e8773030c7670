'use strict';
// The page's patch run: the tools' own load, patch sets and save, in the
// WebAssembly module below, on the save the player chooses. It is written
// back in place where the browser lets a page write a chosen file, and
// offered as a download elsewhere.
(async () => {
  const module = Uint8Array.from(atob('@MODULE@'), (c) => c.charCodeAt(0));
  const { instance } = await WebAssembly.instantiate(module, {});
  const wasm = instance.exports;

  // The module's texts, numbered as it numbers them, without the console's
  // spaces and line ends; patch() answers with the number of its message.
  const text = (i) => new TextDecoder().decode(
    new Uint8Array(wasm.memory.buffer, wasm.text(i), wasm.text_size(i))).trim();
  const titles = [text(0), text(1)];
  const DONE = 3, NOT_FOUND = 4, WRONG_SIZE = 5, READ_FAILED = 6, WRITE_FAILED = 7;
  const english = {
    [NOT_FOUND]: 'The save is not there any more; nothing was written.',
    [WRONG_SIZE]: 'This file is not a save of this kind (its size is wrong); nothing was written.',
    [READ_FAILED]: 'The file could not be read; nothing was written.',
    [WRITE_FAILED]: 'The save could not be written (permission refused, disk full or another error).',
  };

  const $ = (id) => document.getElementById(id);
  const pick = $('pick'), input = $('file'), again = $('again'), link = $('save-again');
  document.querySelectorAll('.title').forEach((span, i) => { span.textContent = titles[i]; });
  $('by-line').textContent = text(2);

  const show = (message, japanese, english, download) => {
    $('message').textContent = message;
    $('detail').textContent = japanese;
    $('detail-en').textContent = english;
    again.hidden = !download;
  };
  const fail = (result) => show(text(result), '', english[result]);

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

  let url = null;
  const offer = async (file) => {
    const patched = run(await read(file));
    if (typeof patched === 'number') return fail(patched);
    if (url) URL.revokeObjectURL(url);
    url = URL.createObjectURL(new Blob([patched], { type: 'application/octet-stream' }));
    link.href = url;
    link.download = file.name;
    link.click();
    show(text(DONE),
      `書き換えたセーブを「${file.name}」としてダウンロードしました。元のファイルと置き換えてください。`,
      `Done: the patched save is downloaded as ${file.name}; put it in place of the old one.`, true);
  };

  // In place: the browser writes a copy of the save beside it and, once the
  // copy is complete, puts it in the save's place. The save must still be
  // the one read (same size, same time of change): one that the game wrote
  // meanwhile is left as it is, as the tools never patch another save than
  // the one they read.
  const sameFile = (a, b) => a.size === b.size && a.lastModified === b.lastModified;
  const patchInPlace = async (handle) => {
    let file;
    try {
      file = await handle.getFile();
    } catch (e) {
      return fail(e.name === 'NotFoundError' ? NOT_FOUND : READ_FAILED);
    }
    const patched = run(await read(file));
    if (typeof patched === 'number') return fail(patched);
    let writable;
    try {
      writable = await handle.createWritable({ keepExistingData: true });
    } catch (e) {
      return fail(e.name === 'NotFoundError' ? NOT_FOUND : WRITE_FAILED);
    }
    let now = null;
    try {
      now = await handle.getFile();
    } catch {
      // Gone: not the file read.
    }
    if (!now || !sameFile(now, file)) {
      await writable.abort().catch(() => {});
      if (!now) return fail(NOT_FOUND);
      return show('読み込んだ後にセーブファイルが変わりました（ゲームが保存しましたか？）',
        '何も書き込んでいません。もう一度選んでください。',
        'The save changed after it was read (did the game save?): nothing was written. Choose it again.');
    }
    try {
      await writable.write({ type: 'write', position: 0, data: patched.subarray(0, wasm.image_size()) });
      await writable.close();
    } catch {
      await writable.abort().catch(() => {});
      return fail(WRITE_FAILED);
    }
    show(text(DONE), 'ブラウザがセーブファイルを書き換えたものに置き換えました。',
      'Done: the browser has replaced the save with the patched one.');
  };

  // One save at a time. The button keeps its focus meanwhile (a disabled
  // one would lose it), and the result is marked busy until it is shown.
  let working = false;
  const result = $('result');
  const busy = async (work) => {
    working = true;
    result.setAttribute('aria-busy', 'true');
    show('', '', '');
    try {
      await work;
    } finally {
      working = false;
      result.removeAttribute('aria-busy');
    }
  };

  const inPlace = 'showOpenFilePicker' in window;
  $(inPlace ? 'in-place' : 'download').hidden = false;
  pick.addEventListener('click', async () => {
    if (working) return;
    if (!inPlace) return input.click();
    let handles;
    try {
      handles = await window.showOpenFilePicker({ id: 'cpg-save' });
    } catch (e) {
      // Closed without a choice; any other refusal falls back to a download.
      if (e.name !== 'AbortError') input.click();
      return;
    }
    await busy(patchInPlace(handles[0]));
  });
  input.addEventListener('change', async () => {
    const [file] = input.files;
    input.value = '';
    if (file && !working) await busy(offer(file));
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
    const [item] = e.dataTransfer.items;
    if (!item || item.kind !== 'file') return;
    // The handle and the file must be asked for while the drop is handled.
    // A file that is none of the disk's (from another page, say) has no
    // handle, and is offered as a download.
    const file = item.getAsFile();
    if (inPlace && item.getAsFileSystemHandle) {
      busy(item.getAsFileSystemHandle().then((handle) => {
        if (!handle) return offer(file);
        return handle.kind === 'file' ? patchInPlace(handle) : fail(NOT_FOUND);
      }));
    } else {
      busy(offer(file));
    }
  });

  pick.disabled = false;
  performance.mark('cpg-ready');
})();
