// The package's TypeScript declarations, as a TypeScript user meets them:
// a program using every call compiles under --strict against the installed
// package, and the mistakes the declarations exist to catch do not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const tsc = ['/usr/bin/tsc', '/usr/local/bin/tsc'].find(existsSync);
const scratch = process.cwd(); // the folder the package is installed in

const GOOD = `
import { decode, encode, info, version, ZqtxError, decodeToImageData, type EncodeOptions } from 'zqtx';
import * as decoder from 'zqtx/decoder';
const bytes: Uint8Array = new Uint8Array(0);
const { width, height, data } = decode(bytes);
const clamped: Uint8ClampedArray = data;
const options: EncodeOptions = { quality: 85, exact: false, subsample: undefined, keepAlpha: true, keepChroma: true, tune: 'psnr' };
const file: Uint8Array = encode(clamped, width, height, options);
const i = info(file);
const flags: boolean[] = [i.hasAlpha, i.hasChroma];
const v: string = version();
const image: ImageData = decodeToImageData(file.buffer);
const alone: Uint8ClampedArray = decoder.decode(file).data;
try { decode(file); } catch (e) { if (e instanceof ZqtxError) { const s: string = e.status; const c: number = e.code; } }
export { flags, v, image, alone };
`;

const BAD = [
  ["encode(new Uint8Array(4), 1, 1, { quality: '85' });", 'quality as a string'],
  ["encode(new Uint8Array(4), 1, 1, { qualty: 85 });", 'a misspelt option'],
  ["encode(new Uint8Array(4), 1, 1, { tune: 'ssim' });", 'a tune that does not exist'],
  ['const n: number = info(new Uint8Array(0)).hasAlpha;', 'hasAlpha as a number'],
  ["decoder.encode(new Uint8Array(4), 1, 1);", 'encode from zqtx/decoder'],
];

function compile(dir, source) {
  writeFileSync(join(dir, 'main.ts'), source);
  return promisify(execFile)(tsc, ['--strict', '--noEmit', '--target', 'es2022', '--module', 'nodenext',
    '--moduleResolution', 'nodenext', '--lib', 'es2022,dom', join(dir, 'main.ts')], { cwd: scratch })
    .then(() => null, (e) => e.stdout + e.stderr);
}

test('the declarations type a program that uses every call, and refuse mistakes',
  { skip: tsc ? false : 'no tsc (Debian: node-typescript)', timeout: 120000 }, async () => {
    // The program sits beside node_modules/zqtx, where a user's would.
    const dir = join(scratch, 'ts-check');
    mkdirSync(dir, { recursive: true });
    try {
      writeFileSync(join(dir, 'package.json'), '{"type": "module"}');
      assert.equal(await compile(dir, GOOD), null);
      for (const [line, what] of BAD) {
        const head = "import { encode, info } from 'zqtx';\nimport * as decoder from 'zqtx/decoder';\n";
        const errors = await compile(dir, head + line + '\n');
        assert.ok(errors && /error TS\d+/.test(errors), `${what} compiles`);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
