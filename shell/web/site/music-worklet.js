// The music inside an AudioWorklet: the song player and synthesizer module
// (music.wasm, sent as bytes by the page) renders each 128-frame quantum.
// The page's "restart" message is the game's once-a-minute music restart.
'use strict';

class VaultedMusic extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, sampleRate: rate } = options.processorOptions;
    try {
      const compiled = new WebAssembly.Module(module);
      let memory = null;
      // The clock seeds the LFOs' random steps; every other call is not supported (52).
      const calls = {
        clock_time_get(id, precision, out) {
          new DataView(memory.buffer).setBigUint64(out, BigInt(Date.now()) * 1000000n, true);
          return 0;
        },
      };
      const wasi = {};
      for (const entry of WebAssembly.Module.imports(compiled)) {
        if (entry.module === 'wasi_snapshot_preview1') wasi[entry.name] = calls[entry.name] ?? (() => 52);
      }
      const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: wasi });
      this.music = instance.exports;
      memory = instance.exports.memory;
      this.music._initialize();
      const error = this.music.music_open(rate);
      if (error !== 0) throw new Error(`the song could not be opened (error ${error})`);
      this.port.onmessage = (event) => {
        if (event.data === 'restart') this.music.music_restart();
      };
      this.port.postMessage({ ready: true });
    } catch (error) {
      this.music = null;
      this.port.postMessage({ error: String(error.message || error) });
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    if (!this.music || out.length === 0) return true;
    const frames = out[0].length;
    this.music.music_render(frames);
    const memory = this.music.memory.buffer;
    out[0].set(new Float32Array(memory, this.music.music_left(), frames));
    if (out.length > 1) out[1].set(new Float32Array(memory, this.music.music_right(), frames));
    return true;
  }
}

registerProcessor('vaulted-music', VaultedMusic);
