// quiltmark for Node.js: the API reference. Every function gives the bytes that the C++
// library and the `quiltmark` tool give for the same value and settings.

/** The settings of an icon: the fields of the library's Config, each optional. */
export interface Settings {
  /** Saturation of coloured shapes, 0 to 1 (default 0.5). */
  colorSaturation?: number
  /** Saturation of grey shapes, 0 to 1 (default 0). */
  grayscaleSaturation?: number
  /** Lightness range [min, max] of coloured shapes, within 0 to 1, min < max (default [0.4, 0.8]). */
  colorLightness?: [number, number]
  /** Lightness range [min, max] of grey shapes (default [0.3, 0.9]). */
  grayscaleLightness?: [number, number]
  /** Hues, in degrees 0 to 360, that colours are limited to (default: any). */
  hueRestrictions?: number[]
  /** Padding as a fraction of the size, 0 to 0.5 (default 0.08). */
  padding?: number
  /** Background colour, "#rgb" or "#rrggbb" (default: none, transparent). */
  backgroundColor?: string
  /** Checked to lie in 1 to 16 (default 8); the renderer's factor is fixed. */
  pngSupersampling?: number
  /** Largest size in pixels: 0 is the library's 4096, a negative number no limit. */
  maxIconSize?: number
  /** Longest value in bytes: 0 is the library's 1 MiB, a negative number no limit. */
  maxInputLength?: number
  /** Highest complexity score: 0 is the library's 100, a negative number checks nothing. */
  maxComplexity?: number
  /** Corner radius of the picture, a fraction of the size from 0 (square) to 0.5 (circle); default 0. */
  radius?: number
}

/** The options of one icon. */
export interface IconOptions {
  /** Width and height in pixels, an integer (default 200, as the tool's). */
  size?: number
}

export interface WebPOptions extends IconOptions {
  /** 1 to 100 for a lossy file; without it the file is lossless, with the PNG's very pixels. */
  quality?: number
}

export interface DataUriOptions extends IconOptions {
  /** "svg" (the default), "png" or "webp" (lossless). */
  format?: 'svg' | 'png' | 'webp'
}

export interface AsyncOptions {
  /** Once aborted, a task that has not built its icon yet rejects with CanceledError. */
  signal?: AbortSignal
}

/**
 * A value: a string (its UTF-8 bytes; a lone surrogate is refused with a TypeError) or any
 * bytes at all as a Buffer or Uint8Array.
 */
export type Value = string | Uint8Array

/** The SVG document of `value`. */
export function svg(value: Value, options?: Settings & IconOptions): string
/** The PNG file of `value`. */
export function png(value: Value, options?: Settings & IconOptions): Buffer
/** The WebP file of `value`: lossless without `quality`. */
export function webp(value: Value, options?: Settings & WebPOptions): Buffer
/** `data:image/svg+xml;base64,…` (or png, webp) of `value`. */
export function dataUri(value: Value, options?: Settings & DataUriOptions): string

/** The same, rendered on libuv's thread pool, so that the event loop never waits. */
export function svgAsync(value: Value, options?: Settings & IconOptions & AsyncOptions): Promise<string>
export function pngAsync(value: Value, options?: Settings & IconOptions & AsyncOptions): Promise<Buffer>
export function webpAsync(value: Value, options?: Settings & WebPOptions & AsyncOptions): Promise<Buffer>
export function dataUriAsync(value: Value, options?: Settings & DataUriOptions & AsyncOptions): Promise<string>

export interface GeneratorOptions extends Settings {
  /** Icon models kept, least recently used out first (default 1000). */
  cacheSize?: number
}

/**
 * A generator of your own: its settings fixed when it is made, its own cache of icon models.
 * The module functions keep one per distinct set of settings (up to 16) with the default cache.
 * A method's options take only what belongs to one icon; a setting there is a TypeError.
 */
export class Generator {
  constructor(options?: GeneratorOptions)
  svg(value: Value, options?: IconOptions): string
  png(value: Value, options?: IconOptions): Buffer
  webp(value: Value, options?: WebPOptions): Buffer
  dataUri(value: Value, options?: DataUriOptions): string
  svgAsync(value: Value, options?: IconOptions & AsyncOptions): Promise<string>
  pngAsync(value: Value, options?: IconOptions & AsyncOptions): Promise<Buffer>
  webpAsync(value: Value, options?: WebPOptions & AsyncOptions): Promise<Buffer>
  dataUriAsync(value: Value, options?: DataUriOptions & AsyncOptions): Promise<string>
  /** Look-ups of this generator's cache that found an icon model, and those that built one. */
  cacheMetrics(): { hits: number; misses: number }
}

