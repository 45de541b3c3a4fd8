'use strict'
// The compiler and linker flags of the installed quiltmark, for binding.gyp, from pkg-config
// (PKG_CONFIG_PATH finds a prefix outside its own paths). The addon links the static library,
// so that it needs no libquiltmark.so at run time, and the shared system libraries it calls.
//
//   node scripts/library-flags.js --cflags | --libs
const { execFileSync } = require('node:child_process')
const fs = require('node:fs')
const path = require('node:path')

function pkgConfig(...args) {
  try {
    return execFileSync('pkg-config', [...args, 'quiltmark'], { encoding: 'utf8' }).trim()
  } catch (e) {
    const why = e.code === 'ENOENT' ? 'pkg-config is not installed' : 'pkg-config finds no quiltmark'
    process.stderr.write(
      `quiltmark: ${why}: install the library first (cmake --install BUILD --prefix PREFIX) ` +
        'and set PKG_CONFIG_PATH=PREFIX/lib/pkgconfig\n'
    )
    process.exit(1)
  }
}

const mode = process.argv[2]
if (mode === '--cflags') {
  process.stdout.write(pkgConfig('--cflags') + '\n')
} else if (mode === '--libs') {
  const archive = path.join(pkgConfig('--variable=libdir'), 'libquiltmark.a')
  if (!fs.existsSync(archive)) {
    process.stderr.write(`quiltmark: ${archive} is missing: the addon links the static library\n`)
    process.exit(1)
  }
  const rest = pkgConfig('--static', '--libs')
    .split(/\s+/)
    .filter((flag) => flag !== '-lquiltmark')
  process.stdout.write([archive, ...rest].join(' ') + '\n')
} else {
  process.stderr.write('usage: node scripts/library-flags.js --cflags|--libs\n')
  process.exit(2)
}
