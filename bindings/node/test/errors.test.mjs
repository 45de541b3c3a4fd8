// Every error kind that a call can reach, with the library's message and fields; the kinds no
// call reaches, through the conversion alone; and every kind of bad argument, refused with a
// clear TypeError or RangeError before the library is called, never a crash.
import assert from 'node:assert/strict'
import { test } from 'node:test'

import { esm, native, quiltmark, reference } from './helpers.mjs'

// A value whose icon scores over the default complexity limit of 100, found by the library.
async function complexValue() {
  const candidates = Array.from({ length: 2000 }, (_, i) => `user${i}@example.com`)
  const answers = await reference(candidates.map((value) => ({ output: 'svg', value, size: 16 })))
  const i = answers.findIndex((a) => a.kind === 'ComplexityLimitExceeded')
  assert.ok(i >= 0, 'no value over the complexity limit among the candidates')
  return candidates[i]
}

function caught(fn) {
  try {
    fn()
  } catch (e) {
    return e
  }
  assert.fail('no error')
}

test('every reachable kind carries its class, kind, fields and the library message', async () => {
  const complex = await complexValue()
  const cases = [
    { call: () => quiltmark.svg(''), req: { value: '', size: 200 }, cls: 'InvalidInputError', fields: { field: 'input', value: '', reason: 'cannot be empty' } },
    { call: () => quiltmark.png('a', { size: 0 }), req: { value: 'a', size: 0, output: 'png' }, cls: 'InvalidSizeError', fields: { size: 0 } },
    { call: () => quiltmark.svg('a', { size: -7 }), req: { value: 'a', size: -7 }, cls: 'InvalidSizeError', fields: { size: -7 } },
    { call: () => quiltmark.svg('a', { size: 4097 }), req: { value: 'a', size: 4097 }, cls: 'ValueTooLargeError', fields: { parameterName: 'IconSize', limit: 4096, actual: 4097 } },
    { call: () => quiltmark.svg('abcdef', { maxInputLength: 5 }), req: { value: 'abcdef', size: 200, settings: { maxInputLength: 5 } }, cls: 'ValueTooLargeError', fields: { parameterName: 'InputLength', limit: 5, actual: 6 } },
    { call: () => quiltmark.svg(complex), req: { value: complex, size: 200 }, cls: 'ComplexityLimitExceededError', fields: { limit: 100 } },
    { call: () => quiltmark.svg(complex, { maxComplexity: 20 }), req: { value: complex, size: 200, settings: { maxComplexity: 20 } }, cls: 'ComplexityLimitExceededError', fields: { limit: 20 } },
    { call: () => quiltmark.webp('a', { quality: 0 }), req: { value: 'a', size: 200, output: 'webp', quality: 0 }, cls: 'InvalidInputError', fields: { field: 'quality', value: '0' } },
    { call: () => quiltmark.webp('a', { quality: 101 }), req: { value: 'a', size: 200, output: 'webp', quality: 101 }, cls: 'InvalidInputError', fields: { field: 'quality', value: '101' } },
    { call: () => quiltmark.dataUri('a', { format: 'gif' }), req: { value: 'a', size: 200, output: 'dataUri', format: 'gif' }, cls: 'InvalidInputError', fields: { field: 'format', value: 'gif' } },
    { call: () => quiltmark.svg('a', { backgroundColor: 'red' }), req: { value: 'a', size: 200, settings: { backgroundColor: 'red' } }, cls: 'InvalidInputError', fields: { field: 'background_color', value: 'red' } },
    { call: () => new quiltmark.Generator({ cacheSize: 0 }), req: { value: 'a', size: 200, cacheSize: 0 }, cls: 'InvalidInputError', fields: { field: 'cacheSize', value: '0' } },
    // WebP's own limit of 16,383 pixels, reached once the generator allows larger icons.
    { call: () => quiltmark.webp('a', { size: 16384, maxIconSize: -1 }), req: { value: 'a', size: 16384, output: 'webp', settings: { maxIconSize: -1 } }, cls: 'RenderFailedError', fields: { format: 'WebP' } },
  ]
  const expected = await reference(cases.map((c) => ({ output: 'svg', ...c.req })))
  cases.forEach((c, i) => {
    const e = caught(c.call)
    const label = `${c.cls}: ${e.message}`
    assert.ok(e instanceof quiltmark[c.cls], label)
    assert.ok(e instanceof quiltmark.QuiltmarkError && e instanceof Error, label)
    assert.ok(e instanceof esm[c.cls], 'the ES module exports the same classes')
    assert.equal(e.name, c.cls)
    assert.equal(e.kind, c.cls.replace(/Error$/, ''))
    assert.equal(e.kind, expected[i].kind, label)
    assert.equal(e.message, expected[i].message)
    for (const [k, v] of Object.entries(c.fields)) assert.equal(e[k], v, `${label}: ${k}`)
  })
})

