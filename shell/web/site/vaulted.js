// The page's glue: WebGL2 for the game module's renderer, keyboard, pointer
// lock mouse and time for its frames, and the music module in an AudioWorklet.
// Options as the native command line: ?scale=F, ?mute, ?replay=FILE.

const RENDER_WIDTH = 1080;
const RENDER_HEIGHT = 720;
const FRAME_RAN = 0;
const REPLAY_ENDED = 2;

// Key numbers of the game's key list (platform/platform.h), by KeyboardEvent.code.
const KEYS = {
  F7: 0, KeyW: 1, KeyS: 2, KeyA: 3, KeyD: 4, KeyC: 5, Digit1: 6, Digit2: 7,
  ShiftLeft: 8, ShiftRight: 8, ControlLeft: 9, ControlRight: 9, Space: 10,
  ArrowLeft: 11, ArrowRight: 12, ArrowUp: 13, ArrowDown: 14,
};
const MOUSE_LEFT = 15;

const page = {
  canvas: document.getElementById('game'),
  overlay: document.getElementById('overlay'),
  prompt: document.getElementById('prompt'),
  message: document.getElementById('message'),
  notice: document.getElementById('notice'),
  replay: document.getElementById('replay'),
  fullscreen: document.getElementById('fullscreen'),
};

const params = new URLSearchParams(location.search);
const options = {
  scale: params.has('scale') ? Number(params.get('scale')) : 1,
  mute: params.has('mute'),
  replay: params.get('replay'),
  // Test pages run no loop of their own: the test drives frames through window.vaulted.
  test: params.has('test'),
};

// What tests and people can read back: see the end of this file.
const state = {
  loadStart: performance.now(),
  firstFrameMs: null,  // load to the first drawn frame
  frames: 0,
  started: false,      // the player clicked to play
  running: false,      // the game has the pointer
  failed: false,
  replayText: null,
  replayMatched: null,
};

function fail(text) {
  state.failed = true;
  page.message.textContent = text;
  page.message.hidden = false;
  page.overlay.hidden = true;
}

function notice(text) {
  page.notice.textContent = text;
}

// ---------------------------------------------------------------------------
// WASI: the little of it the modules use (printing, the clock, no folders);
// the rest answers "not supported" (52), which the C library reports as a
// failed call.

function wasiImports(module, memoryOf) {
  const decoder = new TextDecoder();
  const lines = { 1: '', 2: '' };
  const calls = {
    fd_write(fd, iovs, count, written) {
      const memory = memoryOf();
      const view = new DataView(memory.buffer);
      let total = 0;
      for (let i = 0; i < count; i++) {
        const ptr = view.getUint32(iovs + 8 * i, true);
        const len = view.getUint32(iovs + 8 * i + 4, true);
        lines[fd] = (lines[fd] ?? '') + decoder.decode(new Uint8Array(memory.buffer, ptr, len));
        total += len;
      }
      let end;
      while ((end = lines[fd].indexOf('\n')) >= 0) {
        const line = lines[fd].slice(0, end);
        lines[fd] = lines[fd].slice(end + 1);
        if (fd === 2) console.error(line); else console.log(line);
      }
      view.setUint32(written, total, true);
      return 0;
    },
    proc_exit(code) { throw new Error(`the module exited with status ${code}`); },
    // No folders are opened for a page (8 is EBADF, the end of the list the
    // C library asks for at start; "not supported" would make it exit).
    fd_prestat_get: () => 8,
    clock_time_get(id, precision, out) {
      new DataView(memoryOf().buffer).setBigUint64(out, BigInt(Date.now()) * 1000000n, true);
      return 0;
    },
  };
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.module !== 'wasi_snapshot_preview1') continue;
    imports[entry.name] = calls[entry.name] ?? (() => 52);
  }
  return imports;
}

// ---------------------------------------------------------------------------
// WebGL2 for the game's renderer (render/webgl.h): GL objects by small numbers.

