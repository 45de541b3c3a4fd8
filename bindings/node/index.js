'use strict'
// quiltmark for Node.js: identicons from the C++ library, in this process, with the library's
// very bytes. The module functions keep one generator per distinct set of settings; a
// Generator is one of your own, with its own cache. The types and every option are described
// in index.d.ts.
const native = require('./build/Release/quiltmark.node')
const errors = require('./lib/errors')
const args = require('./lib/args')

native.setErrorFactory(errors.makeError)

// [[name, kind], ...]: the settings of Config, as the addon names them.
const SETTINGS = native.settings
const Output = { svg: 0, png: 1, webp: 2, dataUri: 3 }

function numberKey(n) {
  return Object.is(n, -0) ? '-0' : String(n)
}

// The part of a settings key for one checked value: distinct values give distinct parts.
function valueKey(v) {
  if (typeof v === 'number') return numberKey(v)
  if (typeof v === 'string') return JSON.stringify(v)
  return v.map(numberKey).join(',')
}

// Every setting of an options object, read once each by its fixed name, in the addon's order.
// Made from the table rather than a loop over the names: a read by a variable name is a
// megamorphic look-up in V8, which took a fifth of a call's time.
for (const [name] of SETTINGS) {
  if (!/^[A-Za-z_$][\w$]*$/.test(name)) throw new Error(`quiltmark: bad setting name ${name}`)
}
// eslint-disable-next-line no-new-func
const readSettings = new Function('o', `return [${SETTINGS.map(([name]) => `o.${name}`).join(', ')}]`)

// Checks the read settings and returns a text that is the same exactly when they are ('' for
// none).
function settingsKey(values) {
  let key = ''
  for (let i = 0; i < values.length; i++) {
    const v = values[i]
    if (v === undefined) continue
    args.checkSetting[SETTINGS[i][1]](`options.${SETTINGS[i][0]}`, v)
    key += `${i}=${valueKey(v)};`
  }
  return key
}

// The checked settings of `options` for a new generator, arrays copied so that the values
// and their key cannot disagree, whatever the caller's arrays do later.
function ownSettings(options) {
  const values = readSettings(options)
  for (let i = 0; i < values.length; i++) if (Array.isArray(values[i])) values[i] = [...values[i]]
  return { values, key: settingsKey(values) }
}

// Generators of the module functions, by settings key, the least recently used dropped first.
const kSharedGenerators = 16
const shared = new Map()
let defaultGenerator

function sharedGenerator(options) {
  if (options === undefined) {
    defaultGenerator ??= new native.NativeGenerator(new Array(SETTINGS.length), native.defaultCacheSize)
    return defaultGenerator
  }
  const key = settingsKey(readSettings(options))
  if (key === '') return sharedGenerator(undefined)
  let g = shared.get(key)
  if (g !== undefined) {
    shared.delete(key)
    shared.set(key, g)
    return g
  }
  const own = ownSettings(options)
  g = new native.NativeGenerator(own.values, native.defaultCacheSize)
  shared.set(own.key, g)
  if (shared.size > kSharedGenerators) shared.delete(shared.keys().next().value)
  return g
}

// A promise of the render on libuv's pool; an argument error rejects it rather than throwing.
function queue(g, output, value, options, extra) {
  const signal = args.signalOf(options)
  const size = args.sizeOf(options)
  if (signal === undefined) return g.renderAsync(output, value, size, extra, 0)
  if (signal.aborted) return g.renderAsync(output, value, size, extra, 2)[0]
  const [promise, cancel] = g.renderAsync(output, value, size, extra, 1)
  signal.addEventListener('abort', cancel, { once: true })
  return promise.finally(() => signal.removeEventListener('abort', cancel))
}

function rejecting(fn) {
  try {
    return fn()
  } catch (e) {
    return Promise.reject(e)
  }
}

function svg(value, options) {
  args.checkValue(value)
  args.checkOptions(options)
  return sharedGenerator(options).svg(value, args.sizeOf(options))
}

function png(value, options) {
  args.checkValue(value)
  args.checkOptions(options)
  return sharedGenerator(options).png(value, args.sizeOf(options))
}

function webp(value, options) {
  args.checkValue(value)
  args.checkOptions(options)
  return sharedGenerator(options).webp(value, args.sizeOf(options), args.qualityOf(options))
}