test('kinds that no call reaches convert with their fields and cause', () => {
  const expected = {
    InvalidInput: { field: 'field', value: 'value', reason: 'reason' },
    InvalidSize: { size: -3 },
    InvalidIcon: { reason: 'icon data is nil' },
    RenderFailed: { format: 'PNG' },
    GenerationFailed: { input: 'alice', size: 64 },
    CacheCreationFailed: { size: 7 },
    ValueTooLarge: { parameterName: 'IconSize', limit: 4096, actual: 5000 },
    ComplexityLimitExceeded: { limit: 100, actual: 104, inputHash: '0123456789abc...' },
    Canceled: {},
    DeadlineExceeded: {},
  }
  for (const [kind, fields] of Object.entries(expected)) {
    const e = native.sampleError(kind)
    assert.ok(e instanceof quiltmark[`${kind}Error`], kind)
    assert.equal(e.kind, kind)
    for (const [k, v] of Object.entries(fields)) assert.equal(e[k], v, `${kind}.${k}`)
  }
  assert.equal(native.sampleError('RenderFailed').cause.message, 'out of memory')
  assert.ok(native.sampleError('RenderFailed').cause.kind === undefined)
  // A kind that wraps another kind: the cause keeps its own class.
  const generation = native.sampleError('GenerationFailed')
  assert.ok(generation.cause instanceof quiltmark.CanceledError)
  assert.match(generation.message, /generation failed for input "alice" \(size 64\): context canceled/)
})

test('a setting out of its range is a RangeError with the library message', async () => {
  const cases = [
    { padding: 0.6 },
    { padding: -0.1 },
    { colorSaturation: 1.5 },
    { grayscaleSaturation: -1 },
    { colorLightness: [0.8, 0.2] },
    { grayscaleLightness: [0, 2] },
    { hueRestrictions: [10, 361] },
    { pngSupersampling: 0 },
    { pngSupersampling: 17 },
    { radius: 0.51 },
    { radius: -0.01 },
  ]
  const expected = await reference(cases.map((settings) => ({ output: 'svg', value: 'a', size: 64, settings })))
  cases.forEach((settings, i) => {
    const e = caught(() => quiltmark.svg('a', settings))
    assert.ok(e instanceof RangeError, JSON.stringify(settings))
    assert.equal(e.code, 'ERR_OUT_OF_RANGE')
    assert.equal(e.message, expected[i].message)
    assert.equal(expected[i].kind, undefined)
  })
})

