// Icons per second of the Node.js binding in this process, on whatever core it is pinned to
// (bench/node_rates.sh pins it and sets the peers beside it).
//
//   node bench/node_rates.mjs PACKAGE_DIR VALUES_FILE svg|svg-generator|png SIZE
//
// Every line of VALUES_FILE in turn, again and again, for five rounds of at least a second
// each after a warm-up round; prints "icons/s median (min .. max)". `svg` is the module
// function with its default cache (1,000 icons, fewer than the values: every call builds its
// icon); `svg-generator` a Generator whose cache holds them all (every call after the first
// round finds its icon model and only writes the SVG).
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { resolve } from 'node:path'

const [packageDir, valuesFile, kind, sizeText] = process.argv.slice(2)
const q = createRequire(import.meta.url)(resolve(packageDir))
const values = readFileSync(valuesFile, 'utf8').split('\n').filter(Boolean)
const size = Number(sizeText)

let sink = 0
const calls = {
  svg: () => {
    for (const v of values) sink += q.svg(v, { size }).length
  },
  'svg-generator': (() => {
    const g = new q.Generator({ cacheSize: values.length })
    return () => {
      for (const v of values) sink += g.svg(v, { size }).length
    }
  })(),
  png: () => {
    for (const v of values) sink += q.png(v, { size }).length
  },
}
const pass = calls[kind]
if (!pass) throw new Error(`unknown kind ${kind}`)

pass()
const rates = []
for (let round = 0; round < 5; round++) {
  let n = 0
  const start = process.hrtime.bigint()
  let elapsed = 0
  while (elapsed < 1) {
    pass()
    n += values.length
    elapsed = Number(process.hrtime.bigint() - start) / 1e9
  }
  rates.push(n / elapsed)
}
rates.sort((a, b) => a - b)
if (sink === 0) throw new Error('nothing was made')
console.log(`${rates[2].toFixed(1)} (${rates[0].toFixed(1)} .. ${rates[4].toFixed(1)})`)
