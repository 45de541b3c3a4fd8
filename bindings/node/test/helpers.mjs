// What the binding's tests share: the package under test (the copy that CMake built), the
// built tool run with a clean environment, and the C++ library's own answers (reference.cpp).
import { spawn, spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'

function env(name) {
  const v = process.env[name]
  if (!v) throw new Error(`${name} is not set: run the binding's tests through ctest`)
  return v
}

export const packageDir = env('QUILTMARK_NODE_PACKAGE')
export const toolPath = env('QUILTMARK_TOOL')
export const referencePath = env('QUILTMARK_REFERENCE')
export const stagedPrefix = env('QUILTMARK_NODE_PREFIX')
export const npmPath = env('QUILTMARK_NPM')

export const quiltmark = createRequire(import.meta.url)(packageDir)
export const esm = await import(pathToFileURL(join(packageDir, 'index.mjs')).href)
export const native = createRequire(import.meta.url)(join(packageDir, 'build/Release/quiltmark.node'))

// A fresh folder, removed when the test process ends.
export function tempDir(prefix = 'quiltmark-node-') {
  const dir = mkdtempSync(join(tmpdir(), prefix))
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }))
  return dir
}

// The tool sees no configuration of the user's: its own HOME and none of the QUILTMARK_
// variables (nor the older names it reads).
const toolHome = tempDir('quiltmark-node-home-')
export const toolEnv = { PATH: process.env.PATH ?? '/usr/bin:/bin', HOME: toolHome, LC_ALL: 'C' }

// The tool's flags for a settings object; a setting that the tool has no flag for is an error
// of the test.
export function toolFlags(settings) {
  const flags = []
  const named = {
    colorSaturation: '--color-saturation',
    grayscaleSaturation: '--grayscale-saturation',
    colorLightness: '--color-lightness',
    grayscaleLightness: '--grayscale-lightness',
    hueRestrictions: '--hue-restrictions',
    padding: '--padding',
    backgroundColor: '--bg-color',
    pngSupersampling: '--png-supersampling',
    maxComplexity: '--max-complexity',
    radius: '--radius',
  }
  for (const [k, v] of Object.entries(settings)) {
    if (!(k in named)) throw new Error(`the tool has no flag for ${k}`)
    flags.push(`${named[k]}=${Array.isArray(v) ? v.join(',') : v}`)
  }
  return flags
}

// `quiltmark generate VALUE --size SIZE --format FORMAT FLAGS...`: its stdout, or an Error
// carrying its stderr.
export function tool(value, size, format, settings = {}) {
  const r = spawnSync(
    toolPath,
    ['generate', value, `--size=${size}`, `--format=${format}`, ...toolFlags(settings)],
    { env: toolEnv, maxBuffer: 1 << 28 }
  )
  if (r.status !== 0) return new Error(r.stderr.toString().trim())
  return r.stdout
}

// The library's answers to many requests through one reference process: for each, a Buffer of
// the output's bytes, or { kind, message }.
export async function reference(requests) {
  const child = spawn(referencePath, [], { stdio: ['pipe', 'pipe', 'inherit'] })
  let out = ''
  child.stdout.setEncoding('utf8')
  child.stdout.on('data', (d) => (out += d))
  const done = new Promise((resolve, reject) => {
    child.on('error', reject)
    child.on('close', (code) => (code === 0 ? resolve() : reject(new Error(`reference exited ${code}`))))
  })
  for (const r of requests) child.stdin.write(JSON.stringify(r) + '\n')
  child.stdin.end()
  await done
  return out
    .trimEnd()
    .split('\n')
    .map((line) => {
      if (line.startsWith('ok ')) return Buffer.from(line.slice(3), 'hex')
      const m = /^error (\S+) (.*)$/.exec(line)
      return { kind: m[1] === '-' ? undefined : m[1], message: m[2] }
    })
}

// The bytes of an output as the binding returns it (SVG and data URIs are strings).
export function bytes(output) {
  return typeof output === 'string' ? Buffer.from(output, 'utf8') : output
}
