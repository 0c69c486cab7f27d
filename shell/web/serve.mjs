// A static file server for the site on the loopback address only:
//   node serve.mjs DIR [PORT]     (PORT 0 or none: any free port)
// Prints the page's address on its first line. GET and HEAD only; paths
// outside DIR are refused. Also imported by the browser tests (serveSite).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.vdm': 'application/octet-stream',
  '.png': 'image/png',
};

// Resolves with { server, url } once listening on 127.0.0.1.
export function serveSite(root, port = 0, extra = {}) {
  const base = path.resolve(root);
  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const extraFile = extra[name];
    const file = extraFile ?? path.join(base, name);
    if (!extraFile && file !== base && !file.startsWith(base + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' });
      response.end(request.method === 'HEAD' ? undefined : data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [root, port] = process.argv.slice(2);
  if (!root || !fs.existsSync(path.join(root, 'index.html'))) {
    console.error('usage: node serve.mjs SITE_DIR [PORT]  (SITE_DIR holds index.html)');
    process.exit(2);
  }
  const { url } = await serveSite(root, Number(port ?? 0));
  console.log(url);
  console.log('serving on the loopback address only; Ctrl+C stops');
}
