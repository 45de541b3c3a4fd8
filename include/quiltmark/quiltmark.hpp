#pragma once
// The public API of quiltmark: configuration, errors, cancellation, generator, icon, signed URLs,
// version.
#include "quiltmark/config.hpp"
#include "quiltmark/context.hpp"
#include "quiltmark/errors.hpp"
#include "quiltmark/generator.hpp"
#include "quiltmark/icon.hpp"
#include "quiltmark/signing.hpp"
#include "quiltmark/version.hpp"
