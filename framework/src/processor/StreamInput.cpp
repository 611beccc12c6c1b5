/*
 * Keeps an ordered list of stream spaces with unique ids, and fills it with the spaces that suit
 * the current host. StreamInputPlugin builds each entry with make_space(), attaches lookup tables
 * through set_tables() where needed, and registers it with add(). Lookups by id or name give an
 * index for get_source_by_index(), which answers with default_ when the index is not valid.
 */
#include "morvanta/processor/StreamInput.h"

#include <morvanta/Defaults.h>
#include <morvanta/gpu/lut/StreamSpaceTables.h>

namespace morvanta::processor {

// A failed lookup returns -1, which becomes the largest size_t here and so selects default_. Do
// not hold the reference across add(), which grows the list it may point into.
const _MRVT_StreamSpace_& StreamInput::get_source_by_index(std::size_t index) const {
  if (index == static_cast<std::size_t>(-1) || index >= sources_.size()) return default_;
  return sources_[index];
}

long StreamInput::get_source_index_by_id(const std::string& id) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].id == id) return static_cast<long>(i);
  }
  return -1;
}

// Only ids are kept unique; with equal names the first one added wins.
long StreamInput::get_source_index_by_name(const std::string& name) const {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].name == name) return static_cast<long>(i);
  }
  return -1;
}

// A duplicate id leaves the earlier entry untouched and returns false.
bool StreamInput::add(const _MRVT_StreamSpace_& space) {
  if (get_source_index_by_id(space.id) >= 0) return false;
  sources_.push_back(space);
  return true;
}

}  // namespace morvanta::processor

namespace morvanta::processor::video {
namespace {

constexpr float transfer_a[6] = {1.11111116f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

void set_transfer_a(MRVT_StreamSpace_TransformFunc& func) {
  func.transfer_params_a.enabled = true;
  for (int i = 0; i < 6; ++i) func.transfer_params_a.values[i] = transfer_a[i];
}

// For hosts other than generic the function stays as its default constructor made it.
MRVT_StreamSpace_TransformFunc make_template(Defaults::Host host) {
  MRVT_StreamSpace_TransformFunc func;
  if (host == Defaults::generic) {
    func.is_identity = false;
    func.forward_matrix.zeros();
    func.inverse_matrix.zeros();
    set_transfer_a(func);
  }
  return func;
}

_MRVT_StreamSpace_ make_space(const char* id, const char* name, bool expandable,
                              const MRVT_StreamSpace_TransformFunc& func) {
  _MRVT_StreamSpace_ space;
  space.id = id;
  space.name = name;
  space.expandable = expandable;
  space.transform_func = func;
  return space;
}

void set_tables(_MRVT_StreamSpace_& space, const MRVT_LutParams& forward, const MRVT_LutParams& inverse) {
  space.transform_lut.is_identity = false;
  space.transform_lut.forward = forward;
  space.transform_lut.inverse = inverse;
}

}  // namespace

StreamInputPlugin::StreamInputPlugin() {
  const auto host = Defaults::get_host();
  const auto func = make_template(host);

  // These hosts get a single ACES space from this constructor. The early return also means that
  // the aces_cct_ap1 id used again below is not added twice.
  if (host == Defaults::corvelane_color_managed || host == Defaults::corvelane) {
    auto aces = host == Defaults::corvelane_color_managed ? make_space("aces_cct_ap1", "ACEScct (AP1)", false, func)
                                                          : make_space("aces_linear", "ACES/linear", false, func);
    set_tables(aces, ocio::KVX2020::forward::lut::params, ocio::KVX2020::inverse::lut::params);
    add(aces);
    set_default(aces);
    return;
  }

  // The order of the add() calls sets the indices: starting from an empty list, camera gets 3, or
  // 7 when the ACES group is added before it.
  const auto rec709 = make_space("rec_709_g22", "Rec.709", true, func);
  add(rec709);
  set_default(rec709);
  add(make_space("rec_2020_g22", "Rec.2020", true, func));
  // Built on its own rather than from func, so the transfer is enabled on every host that gets
  // here, not just the generic one.
  auto apple_func = MRVT_StreamSpace_TransformFunc{};
  apple_func.is_identity = false;
  set_transfer_a(apple_func);
  add(make_space("apple_gamma", "Apple Gamma 2.0", true, apple_func));

  if (Defaults::is_aces_supported()) {
    auto aces = make_space("aces_cct_ap1", "ACEScct (AP1)", false, func);
    set_tables(aces, ocio::KVX2020::forward::lut::params, ocio::KVX2020::inverse::lut::params);
    add(aces);
    auto cvl_709 = make_space("cvl_wg_rec709", "CVL WG/Rec709", false, func);
    set_tables(cvl_709, ocio::CVLWGRec709::forward::lut::params, ocio::CVLWGRec709::inverse::lut::params);
    add(cvl_709);
    auto cvl_intermediate = make_space("cvl_wg_intermediate", "CVL WG/Intermediate", false, func);
    set_tables(cvl_intermediate, ocio::CVLWGIntermediate::forward::lut::params,
               ocio::CVLWGIntermediate::inverse::lut::params);
    add(cvl_intermediate);
    auto cineon = make_space("cineon_log", "Cineon Film Log", false, func);
    // This space has a forward table only; the inverse is marked disabled and has no data.
    MRVT_LutParams none;
    none.enabled = false;
    none.size = 0;
    none.channels = 0;
    none.data = nullptr;
    set_tables(cineon, ocio::CineonLog::forward::lut::params, none);
    add(cineon);
  }
  if (Defaults::is_camera_supported()) {
    auto camera = make_space("camera", "Choose Camera", true, func);
    camera.type = MRVT_StreamSpace_Type_Camera;
    add(camera);
  }
}

}  // namespace morvanta::processor::video
