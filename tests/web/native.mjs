// What the browser tests compare the page with: the native build's frame of
// the scripted pose (shot), a demo the native game records, and the picture
// checks shared by every browser.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readPng } from './png.mjs';
import { readWav } from './wav.mjs';

export const WIDTH = 1080;
export const HEIGHT = 720;

export function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  assert.equal(result.status, 0, `${program} ${args.join(' ')}:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// shot's first frame at the smallest scene scale, as RGBA rows bottom up.
export function nativeFirstFrame(release, work) {
  const out = path.join(work, 'shot');
  run(path.join(release, 'tools/shot/shot'), ['--frames', '1', '--scale', '0.25', '--out', out]);
  const native = readPng(path.join(out, 'frame_0000.png'));
  assert.equal(native.width, WIDTH);
  assert.equal(native.height, HEIGHT);
  return native.rgba;
}

// Records a demo with the native game for about `ms` (under the caller's
// display, at the smallest scale, muted), ended by a request to end, after
// which the game finishes the file. Returns its frame count and final hash.
export async function recordNativeDemo(release, file, ms) {
  const game = spawn(path.join(release, 'shell/vaulted'),
                     ['--record', file, '--scale', '0.25', '--mute'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  game.stdout.on('data', (chunk) => { output += chunk; });
  game.stderr.on('data', (chunk) => { output += chunk; });
  const ended = new Promise((resolve) => game.once('exit', resolve));
  await new Promise((resolve) => setTimeout(resolve, ms));
  game.kill('SIGTERM');
  assert.equal(await ended, 0, output);
  const recorded = output.match(/recorded (\d+) frames .*\(final state ([0-9a-f]{16})\)/);
  assert.ok(recorded, output);
  return { frames: Number(recorded[1]), hash: recorded[2] };
}

// The demos of `frames` frames demo_record writes into dir, one for every
// look of the table (the shell's loop and the session on scripted input, as
// the native tests record them): each file with its frame count and final hash.
export function tableDemos(release, dir, frames) {
  const output = run(path.join(release, 'tests/shell/demo_record'), [dir, String(frames)]);
  const demos = [...output.matchAll(/recorded (\d+) frames to (.*) \(final state ([0-9a-f]{16})\)/g)]
    .map(([, count, file, hash]) => ({ file, frames: Number(count), hash }));
  assert.equal(demos.length, 4, output);
  return demos;
}

// Pixels of two RGBA pictures whose colour differs by more than `bound`
// (of 255) in any channel, and the largest difference.
export function pictureDifference(a, b, bound = 5) {
  assert.equal(a.length, b.length);
  let off = 0;
  let worst = 0;
  for (let i = 0; i < a.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(a[i + c] - b[i + c]));
    worst = Math.max(worst, d);
    if (d > bound) off++;
  }
  return { off, worst, share: off / (a.length / 4) };
}

// The highlight colour (0.3, 1.0, 0.15) in 8 bits, either rounding.
function isHighlight(rgba, x, y) {
  const i = (y * WIDTH + x) * 4;
  return Math.abs(rgba[i] - 77) <= 1 && rgba[i + 1] >= 254 && Math.abs(rgba[i + 2] - 38) <= 1;
}

// The crosshair ring of radius 6 around (540, 360) from the lower left: every
// pixel on it in the highlight colour, none clearly off it nearby.
export function assertRing(rgba) {
  let inside = 0;
  for (let y = 348; y <= 372; y++) {
    for (let x = 528; x <= 552; x++) {
      const d = Math.hypot(x + 0.5 - 540, y + 0.5 - 360);
      if (Math.abs(d - 6) < 0.9) {
        inside++;
        assert.ok(isHighlight(rgba, x, y), `ring pixel ${x},${y}`);
      } else if (Math.abs(d - 6) > 1.1 && d < 10) {
        assert.ok(!isHighlight(rgba, x, y), `not a ring pixel ${x},${y}`);
      }
    }
  }
  assert.ok(inside > 30);
}

const SONG_SOURCE = fileURLToPath(new URL('../../music/song/song.toml', import.meta.url));

// songrender's first seconds of the song: interleaved float stereo at 44100 Hz.
export function songReference(release, work, seconds) {
  const wav = path.join(work, 'song.wav');
  run(path.join(release, 'tools/songrender/songrender'),
      [SONG_SOURCE, '-o', wav, '--seconds', String(seconds), '--float']);
  const reference = readWav(wav);
  assert.equal(reference.rate, 44100);
  return reference.samples;
}

// The page's offline worklet render (vaulted.renderMusic: two float planes in
// base64, and its wall time) against songrender's samples, with the stream's
// gain of 0.2 and clamp at 32600 of 32768 as the worklet applies them.
export function assertSongMatches(browser, rendered, reference, seconds) {
  const frames = seconds * 44100;
  const planes = new Float32Array(new Uint8Array(Buffer.from(rendered.data, 'base64')).buffer);
  assert.equal(planes.length, 2 * frames);
  const limit = 32600 / 32768;
  let worst = 0;
  let loud = 0;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < 2; c++) {
      const scaled = Math.fround(reference[2 * i + c] * Math.fround(0.2));
      const expected = Math.max(-limit, Math.min(limit, scaled));
      worst = Math.max(worst, Math.abs(planes[c * frames + i] - expected));
      loud = Math.max(loud, Math.abs(expected));
    }
  }
  const quanta = frames / 128;
  console.log(`${browser}: worklet vs songrender: largest difference ${worst.toExponential(3)} ` +
              `(peak ${loud.toFixed(3)}); offline render ${rendered.ms.toFixed(0)} ms, ` +
              `${(rendered.ms / quanta).toFixed(3)} ms per 128-frame quantum of 2.902`);
  assert.ok(loud > 0.05, 'the song is heard');
  assert.ok(worst <= 1e-4, `largest difference ${worst}`);
}
