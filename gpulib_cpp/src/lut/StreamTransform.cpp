/*
 * Applies a stream space to a texture with a GPU kernel, and keeps the lookup textures this needs.
 * On setup the kernel asks the singleton cache for the LUT of its space and direction, then binds
 * it with the transfer parameters, matrices, flags and impact. The cache picks the table, looks
 * for its texture under a key built from the device context and the space, and uploads it on a
 * miss. One mutex guards the map, and a dropped device context takes its entries with it.
 */
#include "morvanta/gpu/lut/StreamTransform.h"

#include <bit>
#include <stdexcept>

namespace morvanta {

StreamTransform::StreamTransform(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                                 const std::shared_ptr<TextureHolder>& destination, const StreamSpace& space,
                                 MRVT_TransformDirection direction, float impact, bool wait_until_completed,
                                 const std::string& library_path)
    : Kernel(command_queue, "kernel_stream_transform_ext", source, destination, wait_until_completed, library_path),
      space_(space),
      direction_(direction),
      impact_(impact) {}

StreamTransform::~StreamTransform() = default;

// The setters only store values. They are read in setup, so a change shows from the next setup on.
void StreamTransform::set_space(const StreamSpace& space) { space_ = space; }
void StreamTransform::set_direction(MRVT_TransformDirection direction) { direction_ = direction; }
void StreamTransform::set_impact(float impact) { impact_ = impact; }

void StreamTransform::setup(CommandEncoder& encoder) {
    const auto lut = SimpleSingleton<stream_space_cache>::Instance().get_lut(get_command_queue(), space_, direction_);
    // A space without an enabled table still asks for a texture, made from the default table, so
    // an empty result means that the chosen table had no data or its upload failed.
    if (!lut || !lut->get_texture())
        throw std::runtime_error("Stream transform: no LUT texture for stream space '" + space_.id + "'");
    const auto& table = space_.transform_lut;
    const bool use_forward = direction_ == MRVT_TransformDirection_Forward && !table.is_identity;
    const bool table_flag = use_forward ? table.forward.enabled : table.inverse.enabled;
    const auto& func = space_.transform_func;
    // Copied to a 32-bit integer, so the number of bytes bound does not depend on the enum's
    // underlying type.
    const std::int32_t direction = direction_;

    encoder.set(lut->get_texture(), 2);
    encoder.set(&func.transfer_params_a, sizeof func.transfer_params_a, 3);
    encoder.set(&func.transfer_params_b, sizeof func.transfer_params_b, 4);
    encoder.set(func.forward_matrix, 5);
    encoder.set(func.inverse_matrix, 6);
    encoder.set(&direction, sizeof direction, 7);
    encoder.set(table_flag, 8);
    encoder.set(!func.is_identity, 9);
    encoder.set(impact_, 10);
}

// ---- cache

namespace {

const MRVT_LutParams& default_table() {
    static const MRVT_LutParams table{};  // disabled, one RGBA entry of zeros
    return table;
}

}  // namespace

// The result may refer into the space itself, so the space must outlive it. A direction whose
// table is disabled gets the static default instead.
const MRVT_LutParams& stream_space_cache::table_for(const StreamSpace& space, MRVT_TransformDirection direction) {
    const auto& lut = space.transform_lut;
    if (direction == MRVT_TransformDirection_Inverse && lut.inverse.enabled) return lut.inverse;
    if (direction == MRVT_TransformDirection_Forward && lut.forward.enabled) return lut.forward;
    return default_table();
}

stream_space_cache::Key stream_space_cache::get_hash(void* command_queue, const StreamSpace& space,
                                                     MRVT_TransformDirection direction) {
    const auto& a = space.transform_func.transfer_params_a;
    const auto& b = space.transform_func.transfer_params_b;
    // Tables are shared by the queues of one device context: a host that hands every render a
    // new stream would otherwise upload them again for each frame.
    const void* context = texture::queue_context(command_queue);
    // The table's contents are not part of the key, so spaces that agree in these fields must
    // carry the same table. The bit casts compare floats by their bits: 0.0 and -0.0 make
    // different keys, and a NaN matches itself.
    return Key{reinterpret_cast<std::uintptr_t>(context ? context : command_queue),
               space.id,
               static_cast<std::int32_t>(space.type),
               static_cast<std::int32_t>(direction),
               space.expandable,
               a.enabled,
               std::bit_cast<std::uint32_t>(a.values[0]),
               b.enabled,
               std::bit_cast<std::uint32_t>(b.values[0])};
}

stream_space_cache::stream_space_cache()
    : luts_(new Map), drop_watch_([this](const device::DroppedContext& dropped) {
          std::vector<std::shared_ptr<CLutCubeInput>> taken;
          std::lock_guard lock(mutex_);
          taken = device::take_dropped(*luts_, dropped, [](const Key& key) {
              return reinterpret_cast<const void*>(std::get<0>(key));
          });
          // `taken` is released after the lock (declared before it).
      }) {}

// The map stays reachable from the cache's static storage; see the class comment.
stream_space_cache::~stream_space_cache() = default;

std::shared_ptr<CLut> stream_space_cache::get_lut(void* command_queue, const StreamSpace& space,
                                                  MRVT_TransformDirection direction) {
    const MRVT_LutParams& table = table_for(space, direction);
    // Held through the upload, so that two threads wanting the same LUT do not both build it: the
    // second finds the entry of the first.
    std::lock_guard lock(mutex_);
    const Key key = get_hash(command_queue, space, direction);
    if (auto it = luts_->find(key); it != luts_->end()) return it->second;
    if (!table.data || table.size == 0) return {};
    std::shared_ptr<CLutCubeInput> lut;
    try {
        lut = std::make_shared<CLutCubeInput>(command_queue);
    } catch (const std::exception&) {
        return {};
    }
    // A failed upload is not stored, so the next request tries again.
    if (lut->load_from_data(table.data, table.size)) return {};
    luts_->emplace(key, lut);
    return lut;
}

void stream_space_cache::invalidate() {
    std::lock_guard lock(mutex_);
    // Callers that still hold a LUT keep it alive, and later requests upload a new one.
    luts_->clear();
}

}  // namespace morvanta
