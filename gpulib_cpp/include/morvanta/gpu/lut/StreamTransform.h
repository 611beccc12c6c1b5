#pragma once
// The stream transform kernel: converts an image between a stream space and the processing
// space through the space's analytic part and its 3D table, and the process-wide cache of
// the tables' textures.
//
// "kernel_stream_transform_ext" (kernels/stream_transform.cu), per pixel, with x the source RGB:
//   forward (direction 0): x = LUT(x) when the table flag is set; then, when the analytic flag is
//     set, x = A^-1(x) if A is enabled (decode the stream's transfer to linear), x = forward_matrix
//     (x, 1), x = B(x) if B is enabled (encode the processing transfer).
//   inverse (any other direction): the analytic part first, x = B^-1(x) if B is enabled,
//     x = inverse_matrix (x, 1), x = A(x) if A is enabled; then x = LUT(x) when the flag is set.
//   A matrix of all zeros is skipped. The result is mixed with the source by the impact:
//   out = source + impact (x - source); alpha is kept. The LUT is sampled trilinearly at x
//   clamped to 0..1.
// Transfer set A (6 floats), the stream's power law with a linear toe: [0] exponent g (g <= 0: no
//   curve), [1] toe break k in code values, [2] a, [3] b, [4] c, [5] d:
//   A^-1(V) = c (a V + b)^g + d for V >= k; below k > 0 the line through the origin meeting the
//   curve at k; with k = 0 negative codes mirror the curve. (Rec.709: 1/0.45, 0.081, 1/1.099,
//   0.099/1.099, 1, 0; a plain power 1.111: 1.111, 0, 1, 0, 1, 0.)
// Transfer set B (10 floats), the processing side's log with a linear toe: [0] c, [1] d, [2]
//   offset o, [3] linear break L_b, [4] toe slope s, [5..9] unused:
//   B(L) = c log2(L + o) + d for L > L_b, else s L + t, t = c log2(L_b + o) + d - s L_b.
//   (ACEScct: 1/17.52, 9.72/17.52, 0, 0.0078125, 10.5402377416545.)

#include "morvanta/gpu/ContextDrop.h"
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "morvanta/gpu/Command.h"
#include "morvanta/gpu/SimpleSingleton.h"
#include "morvanta/gpu/StreamSpace.h"
#include "morvanta/gpu/lut/CLutCubeInput.h"

namespace morvanta {

class StreamTransform : public Kernel {
public:
    StreamTransform(void* command_queue, const std::shared_ptr<TextureHolder>& source,
                    const std::shared_ptr<TextureHolder>& destination, const StreamSpace& space,
                    MRVT_TransformDirection direction, float impact,
                    bool wait_until_completed = Command::WAIT_UNTIL_COMPLETED, const std::string& library_path = "");
    ~StreamTransform() override;

    void set_space(const StreamSpace& space);
    void set_direction(MRVT_TransformDirection direction);
    void set_impact(float impact);
    const StreamSpace& get_space() const { return space_; }
    MRVT_TransformDirection get_direction() const { return direction_; }
    float get_impact() const { return impact_; }

    // Arguments 2..10. Without a LUT texture (the table could not be made) the launch fails with
    // a runtime error before anything is issued.
    void setup(CommandEncoder& encoder) override;

private:
    StreamSpace space_;
    MRVT_TransformDirection direction_;
    float impact_;
};

// The LUT textures of stream spaces, one per command queue, space and direction, for the life of
// the process. Entries are keyed by the whole key tuple, so two keys never share an entry by
// accident of arithmetic. The entries are deliberately not destroyed with the cache: at process
// exit the CUDA layer may already be shut down, and releasing textures then is not safe.
class stream_space_cache {
public:
    stream_space_cache();
    ~stream_space_cache();
    stream_space_cache(const stream_space_cache&) = delete;
    stream_space_cache& operator=(const stream_space_cache&) = delete;

    // (queue, id, type, direction, expandable, transfer A flag and the bits of its first value,
    // transfer B flag and the bits of its first value)
    using Key = std::tuple<std::uintptr_t, std::string, std::int32_t, std::int32_t, bool, bool, std::uint32_t, bool,
                           std::uint32_t>;

    static Key get_hash(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction);

    // The cached table texture; empty when the table cannot become a texture (nothing is cached).
    std::shared_ptr<CLut> get_lut(void* command_queue, const StreamSpace& space, MRVT_TransformDirection direction);
    void invalidate();

    // The table a space gives for a direction: its forward or inverse table when enabled, else
    // the built-in one-entry table of zeros.
    static const MRVT_LutParams& table_for(const StreamSpace& space, MRVT_TransformDirection direction);

private:
    using Map = std::map<Key, std::shared_ptr<CLutCubeInput>>;
    Map* luts_;  // owned; kept alive past the cache's destruction (see above)
    std::mutex mutex_;
    // A context the device cache drops takes its tables with it.
    device::DropWatch drop_watch_;
};

}  // namespace morvanta
