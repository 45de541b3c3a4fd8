'use strict'
// The library's error kinds as classes: every error the library returns is a QuiltmarkError
// whose `kind` names the kind and whose own properties are the kind's fields; each kind has a
// subclass, so `err instanceof ValueTooLargeError` and `err.kind === 'ValueTooLarge'` agree.
// `cause` is the error the kind wraps, when it wraps one (RenderFailed, GenerationFailed).

class QuiltmarkError extends Error {
  constructor(message, kind, fields, options) {
    super(message, options)
    this.kind = kind
    Object.assign(this, fields)
  }
}

// [kind, fields] of each class, in the order the library declares them.
const KINDS = [
  ['InvalidInput', ['field', 'value', 'reason']],
  ['InvalidSize', ['size']],
  ['InvalidIcon', ['reason']],
  ['RenderFailed', ['format']],
  ['GenerationFailed', ['input', 'size']],
  ['CacheCreationFailed', ['size']],
  ['ValueTooLarge', ['parameterName', 'limit', 'actual']],
  ['ComplexityLimitExceeded', ['limit', 'actual', 'inputHash']],
  ['Canceled', []],
  ['DeadlineExceeded', []],
]

const classes = { QuiltmarkError }
const byKind = new Map()
for (const [kind, fields] of KINDS) {
  const name = `${kind}Error`
  const cls = {
    [name]: class extends QuiltmarkError {
      constructor(message, values = {}, options) {
        const own = {}
        for (const f of fields) own[f] = values[f]
        super(message, kind, own, options)
      }
    },
  }[name]
  Object.defineProperty(cls.prototype, 'name', { value: name, configurable: true, writable: true })
  classes[name] = cls
  byKind.set(kind, cls)
}
Object.defineProperty(QuiltmarkError.prototype, 'name', {
  value: 'QuiltmarkError',
  configurable: true,
  writable: true,
})

// The addon's constructor of errors: the class of `kind`, or a plain Error for an error of no
// kind (nothing that the binding calls returns one today).
function makeError(kind, message, fields, cause) {
  const options = cause === undefined ? undefined : { cause }
  const cls = kind === undefined ? undefined : byKind.get(kind)
  return cls ? new cls(message, fields, options) : new Error(message, options)
}

module.exports = { ...classes, makeError, KINDS }