function dataUri(value, options) {
  args.checkValue(value)
  args.checkOptions(options)
  return sharedGenerator(options).dataUri(value, args.sizeOf(options), args.formatOf(options))
}

function asyncOf(output, extraOf) {
  return (value, options) =>
    rejecting(() => {
      args.checkValue(value)
      args.checkOptions(options)
      return queue(sharedGenerator(options), output, value, options, extraOf(options))
    })
}

const none = () => undefined
const svgAsync = asyncOf(Output.svg, none)
const pngAsync = asyncOf(Output.png, none)
const webpAsync = asyncOf(Output.webp, args.qualityOf)
const dataUriAsync = asyncOf(Output.dataUri, args.formatOf)

// The options of one call on a Generator: its settings were given to the constructor.
function checkCallOptions(options) {
  args.checkOptions(options)
  if (options === undefined) return
  const values = readSettings(options)
  for (let i = 0; i < values.length; i++) {
    if (values[i] === undefined) continue
    const e = new TypeError(
      `quiltmark: options.${SETTINGS[i][0]} is a setting of the Generator: pass it to new Generator()`
    )
    e.code = 'ERR_INVALID_ARG_VALUE'
    throw e
  }
}

class Generator {
  #native

  constructor(options) {
    args.checkOptions(options)
    const { values } = ownSettings(options ?? {})
    const cacheSize = options?.cacheSize ?? native.defaultCacheSize
    args.checkInteger('options.cacheSize', cacheSize)
    this.#native = new native.NativeGenerator(values, cacheSize)
  }

  svg(value, options) {
    args.checkValue(value)
    checkCallOptions(options)
    return this.#native.svg(value, args.sizeOf(options))
  }

  png(value, options) {
    args.checkValue(value)
    checkCallOptions(options)
    return this.#native.png(value, args.sizeOf(options))
  }

  webp(value, options) {
    args.checkValue(value)
    checkCallOptions(options)
    return this.#native.webp(value, args.sizeOf(options), args.qualityOf(options))
  }

  dataUri(value, options) {
    args.checkValue(value)
    checkCallOptions(options)
    return this.#native.dataUri(value, args.sizeOf(options), args.formatOf(options))
  }

  svgAsync(value, options) {
    return this.#async(Output.svg, value, options, undefined)
  }

  pngAsync(value, options) {
    return this.#async(Output.png, value, options, undefined)
  }

  webpAsync(value, options) {
    return rejecting(() => this.#async(Output.webp, value, options, args.qualityOf(options)))
  }

  dataUriAsync(value, options) {
    return rejecting(() => this.#async(Output.dataUri, value, options, args.formatOf(options)))
  }

  // { hits, misses } of this generator's cache of icon models.
  cacheMetrics() {
    return this.#native.cacheMetrics()
  }

  #async(output, value, options, extra) {
    return rejecting(() => {
      args.checkValue(value)
      checkCallOptions(options)
      return queue(this.#native, output, value, options, extra)
    })
  }
}

// `url` signed for `quiltmark serve --signing-keys`, as `quiltmark sign` signs it.
function signUrl(url, keyId, secret, options) {
  args.checkString('url', url)
  args.checkString('keyId', keyId)
  if (typeof secret === 'string') {
    args.checkString('secret', secret)
  } else if (!(secret instanceof Uint8Array)) {
    const e = new TypeError(`quiltmark: secret must be a string, a Buffer or a Uint8Array, got type ${typeof secret}`)
    e.code = 'ERR_INVALID_ARG_TYPE'
    throw e
  }
  args.checkOptions(options)
  const expires = options?.expires
  if (expires !== undefined) args.checkInteger('options.expires', expires)
  return native.signUrl(url, keyId, secret, expires)
}

function encoderVersion(format) {
  if (typeof format !== 'string') throw new TypeError('quiltmark: format must be a string')
  return native.encoderVersion(format)
}

module.exports = {
  svg,
  png,
  webp,
  dataUri,
  svgAsync,
  pngAsync,
  webpAsync,
  dataUriAsync,
  Generator,
  version: native.version,
  encoderVersion,
  signUrl,
  DEFAULT_SIZE: args.DEFAULT_SIZE,
  QuiltmarkError: errors.QuiltmarkError,
  ...Object.fromEntries(errors.KINDS.map(([kind]) => [`${kind}Error`, errors[`${kind}Error`]])),
}
