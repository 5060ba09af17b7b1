// The package's interface: what it accepts, what it returns, and how it
// fails (ZqtxError with the library's status and message), on small
// pictures made here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import * as zqtx from 'zqtx';
import * as decoder from 'zqtx/decoder';
import { REPO, readTga, synthetic } from './helpers.mjs';

const { decode, encode, info, version, ZqtxError } = zqtx;
const sample = readTga(join(REPO, 'samples', 'rose_crop.tga'));
const exactFile = encode(sample.data, sample.width, sample.height, { exact: true });

function throwsStatus(fn, status, message) {
  assert.throws(fn, (e) => {
    assert.ok(e instanceof ZqtxError, `${e} is not a ZqtxError`);
    assert.ok(e instanceof Error);
    assert.equal(e.name, 'ZqtxError');
    assert.equal(e.status, status, e.message);
    if (message) assert.match(e.message, message);
    return true;
  });
}

test('the package exports exactly the interface, and no runtime dependencies', () => {
  assert.deepEqual(Object.keys(zqtx).sort(), ['ZqtxError', 'decode', 'encode', 'info', 'version']);
  const require = createRequire(import.meta.url);
  const pkg = JSON.parse(readFileSync(require.resolve('zqtx/package.json'), 'utf8'));
  assert.equal(pkg.type, 'module');
  assert.equal(pkg.dependencies, undefined);
  assert.equal(version(), pkg.version);
  const header = readFileSync(join(REPO, 'include', 'zqtx', 'zqtx.h'), 'utf8');
  const v = ['MAJOR', 'MINOR', 'PATCH'].map((p) => new RegExp(`ZQTX_VERSION_${p} (\\d+)`).exec(header)[1]);
  assert.equal(version(), v.join('.'));
});

test('decode returns RGBA rows top first that encode takes back', () => {
  const { width, height, data } = decode(exactFile);
  assert.equal(width, sample.width);
  assert.equal(height, sample.height);
  assert.ok(data instanceof Uint8ClampedArray);
  assert.equal(data.length, 4 * width * height);
  // The decoded top row is near the source's top row, not its bottom row.
  const rowError = (r) => {
    let e = 0;
    for (let i = 0; i < 4 * width; i++) e += Math.abs(data[i] - sample.data[r * 4 * width + i]);
    return e / (4 * width);
  };
  assert.ok(rowError(0) < 12, `top row differs by ${rowError(0)} a sample`);
  assert.ok(rowError(0) < rowError(height - 1));
  // Every input form gives the same file: Uint8Array, Uint8ClampedArray, ArrayBuffer, DataView.
  const forms = [data, new Uint8Array(data), data.buffer.slice(0), new DataView(data.buffer)];
  const files = forms.map((f) => encode(f, width, height, { exact: true }));
  for (const f of files) assert.deepEqual(f, files[0]);
  assert.ok(files[0] instanceof Uint8Array);
});

test('decode reads only the bytes of the view it is given', () => {
  // The file inside a larger buffer, junk before it: the view decodes.
  const framed = new Uint8Array(exactFile.length + 64).fill(0x5a);
  framed.set(exactFile, 32);
  const inside = framed.subarray(32, 32 + exactFile.length);
  assert.deepEqual(decode(inside).data, decode(exactFile).data);
  assert.deepEqual(info(inside), info(exactFile));
  // A view that stops short of the file's end fails though the rest of the
  // file follows it in the same buffer.
  const copy = exactFile.slice();
  const short = copy.subarray(0, copy.length / 2);
  throwsStatus(() => decode(short), 'ZQTX_ERROR_TRUNCATED');
});

test('every cut of a file fails as ZqtxError, and the module keeps working', () => {
  const seen = new Set();
  for (let n = 0; n < exactFile.length - 4; n++) {
    assert.throws(() => decode(exactFile.subarray(0, n)), (e) => {
      assert.ok(e instanceof ZqtxError, `cut at ${n}: ${e}`);
      seen.add(e.status);
      return true;
    });
  }
  assert.deepEqual([...seen].sort(), ['ZQTX_ERROR_NOT_ZQTX', 'ZQTX_ERROR_TRUNCATED', 'ZQTX_ERROR_UNSUPPORTED']);
  assert.deepEqual(decode(exactFile).data, decode(exactFile.slice()).data);
});

