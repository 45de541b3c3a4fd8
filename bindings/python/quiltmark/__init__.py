# The package's docstring is the extension's (help(quiltmark), python3 -m pydoc quiltmark),
# which lists the keyword options from the very table that reads them; the signatures are in
# __init__.pyi beside this file.
from ._errors import (
    CacheCreationFailedError,
    ComplexityLimitExceededError,
    GenerationFailedError,
    InvalidIconError,
    InvalidInputError,
    InvalidSizeError,
    QuiltmarkError,
    RenderFailedError,
    ValueTooLargeError,
)
from ._quiltmark import (
    DEFAULT_SIZE,
    Generator,
    Icon,
    __doc__,
    __version__,
    data_uri,
    default_options,
    encoder_version,
    png,
    sign_url,
    svg,
    webp,
)

__all__ = [
    "DEFAULT_SIZE",
    "Generator",
    "Icon",
    "data_uri",
    "default_options",
    "encoder_version",
    "png",
    "sign_url",
    "svg",
    "webp",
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

# Shown, pickled and documented as quiltmark's own, wherever they are defined.
for _name in __all__:
    _obj = globals()[_name]
    if hasattr(_obj, "__module__"):
        _obj.__module__ = __name__
del _name, _obj
