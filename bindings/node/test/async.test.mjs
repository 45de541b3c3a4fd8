// The Promise-returning functions render on libuv's pool: the event loop goes on meanwhile,
// a task keeps its generator alive, many tasks at once give the serial bytes, and an
// AbortSignal stops a task that has not built its icon yet.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { setImmediate as immediate } from 'node:timers/promises'

import { quiltmark } from './helpers.mjs'

test('the event loop runs while a large PNG renders on the pool', async () => {
  const order = []
  const big = quiltmark.pngAsync('alice', { size: 4096 }).then((png) => {
    order.push('png')
    return png
  })
  // Turns of the loop taken one after another, each only once the previous one ran: the first
  // ones come before the PNG is done, or the loop was blocked.
  for (let i = 0; i < 3; i++) {
    await immediate()
    order.push(`turn${i}`)
  }
  const png = await big
  assert.deepEqual(order.slice(0, 3), ['turn0', 'turn1', 'turn2'])
  assert.deepEqual(png, quiltmark.png('alice', { size: 4096 }))
})

test('many tasks at once give the same bytes as one after another', async () => {
  const values = Array.from({ length: 64 }, (_, i) => `concurrent-${i}`)
  const generator = new quiltmark.Generator({ padding: 0.12, cacheSize: 8 })
  const results = await Promise.all(
    values.flatMap((v) => [
      generator.svgAsync(v, { size: 96 }),
      generator.pngAsync(v, { size: 48 }),
      quiltmark.webpAsync(v, { size: 40, padding: 0.12 }),
    ])
  )
  values.forEach((v, i) => {
    assert.equal(results[3 * i], generator.svg(v, { size: 96 }))
    assert.deepEqual(results[3 * i + 1], generator.png(v, { size: 48 }))
    assert.deepEqual(results[3 * i + 2], quiltmark.webp(v, { size: 40, padding: 0.12 }))
  })
})

test('a task keeps its generator, and a Buffer value, as they were when it was queued', async () => {
  const value = Buffer.from('kept-alive')
  let generator = new quiltmark.Generator({ backgroundColor: '#abcdef' })
  const expected = generator.png(value, { size: 256 })
  const pending = generator.pngAsync(value, { size: 256 })
  generator = undefined
  value.fill(0)
  globalThis.gc?.()
  assert.deepEqual(await pending, expected)
})

test('an AbortSignal cancels a task that has not built its icon', async () => {
  const controller = new AbortController()
  controller.abort()
  await assert.rejects(quiltmark.svgAsync('alice', { signal: controller.signal }), (e) => {
    assert.ok(e instanceof quiltmark.CanceledError)
    assert.equal(e.kind, 'Canceled')
    assert.equal(e.message, 'context canceled')
    return true
  })
  // Aborted while queued behind tasks that fill the pool: refused before it renders.
  const busy = Array.from({ length: 8 }, (_, i) => quiltmark.pngAsync(`busy-${i}`, { size: 1024 }))
  const later = new AbortController()
  const queued = quiltmark.pngAsync('alice', { size: 1024, signal: later.signal })
  later.abort()
  await assert.rejects(queued, quiltmark.CanceledError)
  await Promise.all(busy)
  // A signal that never fires changes nothing, and leaves no listener behind.
  const idle = new AbortController()
  assert.equal(await quiltmark.svgAsync('alice', { signal: idle.signal }), quiltmark.svg('alice'))
  const { getEventListeners } = await import('node:events')
  assert.equal(getEventListeners(idle.signal, 'abort').length, 0)
})