test('bad arguments are TypeErrors or RangeErrors that name what is wrong', () => {
  const cases = [
    // [call, class, code, what the message names]
    [() => quiltmark.svg(), TypeError, 'ERR_INVALID_ARG_TYPE', /value must be a string/],
    [() => quiltmark.svg(42), TypeError, 'ERR_INVALID_ARG_TYPE', /value .* got number 42/],
    [() => quiltmark.svg(null), TypeError, 'ERR_INVALID_ARG_TYPE', /got null/],
    [() => quiltmark.svg({ toString: () => 'a' }), TypeError, 'ERR_INVALID_ARG_TYPE', /got type object/],
    [() => quiltmark.svg(new Uint16Array(2)), TypeError, 'ERR_INVALID_ARG_TYPE', /value/],
    [() => quiltmark.svg('a', 64), TypeError, 'ERR_INVALID_ARG_TYPE', /options must be an object/],
    [() => quiltmark.svg('a', null), TypeError, 'ERR_INVALID_ARG_TYPE', /options/],
    [() => quiltmark.svg('a', { size: '64' }), TypeError, 'ERR_INVALID_ARG_TYPE', /options.size must be a number/],
    [() => quiltmark.svg('a', { size: NaN }), RangeError, 'ERR_OUT_OF_RANGE', /options.size must be a safe integer, got number NaN/],
    [() => quiltmark.svg('a', { size: Infinity }), RangeError, 'ERR_OUT_OF_RANGE', /options.size/],
    [() => quiltmark.svg('a', { size: 64.5 }), RangeError, 'ERR_OUT_OF_RANGE', /options.size/],
    [() => quiltmark.svg('a', { size: 2 ** 60 }), RangeError, 'ERR_OUT_OF_RANGE', /options.size/],
    [() => quiltmark.svg('a', { size: 64n }), TypeError, 'ERR_INVALID_ARG_TYPE', /options.size .* bigint/],
    [() => quiltmark.webp('a', { quality: 2 ** 31 }), RangeError, 'ERR_OUT_OF_RANGE', /options.quality/],
    [() => quiltmark.webp('a', { quality: 50.5 }), RangeError, 'ERR_OUT_OF_RANGE', /options.quality/],
    [() => quiltmark.dataUri('a', { format: 1 }), TypeError, 'ERR_INVALID_ARG_TYPE', /options.format/],
    [() => quiltmark.svg('a', { padding: '0.1' }), TypeError, 'ERR_INVALID_ARG_TYPE', /options.padding must be a number/],
    [() => quiltmark.svg('a', { padding: NaN }), RangeError, 'ERR_OUT_OF_RANGE', /options.padding must be a finite number/],
    [() => quiltmark.svg('a', { colorSaturation: -Infinity }), RangeError, 'ERR_OUT_OF_RANGE', /options.colorSaturation/],
    [() => quiltmark.svg('a', { colorLightness: 0.5 }), TypeError, 'ERR_INVALID_ARG_TYPE', /options.colorLightness must be an array \[min, max\]/],
    [() => quiltmark.svg('a', { colorLightness: [0.1, 0.2, 0.3] }), TypeError, 'ERR_INVALID_ARG_TYPE', /colorLightness/],
    [() => quiltmark.svg('a', { grayscaleLightness: [0.1, NaN] }), RangeError, 'ERR_OUT_OF_RANGE', /options.grayscaleLightness\[1\]/],
    [() => quiltmark.svg('a', { hueRestrictions: '0,120' }), TypeError, 'ERR_INVALID_ARG_TYPE', /hueRestrictions must be an array/],
    [() => quiltmark.svg('a', { hueRestrictions: [0, '120'] }), TypeError, 'ERR_INVALID_ARG_TYPE', /hueRestrictions\[1\]/],
    [() => quiltmark.svg('a', { backgroundColor: 0xffffff }), TypeError, 'ERR_INVALID_ARG_TYPE', /backgroundColor must be a string/],
    [() => quiltmark.svg('a', { backgroundColor: '#ff\udc00' }), TypeError, 'ERR_INVALID_ARG_VALUE', /backgroundColor .*lone surrogate/],
    [() => quiltmark.svg('a', { maxComplexity: 1.5 }), RangeError, 'ERR_OUT_OF_RANGE', /maxComplexity/],
    [() => quiltmark.svg('a', { pngSupersampling: true }), TypeError, 'ERR_INVALID_ARG_TYPE', /pngSupersampling/],
    [() => quiltmark.svg('a', { maxIconSize: 2 ** 63 }), RangeError, 'ERR_OUT_OF_RANGE', /maxIconSize/],
    [() => new quiltmark.Generator({ cacheSize: 'big' }), TypeError, 'ERR_INVALID_ARG_TYPE', /cacheSize/],
    [() => new quiltmark.Generator().svg('a', { padding: 0.1 }), TypeError, 'ERR_INVALID_ARG_VALUE', /padding is a setting of the Generator/],
  ]
  for (const [call, cls, code, message] of cases) {
    const e = caught(call)
    assert.ok(e instanceof cls, `${e}`)
    assert.equal(e.code, code, `${e}`)
    assert.match(e.message, message)
    assert.match(e.message, /^quiltmark: /)
  }
})

