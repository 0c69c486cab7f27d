// Reads the WAV files songrender writes: 32-bit float (format 3) or 16-bit
// PCM, interleaved; samples come back as floats in -1..1.
import fs from 'node:fs';

export function readWav(file) {
  const data = fs.readFileSync(file);
  if (data.toString('latin1', 0, 4) !== 'RIFF' || data.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error(`${file}: not a WAV file`);
  }
  let format = 0;
  let channels = 0;
  let rate = 0;
  let bits = 0;
  for (let at = 12; at + 8 <= data.length;) {
    const id = data.toString('latin1', at, at + 4);
    const size = data.readUInt32LE(at + 4);
    const body = data.subarray(at + 8, at + 8 + size);
    if (id === 'fmt ') {
      format = body.readUInt16LE(0);
      channels = body.readUInt16LE(2);
      rate = body.readUInt32LE(4);
      bits = body.readUInt16LE(14);
      if (format === 0xfffe) format = body.readUInt16LE(24);
    } else if (id === 'data') {
      let samples;
      if (format === 3 && bits === 32) {
        samples = new Float32Array(body.length / 4);
        for (let i = 0; i < samples.length; i++) samples[i] = body.readFloatLE(4 * i);
      } else if (format === 1 && bits === 16) {
        samples = new Float32Array(body.length / 2);
        for (let i = 0; i < samples.length; i++) samples[i] = body.readInt16LE(2 * i) / 32768;
      } else {
        throw new Error(`${file}: format ${format} with ${bits} bits is not read here`);
      }
      return { channels, rate, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}