/** The version of the library linked, "MAJOR.MINOR.PATCH". */
export const version: string
/** The writer of a format's bytes and its version, e.g. "quiltmark-png/1 libpng/1.6.39". */
export function encoderVersion(format: 'svg' | 'png' | 'webp'): string
/**
 * `url` signed for `quiltmark serve --signing-keys` with the key `keyId`:`secret` (a string, as
 * UTF-8, or bytes), as `quiltmark sign` signs it: a path ("/v1/alice.svg?size=64") or an
 * absolute URL, whose scheme and host are kept and not signed, with `sig` (and `exp`, the Unix
 * time `expires`, when given) added to its query. A fragment, a broken escape, no path, a bad
 * key id, a secret shorter than 32 bytes or a negative `expires` throw InvalidInputError.
 */
export function signUrl(
  url: string,
  keyId: string,
  secret: string | Uint8Array,
  options?: { expires?: number }
): string
export const DEFAULT_SIZE: 200

export type ErrorKind =
  | 'InvalidInput'
  | 'InvalidSize'
  | 'InvalidIcon'
  | 'RenderFailed'
  | 'GenerationFailed'
  | 'CacheCreationFailed'
  | 'ValueTooLarge'
  | 'ComplexityLimitExceeded'
  | 'Canceled'
  | 'DeadlineExceeded'

/**
 * Every error the library returns: `kind` names it, the kind's fields are own properties, the
 * message is the library's, and `cause` is the error a kind wraps (RenderFailed,
 * GenerationFailed). Arguments of a wrong type are TypeErrors, numbers that are NaN,
 * infinite, fractional or out of a setting's range RangeErrors, each with Node's `code`.
 */
export class QuiltmarkError extends Error {
  readonly kind: ErrorKind
}
/** An empty value, a bad colour, quality, data URI format or cache size. */
export class InvalidInputError extends QuiltmarkError {
  readonly kind: 'InvalidInput'
  readonly field: string
  readonly value: string
  readonly reason: string
}
/** A size of 0 or less. */
export class InvalidSizeError extends QuiltmarkError {
  readonly kind: 'InvalidSize'
  readonly size: number
}
/** Not reached through this package (an icon without a model). */
export class InvalidIconError extends QuiltmarkError {
  readonly kind: 'InvalidIcon'
  readonly reason: string
}
/** An output that could not be made, such as WebP over 16,383 pixels. */
export class RenderFailedError extends QuiltmarkError {
  readonly kind: 'RenderFailed'
  readonly format: string
}
/** The building of an icon stopped (a cancel while it was built). */
export class GenerationFailedError extends QuiltmarkError {
  readonly kind: 'GenerationFailed'
  readonly input: string
  readonly size: number
}
/** Not reached through this package: any positive cache size can be made. */
export class CacheCreationFailedError extends QuiltmarkError {
  readonly kind: 'CacheCreationFailed'
  readonly size: number
}
/** A value longer than maxInputLength ("InputLength") or a size over maxIconSize ("IconSize"). */
export class ValueTooLargeError extends QuiltmarkError {
  readonly kind: 'ValueTooLarge'
  readonly parameterName: 'InputLength' | 'IconSize'
  readonly limit: number
  readonly actual: number
}
/** A value whose icon scores over maxComplexity. */
export class ComplexityLimitExceededError extends QuiltmarkError {
  readonly kind: 'ComplexityLimitExceeded'
  readonly limit: number
  readonly actual: number
  readonly inputHash: string
}
/** An async call whose AbortSignal fired before its icon was built. */
export class CanceledError extends QuiltmarkError {
  readonly kind: 'Canceled'
}
/** Not reached through this package (no call takes a deadline). */
export class DeadlineExceededError extends QuiltmarkError {
  readonly kind: 'DeadlineExceeded'
}

declare const quiltmark: {
  svg: typeof svg
  png: typeof png
  webp: typeof webp
  dataUri: typeof dataUri
  svgAsync: typeof svgAsync
  pngAsync: typeof pngAsync
  webpAsync: typeof webpAsync
  dataUriAsync: typeof dataUriAsync
  Generator: typeof Generator
  version: typeof version
  encoderVersion: typeof encoderVersion
  signUrl: typeof signUrl
  DEFAULT_SIZE: typeof DEFAULT_SIZE
  QuiltmarkError: typeof QuiltmarkError
  InvalidInputError: typeof InvalidInputError
  InvalidSizeError: typeof InvalidSizeError
  InvalidIconError: typeof InvalidIconError
  RenderFailedError: typeof RenderFailedError
  GenerationFailedError: typeof GenerationFailedError
  CacheCreationFailedError: typeof CacheCreationFailedError
  ValueTooLargeError: typeof ValueTooLargeError
  ComplexityLimitExceededError: typeof ComplexityLimitExceededError
  CanceledError: typeof CanceledError
  DeadlineExceededError: typeof DeadlineExceededError
}
export default quiltmark
