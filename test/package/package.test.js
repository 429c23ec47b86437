// The Debian package as built (make package): its name, files, dependencies and metadata, checked
// with the tools distributions and software centres use (lintian, desktop-file-validate, appstreamcli).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

const deb = process.env.TIDEWICK_DEB;
const version = process.env.TIDEWICK_VERSION;
const run = (command, args, options = {}) => spawnSync(command, args, { encoding: 'utf8', timeout: 300000, ...options });
const field = (name) => run('dpkg-deb', ['-f', deb, name]).stdout.trim();

// Width and height of a PNG, from its IHDR chunk.
function pngSize(file) {
  const b = readFileSync(file);
  assert.equal(b.subarray(1, 4).toString(), 'PNG', `${file} is not a PNG`);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

describe('the Debian package', { skip: !(deb && existsSync(deb)) && `no package at ${deb} (make package builds it)` }, () => {
  let root;
  before(() => {
    root = mkdtempSync(path.join(os.tmpdir(), 'tidewick-deb-'));
    const x = run('dpkg-deb', ['-x', deb, root]);
    assert.equal(x.status, 0, x.stderr);
  });
  after(() => rmSync(root, { recursive: true, force: true }));

  it('is tidewick_<version>_<arch>.deb and holds the app, its extension and its desktop files, nothing else', () => {
    const arch = run('dpkg', ['--print-architecture']).stdout.trim();
    assert.equal(path.basename(deb), `tidewick_${version}_${arch}.deb`);
    assert.deepEqual([field('Package'), field('Version'), field('Architecture')], ['tidewick', version, arch]);
    const files = run('dpkg-deb', ['-c', deb]).stdout.split('\n').filter((l) => l && !l.startsWith('d'))
      .map((l) => [l.slice(l.indexOf('./') + 1), l.slice(0, 10)]);
    const icons = '/usr/share/icons/hicolor';
    assert.deepEqual(Object.fromEntries(files), {
      '/usr/bin/tidewick': '-rwxr-xr-x',
      '/usr/lib/tidewick/web-extensions/libtidewick-bytes.so': '-rw-r--r--',
      '/usr/share/applications/app.tidewick.desktop': '-rw-r--r--',
      '/usr/share/metainfo/app.tidewick.desktop.metainfo.xml': '-rw-r--r--',
      [`${icons}/32x32/apps/app.tidewick.desktop.png`]: '-rw-r--r--',
      [`${icons}/128x128/apps/app.tidewick.desktop.png`]: '-rw-r--r--',
      [`${icons}/128x128@2/apps/app.tidewick.desktop.png`]: '-rw-r--r--',
      [`${icons}/256x256/apps/app.tidewick.desktop.png`]: '-rw-r--r--',
      [`${icons}/scalable/apps/app.tidewick.desktop.svg`]: '-rw-r--r--',
      '/usr/share/man/man1/tidewick.1.gz': '-rw-r--r--',
      '/usr/share/doc/tidewick/changelog.gz': '-rw-r--r--',
      '/usr/share/doc/tidewick/copyright': '-rw-r--r--',
    });
    // Each picture is the size its folder says (@2: twice that).
    for (const [file] of files.filter(([f]) => f.endsWith('.png'))) {
      const [, n, scale] = file.match(/\/(\d+)x\d+(?:@(\d))?\/apps\//);
      assert.deepEqual(pngSize(path.join(root, file)), [n * (scale || 1), n * (scale || 1)], file);
    }
    assert.match(readFileSync(path.join(root, icons, 'scalable/apps/app.tidewick.desktop.svg'), 'utf8'), /^<svg [^>]*viewBox="0 0 1024 1024"/);
    // Shipped stripped: no debugging sections in the binaries.
    for (const elf of ['usr/bin/tidewick', 'usr/lib/tidewick/web-extensions/libtidewick-bytes.so']) {
      assert.doesNotMatch(run('readelf', ['-S', '-W', path.join(root, elf)]).stdout, /\.debug_info|\.symtab/, elf);
    }
  });

  it('depends on every library its binaries link and on the GStreamer plugins, and on nothing only the build needs', () => {
    const depends = field('Depends').split(',').map((d) => d.trim().split(/[\s(]/)[0]);
    // Each library a binary names is found on this system and comes from a package in Depends.
    const known = new Map(run('ldconfig', ['-p']).stdout.split('\n').map((l) => l.match(/^\s+(\S+) \(([^)]*)\) => (\S+)/))
      .filter((m) => m && m[2].includes('x86-64') === (process.arch === 'x64')).map((m) => [m[1], m[3]]).reverse());
    const needed = new Map();  // soname -> the binary naming it
    for (const elf of ['usr/bin/tidewick', 'usr/lib/tidewick/web-extensions/libtidewick-bytes.so']) {
      const names = [...run('readelf', ['-d', path.join(root, elf)]).stdout.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
      assert.ok(names.length > 3, `${elf} names no libraries`);
      for (const name of names) needed.set(name, elf);
    }
    const owners = ownersOf([...needed.keys()].map((name) => known.get(name)).filter(Boolean));
    for (const [soname, elf] of needed) {
      const file = known.get(soname);
      assert.ok(file, `${soname} (${elf}) is not on this system`);
      const owner = owners.get(file);
      assert.ok(depends.includes(owner), `${soname} comes from ${owner}, which is not in Depends: ${depends.join(', ')}`);
    }
    for (const plugin of ['gstreamer1.0-plugins-base', 'gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad', 'gstreamer1.0-libav']) {
      assert.ok(depends.includes(plugin), `${plugin} is not in Depends`);
    }
    const buildOnly = depends.filter((d) => /-dev$|^(nodejs|npm|cmake|make|gcc|g\+\+|build-essential|pkg-config)$/.test(d));
    assert.deepEqual(buildOnly, []);
    // Every name is a real package of this distribution.
    const shown = run('apt-cache', ['show', '--no-all-versions', ...depends]).stdout;
    const real = new Set([...shown.matchAll(/^Package: (\S+)$/gm)].map((m) => m[1]));
    assert.deepEqual(depends.filter((name) => !real.has(name)), []);
  });

  it('has a desktop entry that desktop-file-validate passes', () => {
    const result = run('desktop-file-validate', [path.join(root, 'usr/share/applications/app.tidewick.desktop')]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.doesNotMatch(result.stdout + result.stderr, /error|warning/i);
  });

  it('has AppStream data that appstreamcli passes, for this version and this desktop entry', () => {
    // validate-tree also checks that the launchable's desktop entry and the icon are in the tree.
    const result = run('appstreamcli', ['validate-tree', '--no-net', '--pedantic', root]);
    assert.equal(result.status, 0, result.stdout + result.stderr);
    assert.doesNotMatch(result.stdout, /^\s*E:|error/im, result.stdout);
    const xml = readFileSync(path.join(root, 'usr/share/metainfo/app.tidewick.desktop.metainfo.xml'), 'utf8');
    assert.match(xml, /<id>app\.tidewick\.desktop<\/id>/);
    assert.match(xml, /<launchable type="desktop-id">app\.tidewick\.desktop<\/launchable>/);
    assert.match(xml, /<content_rating type="oars-1\.1"/);
    assert.equal(xml.match(/<release version="([^"]+)"/)[1], version, 'the newest release entry is not this version');
    // The changelog and the manual page name the same version.
    assert.match(run('sh', ['-c', `zcat '${path.join(root, 'usr/share/doc/tidewick/changelog.gz')}' | head -1`]).stdout,
      new RegExp(`^tidewick \\(${version.replace(/\./g, '\\.')}\\) `));
    assert.match(run('zcat', [path.join(root, 'usr/share/man/man1/tidewick.1.gz')]).stdout, new RegExp(`"Tidewick ${version}"`));
  });

  it('has no lintian errors', (t) => {
    const result = run('lintian', ['--fail-on', 'error', '--tag-display-limit', '0', deb]);
    const tags = result.stdout.split('\n').filter((l) => /^[EWIPX]: /.test(l));
    for (const tag of tags) t.diagnostic(tag);
    assert.deepEqual(tags.filter((l) => l.startsWith('E: ')), []);
    assert.equal(result.status, 0, result.stdout + result.stderr);
  });
});

// The package holding each library file, in one dpkg-query. ldconfig may name a file under /lib
// while dpkg lists /usr/lib (or the other way round), or name a link whose target dpkg lists.
function ownersOf(files) {
  const other = (f) => (f.startsWith('/usr/') ? f.slice(4) : `/usr${f}`);
  const candidates = new Map(files.map((f) => [f, [f, other(f), realpathSync(f), other(realpathSync(f))]]));
  const listed = new Map();
  const result = run('dpkg-query', ['-S', ...new Set([...candidates.values()].flat())]);
  for (const line of result.stdout.split('\n')) {
    const m = line.match(/^([^:,]+)(?::[^:,]+)?(?:, [^:]+)?: (\/.*)$/);
    if (m) listed.set(m[2], m[1]);
  }
  return new Map(files.map((f) => [f, candidates.get(f).map((c) => listed.get(c)).find(Boolean) || `no package (${f})`]));
}
