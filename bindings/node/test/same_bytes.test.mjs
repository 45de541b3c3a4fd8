// The binding's bytes are the library's and the tool's, for a table of values and settings in
// every output, through every way of asking (module function, Generator, sync, async, CommonJS,
// ES module).
import assert from 'node:assert/strict'
import { test } from 'node:test'

import { bytes, esm, quiltmark, reference, tool } from './helpers.mjs'

const values = ['alice', 'user@example.com', 'ünïcødé 🎨 name', 'a', 'x'.repeat(1000)]
// Every setting that the tool has a flag for, alone and together.
const toolSettings = [
  {},
  { padding: 0.2 },
  { padding: 0 },
  { colorSaturation: 0.9, grayscaleSaturation: 0.3 },
  { colorLightness: [0.2, 0.6], grayscaleLightness: [0.1, 0.5] },
  { hueRestrictions: [0, 120, 240] },
  { hueRestrictions: [300.5] },
  { backgroundColor: '#ffffff' },
  { backgroundColor: '#0aF' },
  { pngSupersampling: 4 },
  { radius: 0.5 },
  { radius: 0.2, backgroundColor: '#abc' },
  {
    padding: 0.15,
    colorSaturation: 0.25,
    grayscaleSaturation: 0.1,
    colorLightness: [0.35, 0.75],
    grayscaleLightness: [0.2, 0.8],
    hueRestrictions: [45, 200],
    backgroundColor: '#123456',
    pngSupersampling: 16,
  },
]

test('svg and png equal the tool for every value, setting and size', () => {
  for (const settings of toolSettings) {
    for (const value of values) {
      for (const size of [1, 17, 64, 200]) {
        const label = `${JSON.stringify(settings)} ${value.slice(0, 20)} ${size}`
        assert.deepEqual(Buffer.from(quiltmark.svg(value, { ...settings, size })), tool(value, size, 'svg', settings), label)
        assert.deepEqual(quiltmark.png(value, { ...settings, size }), tool(value, size, 'png', settings), label)
      }
    }
  }
})

test('without a size, the binding draws at the tool default size', () => {
  assert.equal(quiltmark.DEFAULT_SIZE, 200)
  const r = tool('alice', 200, 'svg')
  assert.deepEqual(Buffer.from(quiltmark.svg('alice')), r)
  assert.match(quiltmark.svg('alice'), /width="200"/)
})

test('every output and every setting equals the library, through every entry point', async () => {
  const settingsCases = [
    ...toolSettings,
    { maxIconSize: 8192 },
    { maxInputLength: 5000 },
    { maxComplexity: -1 },
  ]
  const requests = []
  const calls = []
  for (const settings of settingsCases) {
    for (const value of values.slice(0, 3)) {
      for (const [output, extra] of [
        ['svg', {}],
        ['png', {}],
        ['webp', {}],
        ['webp', { quality: 1 }],
        ['webp', { quality: 75 }],
        ['dataUri', {}],
        ['dataUri', { format: 'png' }],
        ['dataUri', { format: 'webp' }],
      ]) {
        const size = output === 'svg' ? 333 : 48
        requests.push({ output, value, size, ...extra, settings })
        calls.push({ output, value, options: { ...settings, ...extra, size }, settings, extra: { ...extra, size } })
      }
    }
  }
  const expected = await reference(requests)
  for (let i = 0; i < calls.length; i++) {
    const { output, value, options, settings, extra } = calls[i]
    const label = `${output} ${JSON.stringify(options)} ${value}`
    assert.ok(Buffer.isBuffer(expected[i]), `${label}: ${JSON.stringify(expected[i])}`)
    const generator = new quiltmark.Generator(settings)
    const results = [
      quiltmark[output](value, options),
      esm[output](value, options),
      generator[output](value, extra),
      await quiltmark[`${output}Async`](value, options),
      await generator[`${output}Async`](value, extra),
    ]
    for (const r of results) assert.deepEqual(bytes(r), expected[i], label)
  }
})

test('a Buffer or Uint8Array value gives the icon of its bytes, UTF-8 or not', async () => {
  const cases = [Buffer.from('alice'), new Uint8Array([0xff, 0xfe, 0x00, 0x41]), Buffer.from([0xc3, 0x28])]
  const expected = await reference(
    cases.flatMap((b) => [
      { output: 'svg', valueHex: Buffer.from(b).toString('hex'), size: 64 },
      { output: 'png', valueHex: Buffer.from(b).toString('hex'), size: 64 },
    ])
  )
  cases.forEach((b, i) => {
    assert.deepEqual(Buffer.from(quiltmark.svg(b, { size: 64 })), expected[2 * i])
    assert.deepEqual(quiltmark.png(b, { size: 64 }), expected[2 * i + 1])
  })
  assert.equal(quiltmark.svg(Buffer.from('alice')), quiltmark.svg('alice'))
  // A view into part of a larger buffer is its own bytes only.
  const big = Buffer.from('xxaliceyy')
  assert.equal(quiltmark.svg(big.subarray(2, 7)), quiltmark.svg('alice'))
})

test('the module functions keep settings apart that differ in any way', () => {
  // Settings that print alike in a careless key: -0 and 0, a number and its text, [1,2] and [12].
  const pairs = [
    [{ padding: 0 }, { padding: -0 }],
    [{ hueRestrictions: [12] }, { hueRestrictions: [1, 2] }],
    [{ colorSaturation: 0.3 }, { grayscaleSaturation: 0.3 }],
    [{ backgroundColor: '#fff' }, { backgroundColor: '#ffffff0' }],
  ]
  for (const [a, b] of pairs) {
    const first = quiltmark.svg('alice', a)
    assert.equal(first, new quiltmark.Generator(a).svg('alice'))
    let second
    try {
      second = quiltmark.svg('alice', b)
    } catch (e) {
      second = e
    }
    const direct = (() => {
      try {
        return new quiltmark.Generator(b).svg('alice')
      } catch (e) {
        return e
      }
    })()
    assert.deepEqual(String(second), String(direct))
  }
  // More distinct settings than the module keeps generators for, then the first again.
  const seen = []
  for (let i = 0; i < 40; i++) seen.push(quiltmark.svg('alice', { padding: i / 100 }))
  for (let i = 0; i < 40; i++) assert.equal(quiltmark.svg('alice', { padding: i / 100 }), seen[i])
  assert.equal(new Set(seen).size, 40)
})
