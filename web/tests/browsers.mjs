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

export function launch(name, args = []) {
  const browser = browsers[name];
  if (!browser) throw new Error(`no browser ${name}: ${browserNames.join(', ')}`);
  const options = { ...browser.options };
  if (args.length) options.args = [...(options.args ?? []), ...args];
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
