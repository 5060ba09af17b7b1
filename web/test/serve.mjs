// A small static server for the page tests and the example's screenshot:
// bound to 127.0.0.1 on a port of the system's choosing, serving folders
// under URL prefixes, and closing itself after a time limit in any case.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm', '.png': 'image/png',
  '.zqtx': 'image/x-zqtx', '.json': 'application/json', '.css': 'text/css',
};

// roots: { '/pkg/': '/path/to/folder', ... }; onPost(path, body), if given,
// takes what a page POSTs. Resolves to { url, close }.
export function serve(roots, { limitMs = 120000, onPost = null } = {}) {
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    if (req.method === 'POST' && onPost) {
      const parts = [];
      for await (const part of req) parts.push(part);
      res.writeHead(204);
      res.end();
      onPost(path, Buffer.concat(parts).toString('utf8'));
      return;
    }
    for (const [prefix, dir] of Object.entries(roots)) {
      if (!path.startsWith(prefix)) continue;
      const file = normalize(join(dir, path.slice(prefix.length)));
      if (file !== dir && !file.startsWith(dir.endsWith(sep) ? dir : dir + sep)) break;
      try {
        const body = await readFile(file);
        res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
        res.end(body);
        return;
      } catch {
        break;
      }
    }
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end(`${path}: not here`);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const timer = setTimeout(() => server.close(), limitMs);
      timer.unref();
      const close = () => new Promise((done) => {
        clearTimeout(timer);
        server.closeAllConnections?.();
        server.close(() => done());
      });
      resolve({ url: `http://127.0.0.1:${server.address().port}`, close });
    });
  });
}
