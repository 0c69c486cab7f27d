// The game's site in Debian's Firefox ESR under the caller's X display (its
// WebGL2 draws with Mesa's llvmpipe), driven over WebDriver BiDi from one
// browser start: the same first frame as the native renderer's, a start with
// nothing in the console, a native demo replayed to the native final state,
// and the music worklet against songrender.
//   node --experimental-websocket --test firefox_test.mjs
// Environment: VAULTED_SITE (the built site), VAULTED_RELEASE (the release
// build, for shot, vaulted and songrender).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { serveSite } from '../../shell/web/serve.mjs';
import { openFirefox, waitFor } from './browser.mjs';
import {
  assertRing, assertSongMatches, nativeFirstFrame, pictureDifference, recordNativeDemo,
  songReference, HEIGHT, WIDTH,
} from './native.mjs';

const site = process.env.VAULTED_SITE;
const release = process.env.VAULTED_RELEASE;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')),
          `VAULTED_SITE=${site} holds no site: build the web preset first`);
assert.ok(release && fs.existsSync(path.join(release, 'tools/shot/shot')),
          `VAULTED_RELEASE=${release} holds no release build`);
assert.ok(process.env.DISPLAY, 'Firefox\'s WebGL needs an X display: run under xvfb-run');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vaulted-web-'));
const demoFile = path.join(work, 'walk.vdm');
let served;
let page;

before(async () => {
  served = await serveSite(site, 0, { '/test/walk.vdm': demoFile });
  page = await openFirefox('about:blank');
});

after(async () => {
  await page?.close();
  served?.server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function open(query) {
  await page.navigate(`${served.url}${query}`);
  await waitFor(page, 'window.vaulted?.state.ready || window.vaulted?.state.failed');
  const failed = await page.evaluate('vaulted.state.failed');
  assert.equal(failed, false,
               await page.evaluate('document.getElementById("message").textContent'));
}

test('the first frame is the native renderer\'s frame, and the start is quiet', async () => {
  const native = nativeFirstFrame(release, work);
  await open('?test&scale=0.25');
  const web = new Uint8Array(Buffer.from(await page.evaluate('vaulted.frameAndPixels(0)'),
                                         'base64'));
  assert.equal(web.length, WIDTH * HEIGHT * 4);
  const { off, worst, share } = pictureDifference(web, native);
  console.log(`firefox: pixels off by more than 5/255: ${off} ` +
              `(${(share * 100).toFixed(4)} %), worst ${worst}`);
  assert.ok(share <= 0.001, `${off} pixels differ by more than 5/255`);
  assertRing(web);
  await page.readConsole();
  assert.deepEqual(page.problems, []);
});

test('a demo recorded by the native game replays to its final state', async () => {
  const recorded = await recordNativeDemo(release, demoFile, 4000);
  const started = performance.now();
  await open('?replay=test/walk.vdm&scale=0.25');
  await waitFor(page, 'vaulted.state.replayMatched !== null');
  const text = await page.evaluate('document.getElementById("replay").textContent');
  console.log(`firefox: replayed ${recorded.frames} frames in ` +
              `${((performance.now() - started) / 1000).toFixed(1)} s`);
  assert.match(text, /the final state matches the recording/);
  assert.ok(text.includes(recorded.hash), text);
  assert.ok(text.includes(`replayed ${recorded.frames} frames`), text);
  await page.readConsole();
  assert.deepEqual(page.problems, []);
});

test('the worklet renders the song as songrender does', async () => {
  const seconds = 6;
  const reference = songReference(release, work, seconds);
  await open('?test&mute');
  const rendered = await page.evaluate(`vaulted.renderMusic(${seconds}, 44100)`);
  assertSongMatches('firefox', rendered, reference, seconds);
  await page.readConsole();
  assert.deepEqual(page.problems, []);
});
