// Worker threads each load their own instance of the addon and render at the same time as the
// main thread; every one gives the bytes that one thread alone gives.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { Worker } from 'node:worker_threads'

import { packageDir, quiltmark } from './helpers.mjs'

const values = Array.from({ length: 40 }, (_, i) => `worker-value-${i}`)
const settings = [{}, { padding: 0.2, backgroundColor: '#000' }, { hueRestrictions: [90] }]

// Runs in each worker: the icons of every value and setting, sync and async, as hex.
const workerSource = `
const { parentPort, workerData } = require('node:worker_threads')
const q = require(workerData.packageDir)
;(async () => {
  const out = []
  for (const s of workerData.settings) {
    const g = new q.Generator(s)
    for (const v of workerData.values) {
      out.push(q.svg(v, { ...s, size: 64 }))
      out.push(q.png(v, { ...s, size: 32 }).toString('hex'))
      out.push((await g.webpAsync(v, { size: 24 })).toString('hex'))
      out.push(await q.svgAsync(v, { ...s, size: 50 }))
    }
  }
  let err
  try { q.svg('') } catch (e) { err = [e instanceof q.InvalidInputError, e.kind] }
  parentPort.postMessage({ out, err })
})()
`

function serial() {
  const out = []
  for (const s of settings) {
    const g = new quiltmark.Generator(s)
    for (const v of values) {
      out.push(quiltmark.svg(v, { ...s, size: 64 }))
      out.push(quiltmark.png(v, { ...s, size: 32 }).toString('hex'))
      out.push(g.webp(v, { size: 24 }).toString('hex'))
      out.push(quiltmark.svg(v, { ...s, size: 50 }))
    }
  }
  return out
}

test('four workers and the main thread render at once, each with the serial bytes', async () => {
  const expected = serial()
  const workers = Array.from({ length: 4 }, () =>
    new Worker(workerSource, { eval: true, workerData: { packageDir, values, settings } })
  )
  const results = workers.map(
    (w) =>
      new Promise((resolve, reject) => {
        w.once('message', resolve)
        w.once('error', reject)
      })
  )
  // The main thread keeps rendering while the workers do.
  const meanwhile = serial()
  for (const r of await Promise.all(results)) {
    assert.deepEqual(r.out, expected)
    assert.deepEqual(r.err, [true, 'InvalidInput'])
  }
  assert.deepEqual(meanwhile, expected)
  await Promise.all(workers.map((w) => w.terminate()))
})

test('a worker that ends with tasks in flight takes nothing down with it', async () => {
  const source = `
const q = require(require('node:worker_threads').workerData)
for (let i = 0; i < 16; i++) q.pngAsync('leaving-' + i, { size: 1024 })
require('node:worker_threads').parentPort.postMessage('queued')
`
  for (let round = 0; round < 3; round++) {
    const w = new Worker(source, { eval: true, workerData: packageDir })
    await new Promise((resolve) => w.once('message', resolve))
    await w.terminate()
  }
  assert.equal(quiltmark.svg('still-here', { size: 16 }), quiltmark.svg(Buffer.from('still-here'), { size: 16 }))
})
