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
import { spawnSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { serveSite } from '../../platform/web/serve.mjs';
import { openChromium, waitFor } from './browser.mjs';
import { readPng } from './png.mjs';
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

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, `${program} ${args.join(' ')}:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

async function withPage(query, body, setup) {
  const page = await openChromium('about:blank');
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

// The highlight colour (0.3, 1.0, 0.15) in 8 bits, either rounding.
function isHighlight(rgba, x, y) {
  const i = (y * 1080 + x) * 4;
  return Math.abs(rgba[i] - 77) <= 1 && rgba[i + 1] >= 254 && Math.abs(rgba[i + 2] - 38) <= 1;
}

test('the first frame is the native renderer\'s frame, ring included', async () => {
  const out = path.join(work, 'shot');
  run(path.join(release, 'tools/shot/shot'), ['--frames', '1', '--scale', '0.25', '--out', out]);
  const native = readPng(path.join(out, 'frame_0000.png'));
  assert.equal(native.width, 1080);
  assert.equal(native.height, 720);

  const web = await withPage('?test&scale=0.25', async (page) => {
    assert.equal(await page.evaluate('vaulted.state.failed'), false, await failedText(page));
    const data = await page.evaluate('vaulted.frameAndPixels(0)');
    assert.deepEqual(page.problems, []);
    return new Uint8Array(Buffer.from(data, 'base64'));
  });
  assert.equal(web.length, 1080 * 720 * 4);

  let off = 0;
  let worst = 0;
  for (let i = 0; i < 1080 * 720; i++) {
    let d = 0;
    for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(web[4 * i + c] - native.rgba[4 * i + c]));
    worst = Math.max(worst, d);
    if (d > 5) off++;
  }
  const share = off / (1080 * 720);
  console.log(`pixels off by more than 5/255: ${off} (${(share * 100).toFixed(4)} %), worst ${worst}`);
  assert.ok(share <= 0.001, `${off} pixels differ by more than 5/255`);

  // The crosshair ring of radius 6 around (540, 360) from the lower left.
  let inside = 0;
  for (let y = 348; y <= 372; y++) {
    for (let x = 528; x <= 552; x++) {
      const d = Math.hypot(x + 0.5 - 540, y + 0.5 - 360);
      if (Math.abs(d - 6) < 0.9) {
        inside++;
        assert.ok(isHighlight(web, x, y), `ring pixel ${x},${y}`);
      } else if (Math.abs(d - 6) > 1.1 && d < 10) {
        assert.ok(!isHighlight(web, x, y), `not a ring pixel ${x},${y}`);
      }
    }
  }
  assert.ok(inside > 30);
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
  // Recorded under this test's display at the smallest scale, ended by a
  // request to end (the game then finishes the file).
  const game = spawn(path.join(release, 'shell/vaulted'),
                     ['--record', demoFile, '--scale', '0.25', '--mute'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  game.stdout.on('data', (chunk) => { output += chunk; });
  game.stderr.on('data', (chunk) => { output += chunk; });
  const ended = new Promise((resolve) => game.once('exit', resolve));
  await new Promise((resolve) => setTimeout(resolve, 4000));
  game.kill('SIGTERM');
  assert.equal(await ended, 0, output);
  const recorded = output.match(/recorded (\d+) frames .*\(final state ([0-9a-f]{16})\)/);
  assert.ok(recorded, output);

  await withPage('?replay=test/walk.vdm&scale=0.25', async (page) => {
    assert.equal(await page.evaluate('vaulted.state.failed'), false, await failedText(page));
    await waitFor(page, 'vaulted.state.replayMatched !== null');
    const text = await page.evaluate('document.getElementById("replay").textContent');
    assert.match(text, /the final state matches the recording/);
    assert.ok(text.includes(recorded[2]), text);
    assert.ok(text.includes(`replayed ${recorded[1]} frames`), text);
    assert.deepEqual(page.problems, []);
  });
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
