// The game's site in headless Chromium (Debian's, drawing with Mesa's
// llvmpipe through ANGLE's EGL back end), served on the loopback address:
// its first frame against the native renderer's, a native demo replayed to
// the native final state, input through DevTools events, a clean console,
// the message without WebGL2, and the music worklet against songrender.
//   node --experimental-websocket --test chromium_test.mjs
// Environment: VAULTED_SITE (the built site), VAULTED_RELEASE (the release
// build, for shot, vaulted and songrender).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveSite } from '../../platform/web/serve.mjs';
import { openChromium, waitFor } from './browser.mjs';
import {
  assertRing, nativeFirstFrame, pictureDifference, recordNativeDemo, run, HEIGHT, WIDTH,
} from './native.mjs';
import { readWav } from './wav.mjs';

const site = process.env.VAULTED_SITE;
const release = process.env.VAULTED_RELEASE;
assert.ok(site && fs.existsSync(path.join(site, 'index.html')),
          `VAULTED_SITE=${site} holds no site: build the web preset first`);
assert.ok(release && fs.existsSync(path.join(release, 'tools/shot/shot')),
          `VAULTED_RELEASE=${release} holds no release build`);

const songSource = fileURLToPath(new URL('../../music/song/song.toml', import.meta.url));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vaulted-web-'));
const demoFile = path.join(work, 'walk.vdm');
let served;

