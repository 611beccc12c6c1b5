#pragma once
// Reference colours of the colour-checker charts, presented as a grid of rows and columns with
// the colours packed into one float sequence (L*, a*, b* per patch, row by row).
#include <morvanta/math/Types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace morvanta {

using CCDefinition = std::vector<std::vector<math::float3>>;

struct CCPassport24R0 {
  static const CCDefinition color_map;
};
struct SGColorChecker140R0 {
  static const CCDefinition color_map;
};
struct SGColorChecker96R0 {
  static const CCDefinition color_map;
};

class ColorCheckerHolder : public std::enable_shared_from_this<ColorCheckerHolder> {
 public:
  virtual const std::vector<float>& get_color_map() const = 0;
  virtual std::uint64_t get_rows() const = 0;
  virtual std::uint64_t get_cols() const = 0;
  virtual ~ColorCheckerHolder() = default;

  // The definition must have `rows` rows of `cols` values each (the process stops otherwise);
  // an empty definition gives one black patch.
  static std::shared_ptr<ColorCheckerHolder> Make(const CCDefinition& definition, std::uint64_t rows,
                                                  std::uint64_t cols);
};

namespace impl {

class ColorCheckerHolder final : public morvanta::ColorCheckerHolder {
 public:
  ColorCheckerHolder(const CCDefinition& definition, std::uint64_t rows, std::uint64_t cols);

  const std::vector<float>& get_color_map() const override { return color_map_; }
  std::uint64_t get_rows() const override { return rows_; }
  std::uint64_t get_cols() const override { return cols_; }

 private:
  std::vector<float> color_map_;
  std::uint64_t rows_;
  std::uint64_t cols_;
};

}  // namespace impl

namespace Settings::Main::ColorChecker {

// The charts in the order of their labels: SG140, SG96, CC24 Passport.
class cc_list {
 public:
  cc_list();
  const std::vector<std::shared_ptr<ColorCheckerHolder>>& get_list() const { return list_; }

 private:
  std::vector<std::shared_ptr<ColorCheckerHolder>> list_;
};

}  // namespace Settings::Main::ColorChecker

}  // namespace morvanta
