"""The library's errors as exceptions: one class per kind, with the kind's fields.

Every exception's first argument, and its str(), is the library's whole message; the fields
follow in the order the signatures give. When a kind's error was caused by an error of another
kind, that one is the exception's __cause__.
"""

__all__ = [
    "QuiltmarkError",
    "InvalidInputError",
    "InvalidSizeError",
    "InvalidIconError",
    "RenderFailedError",
    "GenerationFailedError",
    "CacheCreationFailedError",
    "ValueTooLargeError",
    "ComplexityLimitExceededError",
]


class QuiltmarkError(Exception):
    """An error of the quiltmark library. Raised as such for an error of no kind (a setting
    out of its range, for one), and as a subclass for each kind of error."""

    def __init__(self, message: str, *fields: object) -> None:
        # The fields stay in args too, so that an exception pickles and compares whole.
        super().__init__(message, *fields)

    @property
    def message(self) -> str:
        """The library's message."""
        return self.args[0]

    def __str__(self) -> str:
        return self.args[0]


class InvalidInputError(QuiltmarkError):
    """An argument or setting the library refuses: `field` names it ("input",
    "background_color", "cacheSize", "quality", "format"), `value` is what was given and
    `reason` why it was refused."""

    def __init__(self, message: str, field: str, value: str, reason: str) -> None:
        super().__init__(message, field, value, reason)
        self.field = field
        self.value = value
        self.reason = reason


class InvalidSizeError(QuiltmarkError):
    """A size that is not positive."""

    def __init__(self, message: str, size: int) -> None:
        super().__init__(message, size)
        self.size = size


class InvalidIconError(QuiltmarkError):
    """An icon without a model (Icon()) was rendered."""

    def __init__(self, message: str, reason: str) -> None:
        super().__init__(message, reason)
        self.reason = reason


class RenderFailedError(QuiltmarkError):
    """The output of `format` ("SVG", "PNG" or "WebP") could not be made, such as an image too
    large for memory."""

    def __init__(self, message: str, format: str) -> None:
        super().__init__(message, format)
        self.format = format


class GenerationFailedError(QuiltmarkError):
    """The icon of `input` (shortened for display) at `size` could not be built."""

    def __init__(self, message: str, input: str, size: int) -> None:
        super().__init__(message, input, size)
        self.input = input
        self.size = size


class CacheCreationFailedError(QuiltmarkError):
    """The generator's cache of `size` icons could not be made."""

    def __init__(self, message: str, size: int) -> None:
        super().__init__(message, size)
        self.size = size


class ValueTooLargeError(QuiltmarkError):
    """`actual` is over the configured `limit` of `parameter_name` ("InputLength" for the
    value's length in bytes, "IconSize" for the size)."""

    def __init__(self, message: str, parameter_name: str, limit: int, actual: int) -> None:
        super().__init__(message, parameter_name, limit, actual)
        self.parameter_name = parameter_name
        self.limit = limit
        self.actual = actual


class ComplexityLimitExceededError(QuiltmarkError):
    """The value's icon scores `actual`, over the `limit` of max_complexity; `input_hash` is the
    start of the value's SHA-1."""

    def __init__(self, message: str, limit: int, actual: int, input_hash: str) -> None:
        super().__init__(message, limit, actual, input_hash)
        self.limit = limit
        self.actual = actual
        self.input_hash = input_hash
