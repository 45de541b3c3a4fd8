// Icon::Facts: the engine's decisions read back from the hash with the engine's own functions,
// so that the facts and the drawing cannot disagree.
#include <array>

#include "base/hash.hpp"
#include "engine/cache/generator.hpp"
#include "engine/model/config.hpp"
#include "engine/model/pipeline.hpp"
#include "engine/model/shapes.hpp"
#include "quiltmark/icon.hpp"

namespace quiltmark {

Result<IconFacts> Icon::Facts() const {
  if (!model_) return Fail(NewErrInvalidIcon("icon data is nil"));
  const engine::Icon& model = *model_;
  const std::string& hash = model.Hash;
  // A model without its own colour settings is read with the defaults; the same config then serves
  // the hue, the theme and the background, so the facts agree with one another.
  const engine::ColorConfig config = model.Config ? *model.Config : engine::DefaultColorConfig();

  IconFacts facts;
  facts.Hash = hash;
  facts.Size = Size();
  auto complexity = engine::ComplexityScore(hash);
  if (!complexity) return Fail(complexity.error());
  facts.Complexity = *complexity;
  auto hue = engine::extractHue(hash);
  if (!hue) return Fail(hue.error());
  // A restricted hue is still a fraction of the full turn, so 0.25 is reported as 90 degrees. The
  // theme below gets the unrestricted hue together with the config.
  facts.Hue = config.RestrictHue(*hue) * 360;

  const std::vector<engine::Color> theme = engine::GenerateColorTheme(*hue, config);
  auto selected = engine::selectColors(hash, theme);
  if (!selected) return Fail(selected.error());
  // The selection holds indexes into the theme; an index selected twice gives its colour twice, in
  // the order of selection.
  for (const int index : *selected) {
    facts.Colors.push_back(theme[static_cast<size_t>(index)].String());
  }

  if (config.BackColor) facts.Background = config.BackColor->String();

  std::array<CellFacts, 16> cells{};
  for (const engine::ShapeKind& kind : engine::ShapeKinds()) {
    auto shape = util::ParseHex(hash, kind.shapeDigit, 1);
    if (!shape) return Fail(shape.error());
    int64_t turn = -1;
    // A negative rotationDigit marks a kind whose rotation is not read from the hash; its turn
    // stays -1 and CellRotation gets that value.
    if (kind.rotationDigit >= 0) {
      auto digit = util::ParseHex(hash, kind.rotationDigit, 1);
      if (!digit) return Fail(digit.error());
      turn = *digit;
    }
    const int64_t entry =
        kind.isOuter ? engine::OuterShapeNumber(*shape) : engine::CenterShapeNumber(*shape);
    for (size_t n = 0; n < kind.cells.size(); ++n) {
      const engine::CellPosition at = kind.cells[n];
      // Cells are stored row by row in a grid of four columns: row 1, column 2 lands at 1 * 4 + 2
      // = 6. The position n within the kind, not this index, goes into the rotation.
      cells[static_cast<size_t>(at.Row * 4 + at.Column)] = CellFacts{
          .Column = at.Column,
          .Row = at.Row,
          .Kind = std::string(kind.type),
          .Shape = static_cast<int>(entry),
          .Rotation = engine::CellRotation(turn, static_cast<int64_t>(n)),
      };
    }
  }
  facts.Cells.assign(cells.begin(), cells.end());
  return facts;
}

}  // namespace quiltmark
