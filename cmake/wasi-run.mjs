// Runs a WASI command module (a test program of the web build) under Node:
//   node wasi-run.mjs PROGRAM.wasm [ARGS...]
// The program sees the whole file system (preopened as / and, for relative
// paths, the working directory as .), the environment, and exits with its
// own status.
import fs from 'node:fs';
import process from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
if (!program) {
  console.error('usage: node wasi-run.mjs PROGRAM.wasm [ARGS...]');
  process.exit(2);
}
// Node says once that WASI is experimental; the tests' output needs no such line.
process.removeAllListeners('warning');
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: process.env,
  preopens: { '.': process.cwd(), '/': '/' },
  returnOnExit: true,
});
const module = await WebAssembly.compile(fs.readFileSync(program));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