function webglImports(gl, memoryOf) {
  const objects = [null];
  const add = (object) => { objects.push(object); return objects.length - 1; };
  const text = (ptr) => {
    const bytes = new Uint8Array(memoryOf().buffer);
    let end = ptr;
    while (bytes[end] !== 0) end++;
    return new TextDecoder().decode(bytes.subarray(ptr, end));
  };
  const bytesAt = (ptr, n) => new Uint8Array(memoryOf().buffer, ptr, n);

  function compile(type, source, label, stage) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
    const log = gl.getShaderInfoLog(shader) || '(no log)';
    fail(`The ${label} shader's ${stage} stage did not compile in this browser:\n\n${log}`);
    return null;
  }

  return {
    buildProgram(label, vertex, fragment) {
      const name = text(label);
      const vs = compile(gl.VERTEX_SHADER, text(vertex), name, 'vertex');
      const fs = vs && compile(gl.FRAGMENT_SHADER, text(fragment), name, 'fragment');
      if (!fs) return 0;
      const program = gl.createProgram();
      gl.attachShader(program, vs);
      gl.attachShader(program, fs);
      gl.bindAttribLocation(program, 0, 'inVer');
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        fail(`The ${name} shader did not link in this browser:\n\n${gl.getProgramInfoLog(program)}`);
        return 0;
      }
      return add(program);
    },
    getUniformLocation(program, name) {
      const location = gl.getUniformLocation(objects[program], text(name));
      return location === null ? -1 : add(location);
    },
    getUniformBlockIndex: (program, name) => gl.getUniformBlockIndex(objects[program], text(name)),
    uniformBlockBinding: (program, index, binding) =>
      gl.uniformBlockBinding(objects[program], index, binding),
    useProgram: (program) => gl.useProgram(objects[program]),
    uniform4fv(location, count, values) {
      if (location < 0) return;
      gl.uniform4fv(objects[location], new Float32Array(memoryOf().buffer, values, 4 * count));
    },
    uniform1i(location, value) {
      if (location < 0) return;
      gl.uniform1i(objects[location], value);
    },
    createBuffer: () => add(gl.createBuffer()),
    bindBuffer: (target, buffer) => gl.bindBuffer(target, objects[buffer]),
    bufferData(target, data, bytes, usage) {
      if (data === 0) gl.bufferData(target, bytes, usage);
      else gl.bufferData(target, bytesAt(data, bytes), usage);
    },
    bufferSubData: (target, offset, data, bytes) =>
      gl.bufferSubData(target, offset, bytesAt(data, bytes)),
    bindBufferRange: (target, index, buffer, offset, bytes) =>
      gl.bindBufferRange(target, index, objects[buffer], offset, bytes),
    createVertexArray: () => add(gl.createVertexArray()),
    bindVertexArray: (array) => gl.bindVertexArray(objects[array]),
    enableVertexAttribArray: (index) => gl.enableVertexAttribArray(index),
    vertexAttribPointer: (index, size, type, normalized, stride, offset) =>
      gl.vertexAttribPointer(index, size, type, normalized !== 0, stride, offset),
    createFramebuffer: () => add(gl.createFramebuffer()),
    bindFramebuffer: (target, framebuffer) => gl.bindFramebuffer(target, objects[framebuffer]),
    framebufferTexture2D: (target, attachment, textureTarget, texture, level) =>
      gl.framebufferTexture2D(target, attachment, textureTarget, objects[texture], level),
    drawBuffers: (count, buffers) =>
      gl.drawBuffers(Array.from(new Uint32Array(memoryOf().buffer, buffers, count))),
    createTexture: () => add(gl.createTexture()),
    activeTexture: (unit) => gl.activeTexture(unit),
    bindTexture: (target, texture) => gl.bindTexture(target, objects[texture]),
    texStorage2D: (target, levels, format, width, height) =>
      gl.texStorage2D(target, levels, format, width, height),
    texParameteri: (target, name, value) => gl.texParameteri(target, name, value),
    viewport: (x, y, width, height) => gl.viewport(x, y, width, height),
    drawArrays: (mode, first, count) => gl.drawArrays(mode, first, count),
  };
}

// ---------------------------------------------------------------------------
// Music: the song player and synthesizer in an AudioWorklet.

const music = { context: null, node: null, bytes: null };

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

function webAudioMissing() {
  return typeof AudioContext === 'undefined' || typeof AudioWorkletNode === 'undefined';
}

// The worklet node on a context; resolves once its module is running.
async function musicNode(context) {
  if (!music.bytes) music.bytes = await fetchBytes('music.wasm');
  await context.audioWorklet.addModule('music-worklet.js');
  const node = new AudioWorkletNode(context, 'vaulted-music', {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    processorOptions: { module: music.bytes, sampleRate: context.sampleRate },
  });
  await new Promise((resolve, reject) => {
    node.port.onmessage = (event) => {
      if (event.data.ready) resolve();
      else reject(new Error(event.data.error));
    };
  });
  node.connect(context.destination);
  return node;
}

// Starts the music on the first click (browsers hold audio until a gesture).
async function startMusic() {
  if (options.mute || music.context) return;
  if (webAudioMissing()) {
    notice('This browser has no Web Audio worklets: the game plays without music.');
    return;
  }
  music.context = new AudioContext({ latencyHint: 'playback' });
  try {
    music.node = await musicNode(music.context);
  } catch (error) {
    notice(`The music could not start: ${error.message}`);
  }
}