test('damaged files fail with the library status and message', () => {
  const flipped = (at) => {
    const f = exactFile.slice();
    f[at] ^= 0x10;
    return f;
  };
  const cases = [
    ['empty', new Uint8Array(0), 'ZQTX_ERROR_NOT_ZQTX', /^input: not a ZQTX file/],
    ['a PNG', Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10, 0, 0, 0, 13), 'ZQTX_ERROR_NOT_ZQTX', /not a ZQTX file/],
    ['cut in the stream', exactFile.subarray(0, 600), 'ZQTX_ERROR_TRUNCATED', /^input: the file is cut short/],
    ['a bit flipped in the stream', flipped(700), 'ZQTX_ERROR_CORRUPT', /^the file is damaged: /],
    ['a bit flipped near its end', flipped(1500), 'ZQTX_ERROR_CORRUPT', /^the file is damaged: /],
  ];
  for (const [what, bytes, status, message] of cases) {
    throwsStatus(() => decode(bytes), status, message);
    assert.ok(what);
  }
  throwsStatus(() => info(new Uint8Array(3)), 'ZQTX_ERROR_NOT_ZQTX');
  throwsStatus(() => decode('not bytes'), 'ZQTX_ERROR_INVALID_ARGUMENT');
  throwsStatus(() => decode([1, 2, 3]), 'ZQTX_ERROR_INVALID_ARGUMENT');
  assert.equal(decode(exactFile).width, sample.width);
});

test('info answers with the picture\'s size and planes', () => {
  const w = 37, h = 21, px = synthetic(w, h);
  const cases = [
    [{}, { width: w, height: h, hasAlpha: true, hasChroma: true }],
    [{ keepAlpha: false }, { width: w, height: h, hasAlpha: false, hasChroma: true }],
    [{ keepChroma: false }, { width: w, height: h, hasAlpha: true, hasChroma: false }],
    [{ keepChroma: false, keepAlpha: false, exact: true }, { width: w, height: h, hasAlpha: false, hasChroma: false }],
  ];
  for (const [options, want] of cases) assert.deepEqual(info(encode(px, w, h, options)), want, JSON.stringify(options));
});

test('info needs the header alone, not the coded stream after it', () => {
  const w = 160, h = 120, file = encode(synthetic(w, h), w, h, { quality: 95 });
  const whole = info(file);
  assert.deepEqual(whole, { width: w, height: h, hasAlpha: true, hasChroma: true });
  const cut = file.subarray(0, file.length - 200);
  throwsStatus(() => decode(cut), 'ZQTX_ERROR_TRUNCATED');
  assert.deepEqual(info(cut), whole);
  // The first prefix it answers for ends well before the stream does.
  let first = 0;
  for (; first < file.length; first++) {
    try {
      info(file.subarray(0, first));
      break;
    } catch (e) {
      assert.equal(e.status, first < 8 ? e.status : 'ZQTX_ERROR_TRUNCATED');
    }
  }
  assert.ok(first < file.length / 4, `info needs ${first} of ${file.length} bytes`);
  assert.deepEqual(info(file.subarray(0, first)), whole);
});

