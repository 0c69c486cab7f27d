// The game's site in headless Chromium (Debian's, drawing with Mesa's
// llvmpipe through ANGLE's EGL back end), served on the loopback address:
// its first frame against the native renderer's, a native demo replayed to
// the native final state, demos of every look replayed to their recorded
// ends, a clean console, the message without WebGL2, and
// the music worklet against songrender; and input through DevTools events in
// Debian's whole Chromium, which pointer lock needs.
//   node --experimental-websocket --test chromium_test.mjs
// Environment: VAULTED_SITE (the built site), VAULTED_RELEASE (the release
// build, for shot, vaulted, demo_record and songrender).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { serveSite } from '../../shell/web/serve.mjs';
import { openChromium, waitFor } from './browser.mjs';
import {
  assertRing, assertSongMatches, nativeFirstFrame, pictureDifference, recordNativeDemo,
  songReference, tableDemos, HEIGHT, WIDTH,
} from './native.mjs';

const site = process.env.VAULTED_SITE;
const release = process.env.VAULTED_RELEASE;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')),
          `VAULTED_SITE=${site} holds no site: build the web preset first`);
assert.ok(release && fs.existsSync(path.join(release, 'tools/shot/shot')),
          `VAULTED_RELEASE=${release} holds no release build`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vaulted-web-'));
const demoFile = path.join(work, 'walk.vdm');
const servedFiles = { '/test/walk.vdm': demoFile };  // more are added by the tests
let served;

before(async () => {
  served = await serveSite(site, 0, servedFiles);
});

after(() => {
  served?.server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

async function withPage(query, body, setup, options) {
  const page = await openChromium('about:blank', options);
  try {
    if (setup) await setup(page);
    await page.navigate(`${served.url}${query}`);
    await waitFor(page, 'window.vaulted?.state.ready || window.vaulted?.state.failed');
    return await body(page);
  } finally {
    await page.close();
  }
}

function failedText(page) {
  return page.evaluate('document.getElementById("message").textContent');
}

test('the first frame is the native renderer\'s frame, ring included', async () => {
  const native = nativeFirstFrame(release, work);

  const web = await withPage('?test&scale=0.25', async (page) => {
    assert.equal(await page.evaluate('vaulted.state.failed'), false, await failedText(page));
    const data = await page.evaluate('vaulted.frameAndPixels(0)');
    assert.deepEqual(page.problems, []);
    return new Uint8Array(Buffer.from(data, 'base64'));
  });
  assert.equal(web.length, WIDTH * HEIGHT * 4);
  const { off, worst, share } = pictureDifference(web, native);
  console.log(`pixels off by more than 5/255: ${off} (${(share * 100).toFixed(4)} %), worst ${worst}`);
  assert.ok(share <= 0.001, `${off} pixels differ by more than 5/255`);
  assertRing(web);
});

test('a page without WebGL2 says so instead of showing a blank canvas', async () => {
  const hideWebgl2 = (page) => page.send('Page.addScriptToEvaluateOnNewDocument', {
    source: `{
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
      };
    }`,
  });
  await withPage('', async (page) => {
    assert.equal(await page.evaluate('vaulted.state.failed'), true);
    assert.equal(await page.evaluate('document.getElementById("message").hidden'), false);
    assert.match(await failedText(page), /needs WebGL2/);
  }, hideWebgl2);
});

test('a bad ?scale is refused with a message', async () => {
  await withPage('?scale=2', async (page) => {
    assert.match(await failedText(page), /\?scale takes a number from 0.25 to 1/);
  });
});

test('a demo recorded by the native game replays to its final state', async () => {
  const recorded = await recordNativeDemo(release, demoFile, 4000);

  await withPage('?replay=test/walk.vdm&scale=0.25', async (page) => {
    assert.equal(await page.evaluate('vaulted.state.failed'), false, await failedText(page));
    await waitFor(page, 'vaulted.state.replayMatched !== null');
    const text = await page.evaluate('document.getElementById("replay").textContent');
    assert.match(text, /the final state matches the recording/);
    assert.ok(text.includes(recorded.hash), text);
    assert.ok(text.includes(`replayed ${recorded.frames} frames`), text);
    assert.deepEqual(page.problems, []);
  });
});

// The page replays with the look a demo was recorded with: a game of every
// look of the table (defaults, sensitivity 2.5 inverted, 0.5, a controller
// with 1.5 inverted) ends as recorded. 60 frames each: the page draws every
// frame, slowly on a software renderer, and the look tells from frame 2 on.
test('demos of every look replay to their recorded ends', async () => {
  for (const demo of tableDemos(release, work, 60)) {
    const name = `test/${path.basename(demo.file)}`;
    servedFiles[`/${name}`] = demo.file;
    await withPage(`?replay=${name}&scale=0.25&mute`, async (page) => {
      assert.equal(await page.evaluate('vaulted.state.failed'), false, await failedText(page));
      await waitFor(page, 'vaulted.state.replayMatched !== null');
      const text = await page.evaluate('document.getElementById("replay").textContent');
      assert.equal(text, `replayed ${demo.frames} frames of ${name}: the final state matches ` +
                         `the recording (${demo.hash})`);
      assert.deepEqual(page.problems, []);
    });
  }
});

// Keys and the mouse as a player's reach the page: DevTools input events
// taken by the page's own listeners once a click has the pointer lock.
// Debian's whole Chromium in its headless mode: the headless shell stalls
// while a page holds the lock. The test runs the frames itself (?test), 20 ms
// apart, so every step follows from the game's rates at a 20 ms frame (time
// scale 20 x 0.05 = 1). The moves are flown (F7): free flight moves the view
// by exactly speed x time scale a frame, where walking goes through the
// physics, and the enemies that drain and respawn a walker cannot touch it.
// A frame flies 0.15 units (0.8 with Shift) along the view or its side
// vector, Space rises 0.75 x 0.15; a pixel of mouse motion turns
// 0.1 x 0.01 = 0.001 rad; an arrow 2 x 0.01 = 0.02 rad a frame.
const FRAME_MS = 20;
const FLY_STEP = 0.15;
const RUN_STEP = 0.8;
const TURN_PER_PIXEL = 0.001;
const ARROW_TURN = 0.02;

test('keys and the mouse move and turn the player; Escape pauses and lets go', async () => {
  await withPage('?test&mute&scale=0.25', async (page) => {
    let clock = 1000;
    // Runs n frames and returns the view after them: x, y, z, yaw, pitch.
    const frames = (n) => {
      const from = clock;
      clock += FRAME_MS * n;
      return page.evaluate(
        `for (let i = 0; i < ${n}; i++) vaulted.frame(${from} + ${FRAME_MS} * i); vaulted.pose()`);
    };
    const key = (type, [code, name, keyCode]) => page.send('Input.dispatchKeyEvent', {
      type, code, key: name, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode,
    });
    const press = async (...keys) => { for (const k of keys) await key('keyDown', k); };
    const release = async (...keys) => { for (const k of keys) await key('keyUp', k); };
    const mouse = (type, x, y, extra = {}) =>
      page.send('Input.dispatchMouseEvent', { type, x, y, ...extra });
    const click = async (x, y) => {
      await mouse('mousePressed', x, y, { button: 'left', clickCount: 1 });
      await mouse('mouseReleased', x, y, { button: 'left', clickCount: 1 });
    };
    // Chromium refuses a pointer-lock request that comes too soon after the
    // user left the lock with Escape, and the game stays paused: a player
    // clicks again, and so does the test.
    const clickUntilRunning = async (x, y) => {
      for (let attempt = 0; attempt < 20; attempt++) {
        await click(x, y);
        if (await waitFor(page, 'vaulted.state.running', 500)) return;
      }
      assert.fail('20 clicks did not start the game');
    };
    const near = (a, b, tolerance, what) => {
      const d = Math.hypot(...a.map((v, i) => v - b[i]));
      assert.ok(d < tolerance, `${what}: ${a.map((v) => v.toFixed(5))}, expected ` +
                               `${b.map((v) => v.toFixed(5))}`);
    };

    const [cx, cy] = await page.evaluate(`(() => {
      const r = document.getElementById('game').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    })()`);
    const W = ['KeyW', 'w', 87];
    const S = ['KeyS', 's', 83];
    const A = ['KeyA', 'a', 65];
    const D = ['KeyD', 'd', 68];
    const SPACE = ['Space', ' ', 32];
    const SHIFT = ['ShiftLeft', 'Shift', 16];
    const F7 = ['F7', 'F7', 118];
    const LEFT = ['ArrowLeft', 'ArrowLeft', 37];
    const ESCAPE = ['Escape', 'Escape', 27];

    await frames(3);
    assert.equal(await page.evaluate('vaulted.state.running'), false);
    await clickUntilRunning(cx, cy);
    assert.equal(await page.evaluate('document.pointerLockElement?.id'), 'game');
    assert.equal(await page.evaluate('document.getElementById("overlay").hidden'), true);
    await press(F7);
    await frames(1);
    await release(F7);

    // The view vector (cos p cos y, sin p, cos p sin y), its side vector
    // view x up normalised: (-sin y, 0, cos y).
    let pose = await frames(1);
    const [yaw, pitch] = [pose[3], pose[4]];
    const view = [Math.cos(pitch) * Math.cos(yaw), Math.sin(pitch), Math.cos(pitch) * Math.sin(yaw)];
    const side = [-Math.sin(yaw), 0, Math.cos(yaw)];
    const held = 5;
    const flights = [
      [[W], view, FLY_STEP], [[S], view, -FLY_STEP], [[A], side, -FLY_STEP],
      [[D], side, FLY_STEP], [[SPACE], [0, 1, 0], 0.75 * FLY_STEP], [[SHIFT, W], view, RUN_STEP],
    ];
    for (const [keys, direction, step] of flights) {
      await press(...keys);
      const flown = await frames(held);
      await release(...keys);
      const name = keys.map((k) => k[0]).join('+');
      near(flown.slice(0, 3), pose.slice(0, 3).map((p, i) => p + held * step * direction[i]),
           1e-4, name);
      near(flown.slice(3), [yaw, pitch], 1e-6, `${name} turned`);
      pose = await frames(2);
      near(pose, flown, 1e-6, `${name} let go`);
    }

    // Mouse look: 100 pixels right and 40 up, in two moves, taken by the
    // next frame. Right turns towards the side vector (yaw grows), up looks up.
    await mouse('mouseMoved', cx + 60, cy - 10);
    await mouse('mouseMoved', cx + 100, cy - 40);
    const looked = await frames(1);
    near(looked.slice(3), [yaw + 100 * TURN_PER_PIXEL, pitch + 40 * TURN_PER_PIXEL], 1e-5,
         'mouse look');
    near(looked.slice(0, 3), pose.slice(0, 3), 1e-6, 'mouse look moved');

    // The left arrow turns the other way, 0.02 rad a frame.
    await press(LEFT);
    const turned = await frames(5);
    await release(LEFT);
    near([turned[3]], [looked[3] - 5 * ARROW_TURN], 1e-5, 'left arrow');

    // Escape releases the pointer: the game pauses behind "click to continue"
    // and lets go of the key held through it, so nothing flies on afterwards.
    await press(W);
    await frames(2);
    await press(ESCAPE);
    await release(ESCAPE);
    await waitFor(page, '!vaulted.state.running');
    assert.equal(await page.evaluate('document.getElementById("overlay").hidden'), false);
    assert.equal(await page.evaluate('document.getElementById("prompt").textContent'),
                 'click to continue');
    pose = await frames(1);
    near(await frames(3), pose, 1e-6, 'flew on while paused');
    await release(W);
    await clickUntilRunning(cx, cy);
    near(await frames(3), pose, 1e-6, 'flew on after the pause');
    assert.deepEqual(page.problems, []);
  }, null, { full: true });
});

test('the worklet renders the song as songrender does', async () => {
  const seconds = 6;
  const reference = songReference(release, work, seconds);
  const rendered = await withPage('?test&mute', (page) =>
    page.evaluate(`vaulted.renderMusic(${seconds}, 44100)`));
  assertSongMatches('chromium', rendered, reference, seconds);
});