before(async () => {
  served = await serveSite(site, 0, { '/test/walk.vdm': demoFile });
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

// Keys and the mouse as a player's reach the page: DevTools input events
// taken by the page's own listeners once a click has the pointer lock.
// Debian's whole Chromium in its headless mode: the headless shell stalls
// while a page holds the lock. The test runs the frames itself (?test), 20 ms
// apart, so each step follows from the game's rates at a 20 ms frame: a
// walking key sets the grounded velocity to 0.25/ms x 20 ms = 5 units/s, which
// the next frame's 0.02 s step turns into 0.1 units; a pixel of mouse motion
// turns 0.1 x 0.01 x (20 x 0.05) = 0.001 rad; an arrow 2 x 0.01 = 0.02 rad a
// frame.
const FRAME_MS = 20;
const STEP = 0.1;
const TURN_PER_PIXEL = 0.001;
const ARROW_TURN = 0.02;

test('keys and the mouse move and turn the player; Escape pauses and lets go', async () => {
  await withPage('?test&mute&scale=0.25', async (page) => {
    let clock = 1000;
    // Runs n frames and returns the pose after them: x, y, z, yaw, pitch.
    const frames = (n) => {
      const from = clock;
      clock += FRAME_MS * n;
      return page.evaluate(
        `for (let i = 0; i < ${n}; i++) vaulted.frame(${from} + ${FRAME_MS} * i); vaulted.pose()`);
    };
    const key = async (type, code, keyName, keyCode) => {
      await page.send('Input.dispatchKeyEvent', {
        type, code, key: keyName, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode,
      });
    };
    const press = (k) => key('keyDown', ...k);
    const release = (k) => key('keyUp', ...k);
    const mouse = (type, x, y, extra = {}) =>
      page.send('Input.dispatchMouseEvent', { type, x, y, ...extra });
    const click = async (x, y) => {
      await mouse('mousePressed', x, y, { button: 'left', clickCount: 1 });
      await mouse('mouseReleased', x, y, { button: 'left', clickCount: 1 });
    };
    const still = async () => {
      const a = await frames(2);
      const b = await frames(2);
      assert.ok(Math.hypot(b[0] - a[0], b[2] - a[2]) < 1e-3, `still moving: ${a} then ${b}`);
      return b;
    };

    const [cx, cy] = await page.evaluate(`(() => {
      const r = document.getElementById('game').getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    })()`);
    const W = ['KeyW', 'w', 87];
    const S = ['KeyS', 's', 83];
    const A = ['KeyA', 'a', 65];
    const D = ['KeyD', 'd', 68];
    const LEFT = ['ArrowLeft', 'ArrowLeft', 37];
    const ESCAPE = ['Escape', 'Escape', 27];

    await frames(10);
    assert.equal(await page.evaluate('vaulted.state.running'), false);
    await click(cx, cy);
    await waitFor(page, 'vaulted.state.running');
    assert.equal(await page.evaluate('document.pointerLockElement?.id'), 'game');
    assert.equal(await page.evaluate('document.getElementById("overlay").hidden'), true);

    // Walking: forward is (cos yaw, sin yaw) on the ground, the side vector
    // forward x up = (-sin yaw, cos yaw). Six frames held move five steps.
    const held = 6;
    let pose = await still();
    const yaw = pose[3];
    const forward = [Math.cos(yaw), Math.sin(yaw)];
    const side = [-Math.sin(yaw), Math.cos(yaw)];
    const walks = [[W, forward, 1], [S, forward, -1], [A, side, -1], [D, side, 1]];
    for (const [k, [dx, dz], sign] of walks) {
      await press(k);
      const moved = await frames(held);
      await release(k);
      const along = sign * ((moved[0] - pose[0]) * dx + (moved[2] - pose[2]) * dz);
      const across = (moved[0] - pose[0]) * dz - (moved[2] - pose[2]) * dx;
      const expected = STEP * (held - 1);
      assert.ok(Math.abs(along - expected) < 0.02 && Math.abs(across) < 0.01,
                `${k[0]}: ${along.toFixed(4)} along (expected ${expected}), ` +
                `${across.toFixed(4)} across`);
      assert.ok(Math.abs(moved[3] - yaw) < 1e-6, `${k[0]} turned the player`);
      await frames(10);
      pose = await still();
    }

    // Mouse look: 100 pixels right and 40 up, in two moves, taken by the
    // next frame. Right turns towards the side vector (yaw grows), up looks up.
    await mouse('mouseMoved', cx + 60, cy - 10);
    await mouse('mouseMoved', cx + 100, cy - 40);
    const looked = await frames(1);
    assert.ok(Math.abs(looked[3] - (pose[3] + 100 * TURN_PER_PIXEL)) < 1e-5,
              `yaw ${pose[3]} -> ${looked[3]}`);
    assert.ok(Math.abs(looked[4] - (pose[4] + 40 * TURN_PER_PIXEL)) < 1e-5,
              `pitch ${pose[4]} -> ${looked[4]}`);

    // The left arrow turns the other way, 0.02 rad a frame.
    await press(LEFT);
    const turned = await frames(5);
    await release(LEFT);
    assert.ok(Math.abs(turned[3] - (looked[3] - 5 * ARROW_TURN)) < 1e-5,
              `yaw ${looked[3]} -> ${turned[3]}`);

    // Escape releases the pointer: the game pauses behind "click to continue"
    // and lets go of the key held through it, so nothing walks on afterwards.
    await press(W);
    await frames(2);
    await press(ESCAPE);
    await release(ESCAPE);
    await waitFor(page, '!vaulted.state.running');
    assert.equal(await page.evaluate('document.getElementById("overlay").hidden'), false);
    assert.equal(await page.evaluate('document.getElementById("prompt").textContent'),
                 'click to continue');
    await frames(10);
    await release(W);
    pose = await still();
    await click(cx, cy);
    await waitFor(page, 'vaulted.state.running');
    const after = await frames(4);
    assert.ok(Math.hypot(after[0] - pose[0], after[2] - pose[2]) < 1e-3,
              `moved after the pause: ${pose} then ${after}`);
    assert.deepEqual(page.problems, []);
  }, null, { full: true });
});

test('the worklet renders the song as songrender does', async () => {
  const seconds = 6;
  const wav = path.join(work, 'song.wav');
  run(path.join(release, 'tools/songrender/songrender'),
      [songSource, '-o', wav, '--seconds', String(seconds), '--float']);
  const reference = readWav(wav);
  assert.equal(reference.rate, 44100);

  const rendered = await withPage('?test&mute', (page) =>
    page.evaluate(`vaulted.renderMusic(${seconds}, 44100)`));
  const frames = seconds * 44100;
  const planes = new Float32Array(new Uint8Array(Buffer.from(rendered.data, 'base64')).buffer);
  assert.equal(planes.length, 2 * frames);
  // The stream's gain and clamp (32600 of 32768), as the worklet applies them.
  const limit = 32600 / 32768;
  let worst = 0;
  let loud = 0;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < 2; c++) {
      const expected = Math.max(-limit, Math.min(limit, Math.fround(reference.samples[2 * i + c] * Math.fround(0.2))));
      const got = planes[c * frames + i];
      worst = Math.max(worst, Math.abs(got - expected));
      loud = Math.max(loud, Math.abs(expected));
    }
  }
  const quanta = frames / 128;
  console.log(`worklet vs songrender: largest difference ${worst.toExponential(3)} ` +
              `(peak ${loud.toFixed(3)}); offline render ${rendered.ms.toFixed(0)} ms, ` +
              `${(rendered.ms / quanta).toFixed(3)} ms per 128-frame quantum of 2.902`);
  assert.ok(loud > 0.05, 'the song is heard');
  assert.ok(worst <= 1e-4, `largest difference ${worst}`);
});
