// Debian's browsers driven from Node for the web tests, on loopback only:
// Chromium (headless shell or full) over the DevTools protocol and Firefox
// ESR over WebDriver BiDi, both through Node's own WebSocket
// (node --experimental-websocket). No downloaded browser, no npm package.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// The shell's own binary first: Debian's /usr/bin/chromium-headless-shell is a
// script that runs it without exec, so ending the script would leave the
// browser running. /usr/bin/chromium's script does exec.
const CHROMIUM_CANDIDATES = ['/usr/lib/chromium/chromium-headless-shell',
                             '/usr/bin/chromium-headless-shell', '/usr/bin/chromium'];
const FULL_CHROMIUM = '/usr/bin/chromium';
const FIREFOX = '/usr/bin/firefox-esr';

// The headless shell when there is one; full is Debian's whole Chromium (in
// its own headless mode), which pointer lock needs: the shell stalls while a
// page holds the lock (every DevTools call then takes seconds, some never
// return, and it ignores SIGTERM).
export function findChromium({ full = false } = {}) {
  if (full) return fs.existsSync(FULL_CHROMIUM) ? FULL_CHROMIUM : null;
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

// Ends the browser: SIGTERM, then SIGKILL if it is still there 5 s later.
function stop(child, profile) {
  return new Promise((resolve) => {
    let timer;
    const done = () => {
      clearTimeout(timer);
      // Helper processes may still be writing there for a moment.
      try {
        fs.rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      } catch (error) {
        console.error(`could not remove the browser profile: ${error.message}`);
      }
      resolve();
    };
    if (child.exitCode !== null || child.signalCode !== null) { done(); return; }
    child.once('exit', done);
    child.kill('SIGTERM');
    timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  });
}

// A Chromium page: evaluate(), input events, and every console message and
// uncaught exception the page produced (page.problems: errors and warnings).
export async function openChromium(url, { width = 1280, height = 900, full = false } = {}) {
  const file = findChromium({ full });
  if (!file) throw new Error(`no Chromium: install ${full ? 'chromium' : 'chromium-headless-shell'}`);
  const profile = freshProfile('chromium');
  const args = [
    full ? '--headless=new' : '--headless', '--no-sandbox', '--use-angle=gl-egl', '--ignore-gpu-blocklist',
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

// Firefox's preferences for a test profile: no updates, telemetry, studies,
// safe-browsing lists, first-run pages or other traffic of its own; WebGL on
// Mesa's software renderer (which Firefox otherwise treats as blocked).
const FIREFOX_PREFS = {
  'app.update.auto': false,
  'app.update.enabled': false,
  'app.normandy.enabled': false,
  'app.shield.optoutstudies.enabled': false,
  'browser.aboutwelcome.enabled': false,
  'browser.newtabpage.enabled': false,
  'browser.ping-centre.telemetry': false,
  'browser.region.update.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.search.update': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.startup.page': 0,
  'browser.tabs.warnOnClose': false,
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.update.enabled': false,
  'media.gmp-manager.updateEnabled': false,
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.server': '',
  'toolkit.telemetry.unified': false,
  'webgl.force-enabled': true,
  'media.autoplay.default': 0,
};

function firefoxProfile() {
  const profile = freshProfile('firefox');
  const lines = Object.entries(FIREFOX_PREFS)
    .map(([name, value]) => `user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`);
  fs.writeFileSync(path.join(profile, 'user.js'), `${lines.join('\n')}\n`);
  return profile;
}

// A WebDriver BiDi remote value as a plain JavaScript value.
function fromRemote(value) {
  switch (value.type) {
    case 'undefined': return undefined;
    case 'null': return null;
    case 'string': case 'boolean': return value.value;
    case 'number': {
      const special = { NaN: NaN, '-0': -0, Infinity: Infinity, '-Infinity': -Infinity };
      return value.value in special ? special[value.value] : value.value;
    }
    case 'array': return value.value.map(fromRemote);
    case 'object':
      return Object.fromEntries(value.value.map(([key, v]) => [key, fromRemote(v)]));
    default: return `[${value.type}]`;
  }
}

// The script errors and warnings of web content that Firefox's console
// service logged after the time `after` (microseconds; WebGL's warnings are
// among them, and WebDriver BiDi's log module reports only console calls and
// errors), with the time to go on from. Runs in the browser's own window.
const CONTENT_CONSOLE = `(after) => {
  let last = after;
  const found = [];
  for (const m of Services.console.getMessageArray()) {
    if (m.microSecondTimeStamp <= after) continue;
    last = Math.max(last, m.microSecondTimeStamp);
    if (!(m instanceof Ci.nsIScriptError) || m.isFromChromeContext) continue;
    const warning = (m.flags & Ci.nsIScriptError.warningFlag) !== 0;
    const info = (m.flags & Ci.nsIScriptError.infoFlag) !== 0;
    found.push({ level: warning ? 'warning' : info ? 'info' : 'error',
                 text: m.category + ': ' + m.errorMessage });
  }
  return { last, found };
}`;

// A Firefox ESR page (under the caller's X display: its WebGL needs one) over
// WebDriver BiDi, with the same face as openChromium's: evaluate(), and the
// page's console messages and errors (page.problems) once readConsole() has
// gathered them. System access lets the driver read the browser's console
// service, loopback only as ever.
export async function openFirefox(url, { width = 1280, height = 900 } = {}) {
  if (!fs.existsSync(FIREFOX)) throw new Error('no Firefox: install firefox-esr');
  const profile = firefoxProfile();
  const args = ['-no-remote', '-profile', profile, '-width', String(width), '-height',
                String(height), '--remote-debugging-port=0', '--remote-allow-system-access',
                'about:blank'];
  const { child, address } = await launch(FIREFOX, args, /WebDriver BiDi listening on (ws:\/\/\S+)/);
  let browser;
  let context;
  let chrome;
  try {
    browser = await Connection.open(`${address}/session`);
    await browser.send('session.new', { capabilities: {} });
    context = (await browser.send('browsingContext.getTree', {})).contexts[0].context;
    chrome = (await browser.send('browsingContext.getTree', { 'moz:scope': 'chrome' }))
      .contexts[0].context;
  } catch (error) {
    browser?.close();
    await stop(child, profile);
    throw error;
  }
  const messages = [];
  browser.onEvent((message) => {
    if (message.method !== 'log.entryAdded') return;
    const p = message.params;
    const level = p.level === 'warn' ? 'warning' : p.level;
    messages.push({ level, text: `${p.type}: ${p.text}` });
  });
  await browser.send('session.subscribe', { events: ['log.entryAdded'] });

  const call = async (target, fn, args) => {
    const result = await browser.send('script.callFunction', {
      functionDeclaration: fn, target: { context: target }, awaitPromise: true,
      resultOwnership: 'none', arguments: args.map((value) => ({ type: 'number', value })),
    });
    if (result.type === 'exception') {
      throw new Error(`in the page: ${result.exceptionDetails.text}`);
    }
    return fromRemote(result.result);
  };
  // The browser's messages from before the page are not the page's.
  let consoleAfter = (await call(chrome, CONTENT_CONSOLE, [0])).last;

  const page = {
    name: 'firefox',
    messages,
    get problems() {
      return messages.filter((m) => m.level === 'error' || m.level === 'warning');
    },
    async navigate(target) {
      await browser.send('browsingContext.navigate', { context, url: target, wait: 'complete' });
    },
    async evaluate(expression) {
      const result = await browser.send('script.evaluate', {
        expression, target: { context }, awaitPromise: true, resultOwnership: 'none',
      });
      if (result.type === 'exception') {
        throw new Error(`in the page: ${result.exceptionDetails.text}`);
      }
      return fromRemote(result.result);
    },
    // Adds what the console service gained since the last call to messages.
    async readConsole() {
      const { last, found } = await call(chrome, CONTENT_CONSOLE, [consoleAfter]);
      consoleAfter = last;
      messages.push(...found);
    },
    send: (method, params) => browser.send(method, params),
    async close() {
      await browser.send('browser.close', {}).catch(() => {});
      browser.close();
      await stop(child, profile);
    },
  };
  await page.navigate(url);
  return page;
}

// Waits until the page's expression is truthy, polling every 50 ms, and
// returns its value. With timeoutMs it gives up after that long and returns
// undefined; without, the wait is bounded by the test's ctest time limit. A
// page that shows its failure message ends the wait with that message.
export async function waitFor(page, expression, timeoutMs = Infinity) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await page.evaluate(expression).catch(() => undefined);
    if (value) return value;
    if (Date.now() >= deadline) return undefined;
    const failure = await page.evaluate(
      'window.vaulted?.state.failed && document.getElementById("message").textContent')
      .catch(() => undefined);
    if (failure && !expression.includes('failed')) {
      throw new Error(`the page failed while waiting for ${expression}: ${failure}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
