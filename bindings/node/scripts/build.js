'use strict'
// Builds build/Release/quiltmark.node with node-gyp, offline: against the headers of the
// Node.js that runs this script (--nodedir, so node-gyp fetches none) and the quiltmark that
// pkg-config finds (scripts/library-flags.js).
//
//   node scripts/build.js [--if-needed]
//
// --if-needed (the package's install script) keeps an addon that is already there, as in a
// package folder that was built before it was installed. Environment: QUILTMARK_NODEDIR for
// another header folder (one holding include/node/common.gypi); npm sets npm_config_node_gyp
// to its own node-gyp when it runs a package script, otherwise node-gyp is looked for beside
// npm and then on PATH.
const { spawnSync } = require('node:child_process')
const fs = require('node:fs')
const path = require('node:path')

const root = path.resolve(__dirname, '..')
const addon = path.join(root, 'build', 'Release', 'quiltmark.node')

function fail(message) {
  process.stderr.write(`quiltmark: ${message}\n`)
  process.exit(1)
}

function nodeDir() {
  const dir = process.env.QUILTMARK_NODEDIR || path.resolve(path.dirname(process.execPath), '..')
  if (!fs.existsSync(path.join(dir, 'include', 'node', 'common.gypi'))) {
    fail(
      `no Node.js headers in ${dir}/include/node (Debian's nodejs has them in libnode-dev); ` +
        'set QUILTMARK_NODEDIR to the folder that holds include/node'
    )
  }
  return dir
}

// node-gyp as [program, ...arguments].
function nodeGyp() {
  if (process.env.npm_config_node_gyp) return [process.execPath, process.env.npm_config_node_gyp]
  const besideNpm = path.resolve(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm',
    'node_modules', 'node-gyp', 'bin', 'node-gyp.js')
  if (fs.existsSync(besideNpm)) return [process.execPath, besideNpm]
  return ['node-gyp']
}

if (process.argv.includes('--if-needed') && fs.existsSync(addon)) process.exit(0)
try {
  require.resolve('node-addon-api', { paths: [root] })
} catch {
  fail(`node-addon-api is missing: run \`npm ci\` in ${root} (it installs the pinned version)`)
}
const [program, ...args] = nodeGyp()
const run = spawnSync(program, [...args, 'rebuild', `--nodedir=${nodeDir()}`], {
  cwd: root,
  stdio: 'inherit',
})
if (run.error) fail(`cannot run node-gyp: ${run.error.message}`)
process.exit(run.status ?? 1)
