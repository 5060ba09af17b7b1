// A screenshot of the example page with a picture opened in it, taken by
// headless Chromium from a server on 127.0.0.1 that stops afterwards:
//   node scripts/screenshot.mjs PICTURE.png OUT.png   (after build.sh)
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../test/serve.mjs';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const [picture, out] = process.argv.slice(2).map((p) => resolve(p));
const server = await serve({ '/dist/': join(web, 'dist'), '/examples/': join(web, 'examples'),
                             '/picture/': dirname(picture) }, { limitMs: 60000 });
const profile = mkdtempSync(join(tmpdir(), 'zqtx-shot-'));
try {
  // Asynchronous, so that this process's server answers meanwhile.
  await promisify(execFile)('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--hide-scrollbars',
    `--user-data-dir=${profile}`, '--window-size=1280,900', '--virtual-time-budget=20000', `--screenshot=${out}`,
    `${server.url}/examples/index.html?open=/picture/${basename(picture)}`], { timeout: 60000 });
} finally {
  await server.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(out);
