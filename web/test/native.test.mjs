// The default (own) encoder and the decoder in WebAssembly against the
// native library: the bytes czqtx writes for the same pixels and options,
// and the pixels `zqtx -d` decodes from them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { decode, encode } from 'zqtx';
import { REPO, SHARED_IMAGES, nativeProgram, readTga, sha256, tgaBytes, withScratch } from './helpers.mjs';

const czqtx = nativeProgram('czqtx'), zqtx = nativeProgram('zqtx');
const skip = czqtx && zqtx ? false : 'no native build (ZQTX_NATIVE_BUILD)';

// The package's options and czqtx's flags for the same settings.
const CASES = [
  [{}, []],
  [{ quality: 0 }, ['-q', '0']],
  [{ quality: 30 }, ['-q', '30']],
  [{ quality: 86 }, ['-q', '86']],
  [{ quality: 100 }, ['-q', '100']],
  [{ quality: 95, subsample: true }, ['-q', '95', '--subsample']],
  [{ quality: 50, subsample: false }, ['-q', '50', '--no-subsample']],
  [{ keepAlpha: false }, ['--no-alpha']],
  [{ keepChroma: false, quality: 70 }, ['--grey', '-q', '70']],
];

const PICTURES = [join(REPO, 'samples', 'rose_crop.tga'), join(SHARED_IMAGES, 'bars_alpha.tga'),
                  join(SHARED_IMAGES, 'keong.tga')];

for (const path of PICTURES) {
  const name = path.split('/').pop();
  test(`default encoder and decoder on ${name} as the native library`,
    { skip: skip || (existsSync(path) ? false : `${path} not present`) }, async (t) => {
      const picture = readTga(path);
      for (const [options, flags] of CASES) {
        await t.test(JSON.stringify(options), () => withScratch((dir, run) => {
          run(czqtx, [...flags, '-j', '1', '--quiet', path, '-o', 'n.zqtx']);
          run(zqtx, ['-d', 'n.zqtx', 'n.tga']);
          const native = readFileSync(join(dir, 'n.zqtx'));
          const file = encode(picture.data, picture.width, picture.height, options);
          assert.equal(file.length, native.length, 'file size');
          assert.equal(sha256(file), sha256(native), 'file bytes');
          const decoded = decode(file);
          assert.equal(sha256(tgaBytes(decoded)), sha256(readFileSync(join(dir, 'n.tga'))), 'pixels');
        }));
      }
    });
}
