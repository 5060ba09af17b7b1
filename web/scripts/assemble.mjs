// Puts the package folder together: the JavaScript, the declarations, the
// package's README and the built zqtx.wasm and zqtx-decode.wasm, with the status names read from
// the public header. Run by build.sh: node scripts/assemble.mjs BUILD_DIR OUT_DIR
// (zqtx.wasm from BUILD_DIR, zqtx-decode.wasm from BUILD_DIR-decode).
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const [build, out] = process.argv.slice(2);
const header = readFileSync(join(web, '..', 'include', 'zqtx', 'zqtx.h'), 'utf8');

// zqtx_status: NAME = number, in the header's enum.
const body = /typedef enum zqtx_status \{([\s\S]*?)\} zqtx_status;/.exec(header);
if (!body) throw new Error('zqtx.h: no zqtx_status enum');
const names = [];
for (const m of body[1].matchAll(/(ZQTX_[A-Z_]+)\s*=\s*(\d+)/g)) names[Number(m[2])] = m[1];
if (names[0] !== 'ZQTX_OK' || names.length < 2 || names.includes(undefined)) {
  throw new Error(`zqtx.h: unexpected statuses ${JSON.stringify(names)}`);
}

// The package's version is the library's.
const part = (p) => {
  const m = new RegExp(`#define ZQTX_VERSION_${p} (\\d+)`).exec(header);
  if (!m) throw new Error(`zqtx.h: no ZQTX_VERSION_${p}`);
  return m[1];
};
const version = `${part('MAJOR')}.${part('MINOR')}.${part('PATCH')}`;
const pkg = JSON.parse(readFileSync(join(web, 'package.json'), 'utf8'));
if (pkg.version !== version) {
  throw new Error(`web/package.json has version ${pkg.version}, the library ${version}`);
}

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
for (const f of ['core.js', 'dom.js', 'node.js', 'browser.js', 'node-decoder.js', 'browser-decoder.js',
                 'index.d.ts', 'decoder.d.ts']) {
  copyFileSync(join(web, 'js', f), join(out, f));
}
copyFileSync(join(web, 'package.json'), join(out, 'package.json'));
copyFileSync(join(web, 'README.md'), join(out, 'README.md'));
copyFileSync(join(web, '..', 'LICENSE'), join(out, 'LICENSE'));
copyFileSync(join(build, 'zqtx.wasm'), join(out, 'zqtx.wasm'));
copyFileSync(join(`${build}-decode`, 'zqtx-decode.wasm'), join(out, 'zqtx-decode.wasm'));
writeFileSync(join(out, 'statuses.js'),
  '// The library\'s zqtx_status names by value, from zqtx/zqtx.h.\n' +
  `export const STATUS_NAMES = Object.freeze(${JSON.stringify(names)});\n`);
console.log(`${out}: zqtx ${version}, ${names.length} statuses`);