test('lone surrogates are refused; paired ones are the UTF-8 of their code point', () => {
  for (const s of ['\ud800', 'a\udfffb', 'x\ud83d', '\ude00\ud83d']) {
    const e = caught(() => quiltmark.svg(s))
    assert.ok(e instanceof TypeError)
    assert.equal(e.code, 'ERR_INVALID_ARG_VALUE')
    assert.match(e.message, /lone surrogate \\u[0-9a-f]{4} at index \d/)
  }
  // U+FFFD itself is a real character, and no lone surrogate turns into it.
  assert.equal(quiltmark.svg('\ufffd'), quiltmark.svg(Buffer.from('\ufffd')))
  assert.equal(quiltmark.svg('🎨'), quiltmark.svg(Buffer.from([0xf0, 0x9f, 0x8e, 0xa8])))
})

test('huge values are refused by the length limit without a crash, or drawn when allowed', async () => {
  const limit = 1048576
  const huge = 'é'.repeat(limit) // 2 MiB of UTF-8 in 1 Mi UTF-16 units
  for (const call of [() => quiltmark.svg(huge), () => quiltmark.png(huge), () => new quiltmark.Generator().webp(huge)]) {
    const e = caught(call)
    assert.ok(e instanceof quiltmark.ValueTooLargeError)
    assert.deepEqual([e.parameterName, e.limit, e.actual], ['InputLength', limit, 2 * limit])
  }
  await assert.rejects(quiltmark.svgAsync(huge), quiltmark.ValueTooLargeError)
  // Exactly at the limit is allowed; a Buffer over it is refused the same way.
  assert.match(quiltmark.svg('a'.repeat(limit), { size: 16 }), /^<svg/)
  assert.throws(() => quiltmark.svg(Buffer.alloc(limit + 1, 0x61)), quiltmark.ValueTooLargeError)
  // Without a limit, a value of 64 MiB is hashed like any other.
  const big = 'q'.repeat(64 << 20)
  const [expected] = await reference([{ output: 'svg', value: big, size: 16, settings: { maxInputLength: -1 } }])
  assert.deepEqual(Buffer.from(quiltmark.svg(big, { size: 16, maxInputLength: -1 })), expected)
  // The longest string V8 makes, refused before it is copied.
  let longest = 'z'.repeat(2 ** 29 - 24)
  assert.throws(() => quiltmark.svg(longest), quiltmark.ValueTooLargeError)
  longest = undefined
})

test('async functions reject on bad arguments instead of throwing', async () => {
  for (const call of [
    () => quiltmark.svgAsync(1),
    () => quiltmark.pngAsync('a', { size: 'x' }),
    () => quiltmark.webpAsync('a', { quality: 1.5 }),
    () => quiltmark.dataUriAsync('a', { format: 2 }),
    () => new quiltmark.Generator().svgAsync('\ud800'),
    () => new quiltmark.Generator().webpAsync('a', { quality: 0.5 }),
    () => quiltmark.svgAsync('a', { signal: {} }),
  ]) {
    let p
    assert.doesNotThrow(() => (p = call()))
    await assert.rejects(p, (e) => e instanceof TypeError || e instanceof RangeError)
  }
  await assert.rejects(quiltmark.pngAsync('a', { size: 0 }), quiltmark.InvalidSizeError)
})