test('the options do what they say', () => {
  const w = 40, h = 24, px = synthetic(w, h);
  const opaque = decode(encode(px, w, h, { keepAlpha: false })).data;
  for (let i = 3; i < opaque.length; i += 4) assert.equal(opaque[i], 255, 'keepAlpha: false decodes opaque');
  const grey = decode(encode(px, w, h, { keepChroma: false })).data;
  for (let i = 0; i < grey.length; i += 4) {
    assert.ok(grey[i] === grey[i + 1] && grey[i + 1] === grey[i + 2], 'keepChroma: false decodes grey');
  }
  // Quality: finer files are larger and nearer the source; the default is 85.
  const size = (q) => encode(px, w, h, q === undefined ? {} : { quality: q }).length;
  assert.ok(size(10) < size(50) && size(50) < size(95));
  assert.deepEqual(encode(px, w, h), encode(px, w, h, { quality: 85 }));
  assert.deepEqual(encode(px, w, h, {}), encode(px, w, h, { quality: 85, subsample: undefined }));
  // subsample: true and false make different files, and automatic is one of them.
  const halved = encode(px, w, h, { quality: 95, subsample: true });
  const full = encode(px, w, h, { quality: 95, subsample: false });
  assert.notDeepEqual(halved, full);
  assert.deepEqual(encode(px, w, h, { quality: 95, subsample: null }), encode(px, w, h, { quality: 95 }));
  // exact differs from the encoder's own choices.
  assert.notDeepEqual(encode(px, w, h, { exact: true }), encode(px, w, h));
  // tune: 'perceptual' is the default, 'psnr' another file; exact ignores it.
  assert.deepEqual(encode(px, w, h, { tune: 'perceptual' }), encode(px, w, h));
  assert.notDeepEqual(encode(px, w, h, { tune: 'psnr' }), encode(px, w, h));
  assert.deepEqual(encode(px, w, h, { tune: 'psnr', exact: true }), encode(px, w, h, { exact: true }));
});

test('bad arguments to encode fail as ZQTX_ERROR_INVALID_ARGUMENT', () => {
  const px = synthetic(8, 8);
  const cases = [
    [() => encode(px, 8, 8, { quality: 101 }), /quality 101 is not between 0 and 100/],
    [() => encode(px, 8, 8, { quality: -1 }), /quality -1 is not between 0 and 100/],
    [() => encode(px, 8, 8, { quality: NaN }), /quality nan is not between 0 and 100/],
    [() => encode(px, 8, 8, { quality: '50' }), /quality 50 is not a number/],
    [() => encode(px, 8, 8, { qualty: 50 }), /no option called qualty/],
    [() => encode(px, 8, 8, { exact: 1 }), /exact must be true or false/],
    [() => encode(px, 8, 8, { subsample: 'yes' }), /subsample/],
    [() => encode(px, 8, 8, { keepAlpha: 'no' }), /keepAlpha/],
    [() => encode(px, 8, 8, { tune: 'ssim' }), /tune ssim is neither/],
    [() => encode(px, 8, 8, { tune: 1 }), /tune 1 is neither/],
    [() => encode(px, 8, 8, null), /options must be an object/],
    [() => encode(px, 8, 9), /256 bytes of pixels, 8 x 9 RGBA needs 288/],
    [() => encode(px, 8.5, 8), /width 8.5/],
    [() => encode(px, -8, 8), /width -8/],
    [() => encode(px, 8, undefined), /height undefined/],
    [() => encode('pixels', 8, 8), /expected a Uint8Array/],
  ];
  for (const [fn, message] of cases) throwsStatus(fn, 'ZQTX_ERROR_INVALID_ARGUMENT', message);
  // A larger buffer than needed is fine: the first 4 * width * height bytes.
  const more = new Uint8Array(px.length + 100);
  more.set(px);
  assert.deepEqual(encode(more, 8, 8), encode(px, 8, 8));
});

test('zqtx/decoder: the decoder alone, with the same pixels, answers and errors', () => {
  assert.deepEqual(Object.keys(decoder).sort(), ['ZqtxError', 'decode', 'info', 'version']);
  assert.equal(decoder.ZqtxError, ZqtxError);
  assert.equal(decoder.version(), version());
  const w = 50, h = 30, px = synthetic(w, h);
  const files = [exactFile, encode(px, w, h), encode(px, w, h, { keepChroma: false, quality: 40 }),
                 encode(px, w, h, { subsample: false, keepAlpha: false })];
  for (const f of files) {
    assert.deepEqual(decoder.decode(f), decode(f));
    assert.deepEqual(decoder.info(f), info(f));
  }
  throwsStatus(() => decoder.decode(exactFile.subarray(0, 600)), 'ZQTX_ERROR_TRUNCATED', /cut short/);
});
