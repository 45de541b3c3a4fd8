// The ES module entry: the same objects as the CommonJS one (index.js), so that an error made
// under one passes `instanceof` under the other.
import quiltmark from './index.js'

export const {
  svg,
  png,
  webp,
  dataUri,
  svgAsync,
  pngAsync,
  webpAsync,
  dataUriAsync,
  Generator,
  version,
  encoderVersion,
  signUrl,
  DEFAULT_SIZE,
  QuiltmarkError,
  InvalidInputError,
  InvalidSizeError,
  InvalidIconError,
  RenderFailedError,
  GenerationFailedError,
  CacheCreationFailedError,
  ValueTooLargeError,
  ComplexityLimitExceededError,
  CanceledError,
  DeadlineExceededError,
} = quiltmark
export default quiltmark