function pauseMusic(paused) {
  if (!music.context) return;
  if (paused) music.context.suspend(); else music.context.resume();
}

// ---------------------------------------------------------------------------
// The game

const game = { exports: null, memory: null, gl: null, clockBase: 0, pausedAt: 0 };

function cString(ptr) {
  const bytes = new Uint8Array(game.memory.buffer);
  let end = ptr;
  while (bytes[end] !== 0) end++;
  return new TextDecoder().decode(bytes.subarray(ptr, end));
}

function withCString(text, fn) {
  const bytes = new TextEncoder().encode(text);
  const ptr = game.exports.vaulted_alloc(bytes.length + 1);
  const view = new Uint8Array(game.memory.buffer, ptr, bytes.length + 1);
  view.set(bytes);
  view[bytes.length] = 0;
  try { return fn(ptr); } finally { game.exports.free(ptr); }
}

async function loadGame(gl) {
  const module = await WebAssembly.compile(await fetchBytes('game.wasm'));
  const memoryOf = () => game.memory;
  const instance = await WebAssembly.instantiate(module, {
    wasi_snapshot_preview1: wasiImports(module, memoryOf),
    webgl: webglImports(gl, memoryOf),
    page: { musicRestart: () => music.node?.port.postMessage('restart') },
  });
  game.exports = instance.exports;
  game.memory = instance.exports.memory;
  game.exports._initialize();
}

// Milliseconds of play: the clock stands still while the game is paused.
function gameClock(now) {
  return Math.max(0, Math.floor(now - game.clockBase));
}

function runFrame(elapsed) {
  const result = game.exports.vaulted_frame(elapsed);
  if (result === FRAME_RAN) {
    state.frames++;
    if (state.firstFrameMs === null) state.firstFrameMs = performance.now() - state.loadStart;
  }
  return result;
}

function finishReplay() {
  const matched = game.exports.vaulted_replay_verdict() === 0;
  state.replayText = cString(game.exports.vaulted_message());
  state.replayMatched = matched;
  page.replay.textContent = state.replayText;
  page.replay.hidden = false;
}

function loop(now) {
  if (state.failed) return;
  if (state.replaying) {
    if (runFrame(gameClock(now)) === REPLAY_ENDED) {
      state.replaying = false;
      finishReplay();
      return;
    }
  } else if (state.running) {
    runFrame(gameClock(now));
  }
  requestAnimationFrame(loop);
}

function setRunning(running) {
  if (running === state.running) return;
  state.running = running;
  game.exports.vaulted_foreground(running ? 1 : 0);
  const now = performance.now();
  if (running) game.clockBase = now - game.pausedAt;
  else game.pausedAt = gameClock(now);
  if (!state.replaying) {
    page.prompt.textContent = 'click to continue';
    page.overlay.hidden = running;
  }
  pauseMusic(!running && !state.replaying);
}

function bindInput() {
  const canvas = page.canvas;
  const locked = () => document.pointerLockElement === canvas;
  const click = () => {
    if (state.failed) return;
    state.started = true;
    startMusic();
    if (!locked()) {
      const request = canvas.requestPointerLock();
      // Newer browsers return a promise; a refused lock leaves the game paused.
      if (request && request.catch) request.catch(() => {});
    }
  };
  page.overlay.addEventListener('click', click);
  canvas.addEventListener('click', click);
  // Escape releases the pointer, as every browser does: that pauses the game.
  document.addEventListener('pointerlockchange', () => setRunning(locked()));
  document.addEventListener('visibilitychange', () => {
    if (document.hidden && locked()) document.exitPointerLock();
  });
  const key = (down) => (event) => {
    const k = KEYS[event.code];
    if (k === undefined || !state.running) return;
    event.preventDefault();
    if (!event.repeat) game.exports.vaulted_key(k, down ? 1 : 0);
  };
  document.addEventListener('keydown', key(true));
  document.addEventListener('keyup', key(false));
  document.addEventListener('mousemove', (event) => {
    if (state.running) game.exports.vaulted_mouse(event.movementX, event.movementY);
  });
  document.addEventListener('mousedown', (event) => {
    if (state.running && event.button === 0) game.exports.vaulted_key(MOUSE_LEFT, 1);
  });
  document.addEventListener('mouseup', (event) => {
    if (event.button === 0) game.exports.vaulted_key(MOUSE_LEFT, 0);
  });
  page.fullscreen.addEventListener('click', (event) => {
    event.stopPropagation();
    if (document.fullscreenElement) document.exitFullscreen();
    else document.getElementById('stage').requestFullscreen().catch(() => {});
  });
}

