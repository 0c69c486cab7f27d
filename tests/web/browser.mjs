// Debian's browsers driven from Node for the web tests, on loopback only:
// Chromium (headless shell or full) over the DevTools protocol and Firefox
// ESR over WebDriver BiDi, both through Node's own WebSocket
// (node --experimental-websocket). No downloaded browser, no npm package.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const CHROMIUM_CANDIDATES = ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];

export function findChromium() {
  return CHROMIUM_CANDIDATES.find((file) => fs.existsSync(file)) ?? null;
}

// One WebSocket carrying numbered JSON commands and their replies; other
// messages go to onEvent.
class Connection {
  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    socket.addEventListener('message', (event) => {
      const message = JSON.parse(event.data);
      const waiting = message.id !== undefined && this.pending.get(message.id);
      if (waiting) {
        this.pending.delete(message.id);
        if (message.error) {
          waiting.reject(new Error(`${waiting.method}: ${JSON.stringify(message.error)}`));
        } else {
          waiting.resolve(message.result);
        }
        return;
      }
      for (const listener of this.listeners) listener(message);
    });
    socket.addEventListener('close', () => {
      for (const { reject, method } of this.pending.values()) {
        reject(new Error(`${method}: the browser closed the connection`));
      }
      this.pending.clear();
    });
  }

  static open(url) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      socket.addEventListener('open', () => resolve(new Connection(socket)), { once: true });
      socket.addEventListener('error', () => reject(new Error(`cannot connect to ${url}`)),
                              { once: true });
    });
  }

  send(method, params = {}, extra = {}) {
    const id = this.next++;
    this.socket.send(JSON.stringify({ id, method, params, ...extra }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
  }

  onEvent(listener) {
    this.listeners.push(listener);
  }

  close() {
    this.socket.close();
  }
}

// Starts the browser and waits for the line naming its WebSocket address.
function launch(file, args, pattern) {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      const match = output.match(pattern);
      if (match) resolve({ child, address: match[1] });
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', (code) => reject(new Error(`${file} exited (${code}):\n${output}`)));
  });
}

function freshProfile(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `vaulted-${name}-`));
}

function stop(child, profile) {
  return new Promise((resolve) => {
    const done = () => {
      fs.rmSync(profile, { recursive: true, force: true });
      resolve();
    };
    if (child.exitCode !== null) { done(); return; }
    child.once('exit', done);
    child.kill('SIGTERM');
  });
}

// A Chromium page: evaluate(), input events, and every console message and
// uncaught exception the page produced (page.problems: errors and warnings).
export async function openChromium(url, { width = 1280, height = 900 } = {}) {
  const file = findChromium();
  if (!file) throw new Error('no Chromium: install chromium-headless-shell');
  const profile = freshProfile('chromium');
  const args = [
    '--headless', '--no-sandbox', '--use-angle=gl-egl', '--ignore-gpu-blocklist',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--disable-quic', '--disable-extensions', '--mute-audio',
    '--autoplay-policy=no-user-gesture-required',
    `--window-size=${width},${height}`, `--user-data-dir=${profile}`,
    '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0', 'about:blank',
  ];
  const { child, address } = await launch(file, args, /DevTools listening on (ws:\/\/\S+)/);
  const browser = await Connection.open(address);
  const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
  const send = (method, params) => browser.send(method, params, { sessionId });
  const messages = [];
  browser.onEvent((message) => {
    if (message.sessionId !== sessionId) return;
    const p = message.params;
    if (message.method === 'Runtime.consoleAPICalled') {
      const text = p.args.map((a) => a.value ?? a.description ?? '').join(' ');
      messages.push({ level: p.type, text });
    } else if (message.method === 'Runtime.exceptionThrown') {
      messages.push({ level: 'error', text: p.exceptionDetails.exception?.description
                      ?? p.exceptionDetails.text });
    } else if (message.method === 'Log.entryAdded') {
      messages.push({ level: p.entry.level, text: `${p.entry.source}: ${p.entry.text}` });
    }
  });
  await send('Runtime.enable');
  await send('Log.enable');
  await send('Page.enable');
  const page = {
    name: 'chromium',
    messages,
    get problems() {
      return messages.filter((m) => m.level === 'error' || m.level === 'warning');
    },
    async navigate(target) {
      await send('Page.navigate', { url: target });
    },
    // The value of an expression (awaited when it is a promise).
    async evaluate(expression) {
      const result = await send('Runtime.evaluate', {
        expression, awaitPromise: true, returnByValue: true,
      });
      if (result.exceptionDetails) {
        throw new Error(`in the page: ${result.exceptionDetails.exception?.description
                        ?? result.exceptionDetails.text}`);
      }
      return result.result.value;
    },
    send,
    async close() {
      browser.close();
      await stop(child, profile);
    },
  };
  await page.navigate(url);
  return page;
}

// Waits until the page's expression is truthy, polling every 50 ms. There is
// no time limit here (ctest's own applies); a page that shows its failure
// message ends the wait with that message.
export async function waitFor(page, expression) {
  for (;;) {
    const value = await page.evaluate(expression).catch(() => undefined);
    if (value) return value;
    const failure = await page.evaluate(
      'window.vaulted?.state.failed && document.getElementById("message").textContent')
      .catch(() => undefined);
    if (failure && !expression.includes('failed')) {
      throw new Error(`the page failed while waiting for ${expression}: ${failure}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
