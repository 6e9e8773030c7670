// SPDX-FileCopyrightText: 2026 The Z_vieris and tarnok developers
// SPDX-License-Identifier: MIT
// Debian's Chromium and firefox-esr as the page's tests and benchmark drive
// them, headless, with nothing downloaded: Playwright's driver, told where
// the installed browsers are.
import http from 'node:http';
import { readFile } from 'node:fs/promises';

const playwright = await import('playwright-core').then((m) => m.default, (e) => {
  throw new Error(`Playwright's driver is not installed: npm ci --prefix web installs it (${e.message})`);
});

// This machine's browsers do not reach out for updates, components or
// anything else of their own while a test counts requests.
const browsers = {
  chromium: {
    type: playwright.chromium,
    options: {
      executablePath: '/usr/bin/chromium',
      args: ['--disable-background-networking', '--disable-component-update',
        '--disable-domain-reliability', '--disable-sync', '--no-first-run',
        '--no-default-browser-check'],
    },
  },
  // WebDriver BiDi: the stock firefox-esr has no other protocol that
  // Playwright speaks.
  firefox: {
    type: playwright.firefox,
    options: { executablePath: '/usr/bin/firefox-esr', channel: 'moz-firefox' },
  },
};

export const browserNames = Object.keys(browsers);

// With scripts off, from the start: as a setting of the browser, which its
// HTML parser reads too (so that it shows what <noscript> holds), where the
// driver's own switch leaves the parser as it was.
const noScripts = {
  chromium: { args: ['--blink-settings=scriptEnabled=false'] },
  firefox: { firefoxUserPrefs: { 'javascript.enabled': false } },
};

// Dark, as a player's system set so: Firefox's own setting, which the
// driver's emulation does not reach under WebDriver BiDi (Chromium takes
// the emulation, a context's colorScheme).
const dark = { chromium: {}, firefox: { firefoxUserPrefs: { 'layout.css.prefers-color-scheme.content-override': 0 } } };

export function launch(name, args = [], { scripts = true, darkMode = false } = {}) {
  const browser = browsers[name];
  if (!browser) throw new Error(`no browser ${name}: ${browserNames.join(', ')}`);
  const options = { ...browser.options, ...(scripts ? {} : noScripts[name]), ...(darkMode ? dark[name] : {}) };
  options.args = [...(browser.options.args ?? []), ...(scripts ? [] : noScripts[name].args ?? []), ...args];
  return browser.type.launch(options);
}

// The page at / of a server on the loopback address, for what a page opened
// from disk may not have (Chromium keeps no origin file system for file://).
// Every request it answers is counted in requests.
export async function servePage(path) {
  const page = await readFile(path);
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    if (request.url !== '/') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The browser with a profile of its own in folder, as a player's is, not a
// private one: a context, which closes the browser with it.
export function launchPersistent(name, folder) {
  const browser = browsers[name];
  return browser.type.launchPersistentContext(folder, browser.options);
}

// A folder served at / of a server on the loopback address, as a static host
// serves the site: each file read as it is at the request (so that a test
// can change one), index.html for /, and the headers that the folder's
// _headers file sets for each path. Every request it answers is counted in
// requests; stop() closes it and every connection to it, as a host gone.
const types = { html: 'text/html; charset=utf-8', js: 'text/javascript', webmanifest: 'application/manifest+json' };
export async function serveFolder(folder) {
  const requests = [];
  const server = http.createServer(async (request, response) => {
    requests.push(request.url);
    const path = new URL(request.url, 'http://host').pathname;
    const name = path === '/' ? 'index.html' : path.slice(1);
    let body;
    try {
      if (name.includes('/') || name === '_headers') throw new Error('not a file of the site');
      body = await readFile(`${folder}/${name}`);
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': types[name.split('.').at(-1)] ?? 'application/octet-stream' };
    let rule = null;
    for (const line of (await readFile(`${folder}/_headers`, 'utf8')).split('\n')) {
      if (line && !line.startsWith(' ')) rule = line;
      else if (rule === path && line.includes(':')) {
        const [key, ...value] = line.trim().split(':');
        headers[key.toLowerCase()] = value.join(':').trim();
      }
    }
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    requests,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}
