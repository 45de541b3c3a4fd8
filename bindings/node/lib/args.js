'use strict'
// The checks of every argument, before the library is called: a wrong type is a TypeError, a
// number that is NaN, infinite, fractional or too large for its field a RangeError, each with
// Node's `code` and the name of what was wrong. Ranges that the library defines (a size of 0,
// a quality of 101, a padding of 0.6) are left to the library, so that its error kinds and
// messages are the same as the C++ library's and the tool's.

// The tool's default size (`quiltmark generate` without --size).
const DEFAULT_SIZE = 200

function describe(v) {
  if (v === null) return 'null'
  if (Array.isArray(v)) return 'an array'
  if (typeof v === 'number' || typeof v === 'bigint') return `${typeof v} ${String(v)}`
  if (typeof v === 'string') return v.length > 20 ? `a string of length ${v.length}` : `"${v}"`
  return `type ${typeof v}`
}

function typeError(what, expected, v) {
  const e = new TypeError(`quiltmark: ${what} must be ${expected}, got ${describe(v)}`)
  e.code = 'ERR_INVALID_ARG_TYPE'
  return e
}

function rangeError(what, expected, v) {
  const e = new RangeError(`quiltmark: ${what} must be ${expected}, got ${describe(v)}`)
  e.code = 'ERR_OUT_OF_RANGE'
  return e
}

// A string whose UTF-8 form would differ from it: Node-API writes a lone surrogate as U+FFFD,
// so "\ud800" and "\ufffd" would give one icon. Refused rather than silently merged.
function loneSurrogate(what, s) {
  const at = s.search(/\p{Surrogate}/u)
  const code = s.charCodeAt(at).toString(16)
  const e = new TypeError(
    `quiltmark: ${what} must be well-formed UTF-16: lone surrogate \\u${code} at index ${at} ` +
      '(pass a Buffer for bytes that are not UTF-8)'
  )
  e.code = 'ERR_INVALID_ARG_VALUE'
  return e
}

function checkValue(value) {
  if (typeof value === 'string') {
    if (!value.isWellFormed()) throw loneSurrogate('value', value)
  } else if (!(value instanceof Uint8Array)) {
    throw typeError('value', 'a string, a Buffer or a Uint8Array', value)
  }
}

function checkNumber(what, v) {
  if (typeof v !== 'number') throw typeError(what, 'a number', v)
  if (!Number.isFinite(v)) throw rangeError(what, 'a finite number', v)
}

// An integer that the library's field holds exactly: 64 bits take any safe integer, an int
// (WebP's quality) up to 2^31 - 1 either way.
function checkInteger(what, v, max = Number.MAX_SAFE_INTEGER) {
  if (typeof v !== 'number') throw typeError(what, 'a number', v)
  if (!Number.isInteger(v) || Math.abs(v) > max) {
    const expected = max === Number.MAX_SAFE_INTEGER ? 'a safe integer' : `an integer within ±${max}`
    throw rangeError(what, expected, v)
  }
}

function checkString(what, v) {
  if (typeof v !== 'string') throw typeError(what, 'a string', v)
  if (!v.isWellFormed()) throw loneSurrogate(what, v)
}

function checkNumbers(what, v, length) {
  if (!Array.isArray(v) || (length !== undefined && v.length !== length)) {
    throw typeError(what, length === 2 ? 'an array [min, max] of two numbers' : 'an array of numbers', v)
  }
  for (let i = 0; i < v.length; i++) checkNumber(`${what}[${i}]`, v[i])
}

// The check of each kind of setting that the addon names (src/settings.hpp).
const checkSetting = {
  number: checkNumber,
  integer: checkInteger,
  string: checkString,
  range: (what, v) => checkNumbers(what, v, 2),
  numbers: (what, v) => checkNumbers(what, v),
}

function checkOptions(options) {
  if (options === undefined) return
  if (options === null || typeof options !== 'object' || Array.isArray(options)) {
    throw typeError('options', 'an object', options)
  }
}

function sizeOf(options) {
  const size = options === undefined ? undefined : options.size
  if (size === undefined) return DEFAULT_SIZE
  checkInteger('options.size', size)
  return size
}

// WebP's quality: none is lossless; the library takes an int and checks 1 to 100 itself.
function qualityOf(options) {
  const quality = options === undefined ? undefined : options.quality
  if (quality !== undefined) checkInteger('options.quality', quality, 2 ** 31 - 1)
  return quality
}

function formatOf(options) {
  const format = options === undefined ? undefined : options.format
  if (format === undefined) return 'svg'
  checkString('options.format', format)
  return format
}

function signalOf(options) {
  const signal = options === undefined ? undefined : options.signal
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw typeError('options.signal', 'an AbortSignal', signal)
  }
  return signal
}

module.exports = {
  DEFAULT_SIZE,
  checkValue,
  checkInteger,
  checkString,
  checkOptions,
  checkSetting,
  sizeOf,
  qualityOf,
  formatOf,
  signalOf,
}
