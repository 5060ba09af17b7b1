// The golden table in WebAssembly: encode(..., {exact: true}) writes the
// bytes `zqtx -c` writes, and decode gives the pixels `zqtx -d` writes, for
// every row (every reference picture under every option set); zqtx/decoder
// decodes the same pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { decode, encode } from 'zqtx';
import * as decoder from 'zqtx/decoder';
import { exactOptions, goldenRows, ownOptions, ownRows, readTga, sha256, tgaBytes } from './helpers.mjs';

const rows = goldenRows();

const own = ownRows();

test('the golden tables are read whole', () => {
  assert.ok(rows.length >= 50, `only ${rows.length} rows parsed`);
  assert.ok(rows.some((r) => r.options === '-q 1 -nds'));
  assert.ok(rows.some((r) => r.path.includes('tests/pictures')), 'no rows of the pictures kept in the repository');
  assert.ok(own.length >= 20, `only ${own.length} rows of the default encoder parsed`);
});

const byImage = new Map();
for (const row of rows) {
  if (!byImage.has(row.path)) byImage.set(row.path, []);
  byImage.get(row.path).push(row);
}

for (const [path, imageRows] of byImage) {
  const present = existsSync(path);
  test(`golden rows of ${imageRows[0].image}`, { skip: present ? false : `${path} not present` }, async (t) => {
    const picture = readTga(path);
    for (const row of imageRows) {
      await t.test(row.options || '(defaults)', () => {
        const file = encode(picture.data, picture.width, picture.height, exactOptions(row.options));
        assert.equal(sha256(file), row.coded, 'coded file');
        const decoded = decode(file);
        assert.equal(decoded.width, picture.width);
        assert.equal(decoded.height, picture.height);
        assert.equal(sha256(tgaBytes(decoded)), row.decoded, 'decoded pixels');
        const alone = decoder.decode(file);
        assert.ok(Buffer.from(alone.data.buffer).equals(Buffer.from(decoded.data.buffer)), 'zqtx/decoder pixels');
      });
    }
  });
}

// The default encoder: the library's own choices give the same bytes here as
// natively, and decode to the same pixels, for every row of its table.
test('the default encoder\'s golden rows', async (t) => {
  for (const row of own) {
    await t.test(`${row.image} ${row.settings}`, () => {
      const picture = readTga(row.path);
      const file = encode(picture.data, picture.width, picture.height, ownOptions(row.settings));
      assert.equal(sha256(file), row.coded, 'coded file');
      const decoded = decode(file);
      assert.equal(sha256(Buffer.from(decoded.data.buffer, decoded.data.byteOffset, decoded.data.byteLength)), row.decoded, 'decoded pixels');
    });
  }
});