async function openReplay() {
  let bytes;
  try {
    bytes = new Uint8Array(await fetchBytes(options.replay));
  } catch (error) {
    fail(`cannot replay ${options.replay}: ${error.message}`);
    return false;
  }
  const ptr = game.exports.vaulted_alloc(bytes.length);
  new Uint8Array(game.memory.buffer, ptr, bytes.length).set(bytes);
  const status = withCString(options.replay,
                             (name) => game.exports.vaulted_replay_open(ptr, bytes.length, name));
  if (status !== 0) {
    fail(cString(game.exports.vaulted_message()));
    return false;
  }
  return true;
}

async function main() {
  if (!(options.scale >= 0.25 && options.scale <= 1)) {
    fail(`?scale takes a number from 0.25 to 1 (the share of 1080 x 720 the scene draws), ` +
         `not "${params.get('scale')}".`);
    return;
  }
  const gl = page.canvas.getContext('webgl2', {
    alpha: false, depth: false, stencil: false, antialias: false,
    premultipliedAlpha: false, preserveDrawingBuffer: false,
  });
  if (!gl) {
    fail('vaulted needs WebGL2, which this browser does not offer (or has turned off).\n' +
         'Try a current Firefox, Chrome or Edge, with hardware acceleration on.');
    return;
  }
  game.gl = gl;
  if (typeof WebAssembly === 'undefined') {
    fail('vaulted needs WebAssembly, which this browser does not offer.');
    return;
  }
  try {
    await loadGame(gl);
  } catch (error) {
    fail(`The game could not load: ${error.message}`);
    return;
  }
  if (!game.exports.vaulted_start(options.scale, RENDER_WIDTH, RENDER_HEIGHT)) {
    if (!state.failed) fail('The renderer could not start.');
    return;
  }
  if (!options.mute && webAudioMissing()) {
    notice('This browser has no Web Audio worklets: the game plays without music.');
  }
  bindInput();
  if (options.test) {
    state.ready = true;
    return;
  }
  if (options.replay) {
    if (!(await openReplay())) return;
    // A replay starts at once, muted until a click.
    state.replaying = true;
    page.replay.textContent = `replaying ${options.replay} (click for music)`;
    page.replay.hidden = false;
    game.clockBase = performance.now();
    requestAnimationFrame(loop);
    state.ready = true;
    return;
  }
  // The first frame shows behind the start prompt; play begins with the click.
  runFrame(0);
  page.prompt.textContent = 'click to play';
  page.overlay.hidden = false;
  game.pausedAt = 0;
  requestAnimationFrame(loop);
  state.ready = true;
}

// ---------------------------------------------------------------------------
// Hooks for tests driving the page over the DevTools protocol.

function readPixels() {
  const gl = game.gl;
  const pixels = new Uint8Array(RENDER_WIDTH * RENDER_HEIGHT * 4);
  gl.readPixels(0, 0, RENDER_WIDTH, RENDER_HEIGHT, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  return pixels;
}

function base64(bytes) {
  let text = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
  }
  return btoa(text);
}

window.vaulted = {
  state,
  // Runs one game frame at elapsed ms and returns the picture it drew as
  // base64 RGBA rows, bottom row first (read before the browser presents it).
  frameAndPixels(elapsed) {
    runFrame(elapsed);
    return base64(readPixels());
  },
  frame: (elapsed) => runFrame(elapsed),
  // The view the last frame drew: the eye's x, y, z, then yaw and pitch.
  pose() {
    const ptr = game.exports.vaulted_alloc(5 * 4);
    game.exports.vaulted_view_pose(ptr);
    const out = Array.from(new Float32Array(game.memory.buffer, ptr, 5));
    game.exports.free(ptr);
    return out;
  },
  // The music through the worklet in an OfflineAudioContext: seconds of
  // stereo at rate, as base64 of the two float planes one after the other,
  // with the wall time the rendering took.
  async renderMusic(seconds, rate) {
    const frames = Math.round(seconds * rate);
    const context = new OfflineAudioContext(2, frames, rate);
    await musicNode(context);
    const start = performance.now();
    const buffer = await context.startRendering();
    const ms = performance.now() - start;
    const planes = new Float32Array(2 * frames);
    planes.set(buffer.getChannelData(0), 0);
    planes.set(buffer.getChannelData(1), frames);
    return { ms, data: base64(new Uint8Array(planes.buffer)) };
  },
};

main();
