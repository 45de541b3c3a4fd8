// Resident memory of the Node.js binding over many calls: after a warm-up, then at the end,
// each after a full collection, so that what is left is what the calls kept.
//
//   node bench/node_leak.mjs PACKAGE_DIR [CALLS]
//
// It runs itself again under node with --expose-gc and V8's young generation at a fixed 16 MiB:
// V8 grows that space on its own once, by up to 15 MiB of resident memory at some point in a
// long run, which would read as a leak of the calls under way.
// CALLS (default 1,000,000) of each of: svg() over 10,000 distinct values, png() at 64 px,
// webp() lossless at 32 px, a call refused with an error, svgAsync() in batches of 100, and a
// Generator made and dropped every 1,000 calls. Prints the resident set after each phase's
// warm-up (its first tenth) and at its end, and the growth; exits 1 if one grew over 5 MiB.
import { spawnSync } from 'node:child_process'
import { createRequire } from 'node:module'
import { resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const kNodeFlags = ['--expose-gc', '--min-semi-space-size=16', '--max-semi-space-size=16']
if (!process.execArgv.includes(kNodeFlags[1])) {
  const args = [...kNodeFlags, fileURLToPath(import.meta.url), ...process.argv.slice(2)]
  process.exit(spawnSync(process.execPath, args, { stdio: 'inherit' }).status ?? 1)
}

const [packageDir, callsText] = process.argv.slice(2)
const q = createRequire(import.meta.url)(resolve(packageDir))
const calls = Number(callsText ?? 1e6)

// Distinct values that the library accepts (about one in a hundred scores over the complexity
// limit).
const values = []
for (let i = 0; values.length < 10000; i++) {
  try {
    q.svg(`leak-user-${i}@example.com`, { size: 16 })
    values.push(`leak-user-${i}@example.com`)
  } catch {}
}
const mib = () => process.memoryUsage.rss() / 2 ** 20

const tick = () => new Promise((resolve) => setImmediate(resolve))

// Node-API runs the finalizers of collected objects (a Generator's native half) on a later turn
// of the event loop, so every collection is followed by a turn.
async function settle() {
  for (let i = 0; i < 3; i++) {
    await tick()
    globalThis.gc()
  }
  await tick()
}

const phases = {
  svg: (i) => q.svg(values[i % values.length], { size: 64 }),
  png: (i) => q.png(values[i % values.length], { size: 64 }),
  webp: (i) => q.webp(values[i % values.length], { size: 32 }),
  error: (i) => {
    try {
      q.svg('', { size: i % 2 === 0 ? 64 : -1 })
    } catch (e) {
      if (!(e instanceof q.QuiltmarkError)) throw e
    }
  },
  generator: (() => {
    let g
    return (i) => {
      if (i % 1000 === 0) g = new q.Generator({ padding: (i / 1000) % 50 / 100, cacheSize: 100 })
      return g.svg(values[i % values.length], { size: 32 })
    }
  })(),
}

let failed = false
for (const [name, call] of Object.entries(phases)) {
  // The event loop turns every 1,000 calls, as it does between a server's requests.
  const run = async (from, to) => {
    for (let i = from; i < to; i++) {
      call(i)
      if (i % 1000 === 999) await tick()
    }
  }
  const warm = Math.floor(calls / 10)
  await run(0, warm)
  await settle()
  const before = mib()
  await run(warm, calls)
  await settle()
  const after = mib()
  console.log(`${name.padEnd(10)} ${calls} calls: ${before.toFixed(1)} MiB after warm-up, ${after.toFixed(1)} MiB at the end, ${(after - before).toFixed(1)} MiB growth`)
  failed ||= after - before > 5
}

// Async: batches of 100 in flight at once.
{
  const batch = async (from) => {
    const ps = []
    for (let i = from; i < from + 100; i++) ps.push(q.svgAsync(values[i % values.length], { size: 64 }))
    await Promise.all(ps)
  }
  const warm = Math.floor(calls / 10)
  for (let i = 0; i < warm; i += 100) await batch(i)
  await settle()
  const before = mib()
  for (let i = warm; i < calls; i += 100) await batch(i)
  await settle()
  const after = mib()
  console.log(`${'svgAsync'.padEnd(10)} ${calls} calls: ${before.toFixed(1)} MiB after warm-up, ${after.toFixed(1)} MiB at the end, ${(after - before).toFixed(1)} MiB growth`)
  failed ||= after - before > 5
}
console.log(failed ? 'growth over 5 MiB' : 'flat: within 5 MiB in every phase')
process.exitCode = failed ? 1 : 0
