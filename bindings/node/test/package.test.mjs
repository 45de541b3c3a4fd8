// The package as users install it: `npm install FOLDER --offline` into a new project, then
// `require` and `import` from it; and the folder built from its sources against an installed
// library by its own install script (node-gyp with --nodedir, the library through pkg-config).
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { cpSync, existsSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { test } from 'node:test'

import { npmPath, packageDir, quiltmark, stagedPrefix, tempDir } from './helpers.mjs'

const npmFlags = ['--offline', '--no-audit', '--no-fund', '--loglevel=error']

function run(program, args, options = {}) {
  return execFileSync(program, args, { encoding: 'utf8', ...options })
}

// A new project with `folder` installed, whose require and import print an icon and check
// that the two entry points share their classes.
function installAndUse(folder) {
  const project = tempDir('quiltmark-node-project-')
  writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'consumer', private: true }))
  run(npmPath, ['install', folder, ...npmFlags], { cwd: project })
  writeFileSync(
    join(project, 'use.cjs'),
    "const q = require('quiltmark'); process.stdout.write(q.svg('alice', { size: 64 }))"
  )
  writeFileSync(
    join(project, 'use.mjs'),
    "import { svg, InvalidInputError } from 'quiltmark'\n" +
      "import q from 'quiltmark'\n" +
      "try { svg('') } catch (e) { if (!(e instanceof q.InvalidInputError) || !(e instanceof InvalidInputError)) process.exit(3) }\n" +
      "process.stdout.write(svg('alice', { size: 64 }))\n"
  )
  return {
    cjs: run(process.execPath, ['use.cjs'], { cwd: project }),
    esm: run(process.execPath, ['use.mjs'], { cwd: project }),
  }
}

test('npm install of the built folder, offline, then require and import', () => {
  const { cjs, esm } = installAndUse(packageDir)
  assert.equal(cjs, quiltmark.svg('alice', { size: 64 }))
  assert.equal(esm, cjs)
})

test('the sources build against the installed library through their install script', () => {
  // The package's own files, as a checkout has them: no addon, no node_modules.
  const folder = join(tempDir('quiltmark-node-source-'), 'quiltmark')
  const files = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).files
  for (const f of ['package.json', 'package-lock.json', ...files.filter((f) => !f.startsWith('build/'))]) {
    cpSync(join(packageDir, f), join(folder, f), { recursive: true })
  }
  assert.ok(!existsSync(join(folder, 'build')))
  const env = { ...process.env, PKG_CONFIG_PATH: join(stagedPrefix, 'lib', 'pkgconfig') }
  run(npmPath, ['ci', ...npmFlags], { cwd: folder, env, stdio: ['ignore', 'pipe', 'pipe'] })
  assert.ok(existsSync(join(folder, 'build', 'Release', 'quiltmark.node')))
  const { cjs } = installAndUse(folder)
  assert.equal(cjs, quiltmark.svg('alice', { size: 64 }))
})

test('without an installed library the install script says what to do', () => {
  const folder = join(tempDir('quiltmark-node-nolib-'), 'quiltmark')
  cpSync(packageDir, folder, { recursive: true, filter: (src) => !src.includes(`${packageDir}/build`) })
  const env = { ...process.env, PKG_CONFIG_PATH: tempDir(), PKG_CONFIG_LIBDIR: tempDir() }
  let error
  try {
    run(process.execPath, ['scripts/build.js', '--if-needed'], { cwd: folder, env, stdio: 'pipe' })
  } catch (e) {
    error = e
  }
  assert.ok(error, 'the build did not fail')
  assert.match(error.stderr.toString(), /pkg-config finds no quiltmark: install the library first/)
})
