/*
 * Runs StreamTransform over a small generated image and compares the pixels it writes with colour
 * formulas evaluated on the CPU. An image travels from ramp() through image() into a source
 * texture, through process() into a destination texture, and through read_back() into a flat array
 * of four floats per pixel. The table tests also rebuild the 65-point interpolation from the
 * formula, so the kernel can be held to a much tighter limit than the formula alone would allow.
 * The remaining tests watch the arguments of the kernel launch and the shared stream_space_cache,
 * where equal pointers mean a shared texture. That cache outlives a single test, so the fixture
 * empties it before each one.
 */
#include "morvanta/gpu/lut/StreamTransform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "LutTestSupport.h"
#include "morvanta/cuda_cpu/testing.h"
#include "morvanta/gpu/ContextDrop.h"
#include "morvanta/gpu/lut/ColourFormulas.h"
#include "morvanta/gpu/lut/StreamSpaceTables.h"
#include "morvanta/testing/ReferenceColour.h"

using namespace morvanta;
using namespace morvanta::lut_test;

namespace {

// Steps of 1/100 rarely meet the table's steps of 1/64: only x = 0, 25, 50, 75 and 100 of the
// neutral ramp fall on grid nodes, so the other pixels exercise the interpolation.
constexpr std::size_t ramp_width = 101;
constexpr std::size_t ramp_rows = 4;

// Row 0 a neutral ramp over 0..1; rows 1 to 3 ramp one channel over 0.3..0.6 against fixed others
// (moderate saturation: near the gamut boundaries a 65-point table across a gamut change is far
// from its formula, which the round trip test of the tables covers); alpha 0.7.
std::vector<float> ramp() {
    std::vector<float> data;
    for (std::size_t y = 0; y < ramp_rows; ++y)
        for (std::size_t x = 0; x < ramp_width; ++x) {
            // Dividing by the width less one makes the last pixel exactly 1.0, which tests the
            // upper edge of the cube.
            const float v = float(x) / float(ramp_width - 1);
            const float w = 0.3f + 0.3f * v;
            const Rgb c = y == 0 ? Rgb{v, v, v} : y == 1 ? Rgb{w, 0.45f, 0.4f} : y == 2 ? Rgb{0.42f, w, 0.5f}
                                                                                  : Rgb{0.5f, 0.45f, w};
            data.insert(data.end(), {c[0], c[1], c[2], 0.7f});
        }
    return data;
}

// The size is fixed, so a given vector has to hold 101 * 4 * 4 = 1616 floats. A null data is for
// destinations, whose contents the transform writes.
std::shared_ptr<TextureHolder> image(void* queue, const std::vector<float>* data) {
    TextureDesc desc;
    desc.width = ramp_width;
    desc.height = ramp_rows;
    return desc.make(queue, data ? data->data() : nullptr);
}

// Each call makes its own pair of textures, so results never mix between runs. In the returned
// array, channel k of pixel i is at 4 * i + k, with alpha at k = 3. The default impact of 1 gives
// the full transform.
std::vector<float> run(void* queue, const StreamSpace& space, MRVT_TransformDirection direction, float impact = 1.0f) {
    const auto input = ramp();
    auto source = image(queue, &input);
    auto destination = image(queue, nullptr);
    StreamTransform transform(queue, source, destination, space, direction, impact);
    transform.process();
    return read_back(destination);
}

using Curve = float (*)(float);

// Ties a compiled-in table pair to the curves it should follow. The parameters are held by
// reference and must outlive the entry. Forward goes from the working space to the stream, inverse
// from the stream to the working space.
struct Encoding {
    const char* id;
    const MRVT_LutParams& forward;
    const MRVT_LutParams& inverse;
    Curve decode, encode;
    // When false, to_working is left empty and must not be applied or inverted; the formula skips
    // it in both directions.
    bool gamut;
    colour::Matrix3 to_working;  // linear stream primaries to AP1
};

// Builds a space with just the table part switched on. The id has to differ between encodings: the
// cache returns one texture for spaces with equal key fields even when their tables differ.
StreamSpace table_space(const Encoding& e) {
    StreamSpace space;
    space.id = e.id;
    space.name = e.id;
    space.transform_lut.is_identity = false;
    space.transform_lut.forward = e.forward;
    space.transform_lut.inverse = e.inverse;
    return space;
}

// Treats v as a column: m[i][j] is the share of input channel j in output channel i.
Rgb mul(const colour::Matrix3& m, Rgb v) {
    Rgb r{};
    for (int i = 0; i < 3; ++i) r[i] = float(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2]);
    return r;
}

// The published ACEScct curve and the working form's definition, written apart from the tables.
float published_acescct_decode(float v) { return static_cast<float>(morvanta::testing::reference::acescct_decode(v)); }
float published_acescct_encode(float l) { return static_cast<float>(morvanta::testing::reference::acescct_encode(l)); }
// These two are not part of Encoding because each table has the working space at one end: decoding
// opens the forward formula and encoding closes the inverse one.
float working_decode(float v) { return static_cast<float>(morvanta::testing::reference::kvx_decode(v)); }
float working_encode(float l) { return static_cast<float>(morvanta::testing::reference::kvx_encode(l)); }

class StreamTransformTest : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture, and with it a new Queue member, for each test, but the
    // singleton keeps its entries. Without this call a test could be handed a texture that an
    // earlier one made under the same key.
    void SetUp() override { SimpleSingleton<stream_space_cache>::Instance().invalidate(); }
    Queue queue;
};

}  // namespace

// Every compiled-in table, both directions, against its formulas (the stream encoding to and from
// the KVX2020 working space): each pixel is the trilinear
// interpolation of the formula sampled on the 65-point grid, and along the neutral ramp (where
// the tables are plain curves) the formula itself within the interpolation error.
TEST_F(StreamTransformTest, BuiltInSpacesFollowTheirFormulas) {
    using namespace colour;
    // The two CVL WG rows change primaries and carry a matrix; the other two work per channel. The
    // last row takes its curves from the reference functions, so that table is checked against a
    // separately written definition.
    const Encoding encodings[] = {
        {"cineon_log", ocio::CineonLog::forward::lut::params, ocio::CineonLog::inverse::lut::params, cineon_decode,
         cineon_encode, false, {}},
        {"cvl_wg_intermediate", ocio::CVLWGIntermediate::forward::lut::params,
         ocio::CVLWGIntermediate::inverse::lut::params, intermediate_decode, intermediate_encode, true,
         cvlwg_to_ap1()},
        {"cvl_wg_rec709", ocio::CVLWGRec709::forward::lut::params, ocio::CVLWGRec709::inverse::lut::params,
         rec709_decode, rec709_encode, true, cvlwg_to_ap1()},
        {"aces_cct_ap1", ocio::KVX2020::forward::lut::params, ocio::KVX2020::inverse::lut::params,
         published_acescct_decode, published_acescct_encode, false, {}},
    };
    const auto input = ramp();
    for (const Encoding& e : encodings)
        for (auto direction : {MRVT_TransformDirection_Forward, MRVT_TransformDirection_Inverse}) {
            const bool forward = direction == MRVT_TransformDirection_Forward;
            // Direction 1 leads into the working space, direction 0 back to the stream.
            const auto formula = [&](float r, float g, float b) {
                // The matrix is valid only on linear light, so it sits between decoding and
                // encoding. For aces_cct_ap1, which has no matrix, a code of 0.5548 decodes to 1.0
                // and encodes to 0.5556.
                if (!forward) {
                    Rgb lin = {e.decode(r), e.decode(g), e.decode(b)};
                    if (e.gamut) lin = mul(e.to_working, lin);
                    return Rgb{working_encode(lin[0]), working_encode(lin[1]), working_encode(lin[2])};
                }
                Rgb lin = {working_decode(r), working_decode(g), working_decode(b)};
                if (e.gamut) lin = mul(inverse(e.to_working), lin);
                return Rgb{e.encode(lin[0]), e.encode(lin[1]), e.encode(lin[2])};
            };
            // Evaluates the formula at the eight grid nodes around x and blends them as the table
            // lookup does. The result contains the same interpolation error as the kernel's
            // output, so the two can be compared closely.
            const auto sampled = [&](Rgb x) {
                int i0[3];
                float w[3];
                for (int k = 0; k < 3; ++k) {
                    // Beyond the cube the edge cell goes on.
                    const float p = x[k] * 64.0f;
                    // A code of 0.45 gives p = 28.8, hence cell 28 with weight 0.8. A code of 1.0
                    // gives p = 64, which is clamped to cell 63 with weight 1, so node 64 takes
                    // everything and no node past the table is needed.
                    i0[k] = std::clamp(int(std::floor(p)), 0, 63);
                    w[k] = p - float(i0[k]);
                }
                Rgb out{};
                for (int corner = 0; corner < 8; ++corner) {
                    float weight = 1.0f;
                    float at[3];
                    for (int k = 0; k < 3; ++k) {
                        // Bit k of corner chooses the upper node on axis k: corner 5, binary 101,
                        // is upper in red and blue and lower in green. The eight weights add up to
                        // 1.
                        const bool up = corner >> k & 1;
                        weight *= up ? w[k] : 1.0f - w[k];
                        at[k] = float(i0[k] + up) / 64.0f;
                    }
                    const Rgb c = formula(at[0], at[1], at[2]);
                    for (int k = 0; k < 3; ++k) out[k] += weight * c[k];
                }
                return out;
            };
            const auto out = run(queue.get(), table_space(e), direction);
            const char* name = forward ? " forward" : " inverse";
            for (std::size_t i = 0; i < ramp_width * ramp_rows; ++i) {
                const Rgb x = {input[4 * i], input[4 * i + 1], input[4 * i + 2]};
                const Rgb table = sampled(x);
                // The limit is absolute for values up to 1 and relative above: 0.5 may be off by
                // 2e-5, 4.0 by 8e-5.
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(out[4 * i + k], table[k], 2e-5f * std::max(1.0f, std::fabs(table[k])))
                        << e.id << name << " pixel " << i;
                // The tables hold 1.0 in their fourth channel, so 0.7 shows that alpha comes from
                // the source and not from the table.
                ASSERT_FLOAT_EQ(out[4 * i + 3], 0.7f);
                if (i >= ramp_width) continue;  // the neutral row
                const Rgb exact = formula(x[0], x[1], x[2]);
                // Red speaks for all three channels, as a neutral input should give a neutral
                // result. The top of the cineon_log forward ramp, for one, exceeds 1.35 and is
                // left to the interpolated comparison above.
                if (exact[0] < 0.0f || exact[0] > 1.0f) continue;
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(out[4 * i + k], exact[k], 3e-3f) << e.id << name << " at " << x[0];
            }
        }
}

// The analytic part alone: Rec.709 transfer, a matrix and the ACEScct transfer, both ways.
TEST_F(StreamTransformTest, AnalyticPartFollowsItsParameters) {
    using namespace colour;
    // The parameters set the meaning of the direction: here forward leads from Rec.709 codes
    // through m to ACEScct, and inverse leads back through mi.
    const Matrix3 m = cvlwg_to_ap1(), mi = inverse(m);
    StreamSpace space;
    space.id = "analytic";
    space.transform_func.is_identity = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The two matrices are supplied separately and have to be kept as inverses of each
            // other, or the directions stop matching.
            space.transform_func.forward_matrix(i, j) = float(m[i][j]);
            space.transform_func.inverse_matrix(i, j) = float(mi[i][j]);
        }
    auto& a = space.transform_func.transfer_params_a;
    a.enabled = true;
    // The first four values are the exponent, break, scale and offset of the decoding curve, ((v +
    // 0.099) / 1.099) ^ (1 / 0.45) above v = 0.081. A code of 1 gives exactly 1.
    const float rec709[] = {1.0f / 0.45f, 0.081f, 1.0f / 1.099f, 0.099f / 1.099f, 1.0f, 0.0f};
    std::copy(std::begin(rec709), std::end(rec709), a.values);
    auto& b = space.transform_func.transfer_params_b;
    b.enabled = true;
    // Unlike the first transfer, this one is written in its encoding sense: log2(l) / 17.52 + 9.72
    // / 17.52 above the break at 0.0078125, and a line of slope 10.54 below it. Linear 1.0 becomes
    // 9.72 / 17.52 = 0.5548.
    const float acescct[] = {1.0f / 17.52f, 9.72f / 17.52f, 0.0f, 0.0078125f, 10.5402377416545f};
    std::copy(std::begin(acescct), std::end(acescct), b.values);

    const auto input = ramp();
    const auto forward = run(queue.get(), space, MRVT_TransformDirection_Forward);
    const auto inverse_out = run(queue.get(), space, MRVT_TransformDirection_Inverse);
    for (std::size_t i = 0; i < ramp_width * ramp_rows; ++i) {
        const Rgb x = {input[4 * i], input[4 * i + 1], input[4 * i + 2]};
        const Rgb lin = mul(m, {rec709_decode(x[0]), rec709_decode(x[1]), rec709_decode(x[2])});
        const Rgb back = mul(mi, {acescct_decode(x[0]), acescct_decode(x[1]), acescct_decode(x[2])});
        for (int k = 0; k < 3; ++k) {
            // The matrix mixes channels, so a single input in the toe affects all three outputs
            // and loosens the limit for the whole pixel. In this image that means pixels 0 to 8 of
            // the neutral row, whose codes run up to 0.08.
            const bool toe = std::min({x[0], x[1], x[2]}) < 0.081f;
            ASSERT_NEAR(forward[4 * i + k], acescct_encode(lin[k]), toe ? 1e-3f : 2e-5f) << i;
            // Below its break the standard's toe (slope 4.5) and its curve do not quite meet; the
            // kernel's toe meets the curve, which differs by a few parts in a thousand there.
            const float expected = rec709_encode(back[k]);
            // The break is tested in linear light here, where 0.018 * 4.5 = 0.081. An expected
            // code of 0.05 may then be off by 2.2e-4.
            ASSERT_NEAR(inverse_out[4 * i + k], expected, back[k] < 0.018f ? 4e-3f * std::fabs(expected) + 2e-5f : 2e-5f)
                << i;
        }
    }

    // Half the strength lands half way; alpha is kept.
    const auto half = run(queue.get(), space, MRVT_TransformDirection_Forward, 0.5f);
    // This index counts floats, not pixels. The mix is made on encoded values: an input of 0.2
    // with a full result of 0.6 gives 0.4.
    for (std::size_t i = 0; i < ramp_width * ramp_rows * 4; ++i)
        ASSERT_NEAR(half[i], i % 4 == 3 ? 0.7f : 0.5f * (input[i] + forward[i]), 1e-5) << i;
}

// The plain power of the input list's gamma spaces, with identity matrices or with the all-zero
// matrices of its generic template, which are skipped.
TEST_F(StreamTransformTest, PlainPowerWithIdentityOrZeroMatrices) {
    const auto input = ramp();
    for (bool zero : {false, true}) {
        StreamSpace space;
        space.id = zero ? "zero matrices" : "identity matrices";
        space.transform_func.is_identity = false;
        if (zero) {
            // Multiplying by these would turn the colours black, so the power curve can only come
            // out if the matrix step is left out.
            space.transform_func.forward_matrix.zeros();
            space.transform_func.inverse_matrix.zeros();
        }
        auto& a = space.transform_func.transfer_params_a;
        a.enabled = true;
        // Break 0, scale 1 and offset 0 leave a bare power: 0.5 becomes about 0.463 forward and
        // 0.536 inverse.
        const float power[] = {1.11111116f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
        std::copy(std::begin(power), std::end(power), a.values);
        const auto forward = run(queue.get(), space, MRVT_TransformDirection_Forward);
        const auto inverse_out = run(queue.get(), space, MRVT_TransformDirection_Inverse);
        for (std::size_t i = 0; i < input.size(); ++i) {
            if (i % 4 == 3) continue;
            ASSERT_NEAR(forward[i], std::pow(input[i], 1.11111116f), 2e-6) << space.id << " " << i;
            ASSERT_NEAR(inverse_out[i], std::pow(input[i], 1.0f / 1.11111116f), 2e-6) << space.id << " " << i;
        }
    }
}

TEST_F(StreamTransformTest, TableFlagsFollowDirectionAndIdentity) {
    StreamSpace space;
    space.id = "flags";
    space.transform_lut.forward = ocio::CineonLog::forward::lut::params;
    // The last two fields are the expected results, the others the set-up. Texture and flag are
    // checked separately because they need not agree: an identity table part still gets its
    // 65-point texture with the flag off, while direction 2 gets the one-entry default with the
    // flag on.
    struct Case {
        const char* what;
        bool lut_identity;
        bool inverse_enabled;
        MRVT_TransformDirection direction;
        bool func_identity;
        bool table_flag;
        std::size_t lut_size;
    } cases[] = {
        {"forward, table part identity", true, false, MRVT_TransformDirection_Forward, true, false, 65},
        {"forward, table part active", false, false, MRVT_TransformDirection_Forward, false, true, 65},
        {"inverse disabled takes the default", false, false, MRVT_TransformDirection_Inverse, true, false, 1},
        {"other direction takes the default", false, true, static_cast<MRVT_TransformDirection>(2), true, true, 1},
    };
    const auto input = ramp();
    auto source = image(queue.get(), &input);
    auto destination = image(queue.get(), nullptr);
    for (const Case& c : cases) {
        space.transform_lut.is_identity = c.lut_identity;
        space.transform_lut.inverse = MRVT_LutParams{};
        space.transform_lut.inverse.enabled = c.inverse_enabled;
        space.transform_func.is_identity = c.func_identity;
        auto lut = SimpleSingleton<stream_space_cache>::Instance().get_lut(queue.get(), space, c.direction);
        ASSERT_TRUE(lut) << c.what;
        EXPECT_EQ(lut->get_lut_size(), c.lut_size) << c.what;
        EXPECT_EQ(lut->get_texture()->get_type(), TextureDesc::type_3d) << c.what;

        StreamTransform transform(queue.get(), source, destination, space, c.direction, 1.0f);
        // Tracing covers just this process() call, so the single record expected below means one
        // kernel launch per transform.
        cuda_cpu::testing::set_launch_trace(true);
        transform.process();
        const auto trace = cuda_cpu::testing::take_launch_trace();
        cuda_cpu::testing::set_launch_trace(false);
        ASSERT_EQ(trace.size(), 1u) << c.what;
        // Arguments are identified by position and size, so adding, moving or resizing a kernel
        // argument means updating these numbers. Position 8 carries the table flag and position 9
        // the flag of the analytic part.
        const auto& params = trace[0].params;
        ASSERT_EQ(params.size(), 11u) << c.what;
        EXPECT_EQ(params[3].size(), 28u);
        EXPECT_EQ(params[4].size(), 44u);
        EXPECT_EQ(params[5].size(), 64u);
        EXPECT_EQ(params[8][0] != 0, c.table_flag) << c.what;
        EXPECT_EQ(params[9][0] != 0, !c.func_identity) << c.what;
    }
    // The default table is one entry of zeros.
    space.id = "no table";
    space.transform_lut.forward.enabled = false;
    auto none = SimpleSingleton<stream_space_cache>::Instance().get_lut(queue.get(), space, MRVT_TransformDirection_Forward);
    EXPECT_EQ(read_back(none->get_texture()), std::vector<float>(4, 0.0f));
}

TEST_F(StreamTransformTest, CacheSharesTexturesByKey) {
    auto& cache = SimpleSingleton<stream_space_cache>::Instance();
    StreamSpace a;
    a.id = "shared";
    a.transform_lut.forward = ocio::KVX2020::forward::lut::params;
    StreamSpace b = a;  // other matrices and another table, same key fields
    b.transform_func.forward_matrix(0, 1) = 0.5f;
    b.transform_lut.forward = ocio::CineonLog::forward::lut::params;
    const auto fwd = MRVT_TransformDirection_Forward;

    // Holding this pointer to the end of the test keeps its address from being reused, so a later
    // unequal pointer really is another texture.
    const auto first = cache.get_lut(queue.get(), a, fwd);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.get_lut(queue.get(), a, fwd), first);
    // The first table stored under a key wins: b receives the KVX2020 texture although it names
    // the CineonLog table. Changing a space's table therefore takes a different key or an
    // invalidate() to show.
    EXPECT_EQ(cache.get_lut(queue.get(), b, fwd), first);

    // Another queue of the same device context shares the table (hosts may hand each render a
    // new stream); a queue of another context has its own.
    Queue other;
    ASSERT_NE(other.get(), queue.get());
    ASSERT_EQ(texture::queue_context(other.get()), texture::queue_context(queue.get()));
    EXPECT_EQ(cache.get_lut(other.get(), a, fwd), first);
    {
        auto& devices = SimpleSingleton<gpu_device_cache>::Instance();
        std::vector<void*> lent;
        void* elsewhere = nullptr;
        // Queues are kept while more are requested, which leaves the device cache no idle one to
        // repeat. The limit of 64 ends the search if no second context appears.
        while (!elsewhere && lent.size() < 64) {
            lent.push_back(devices.get_command_queue(0));
            if (lent.back() && texture::queue_context(lent.back()) != texture::queue_context(queue.get()))
                elsewhere = lent.back();
        }
        ASSERT_TRUE(elsewhere) << "the device cache lends queues of a new context when the first is busy";
        EXPECT_NE(cache.get_lut(elsewhere, a, fwd), first);
        // The queues go back only after the lookup on elsewhere, which needs that queue still on
        // loan.
        for (void* q : lent) devices.return_command_queue(q);
    }
    EXPECT_NE(cache.get_lut(queue.get(), a, MRVT_TransformDirection_Inverse), first);

    // Keys that a sum of the fields would confuse stay apart.
    StreamSpace c = a, d = a;
    // c differs from a in its type alone and d in one transfer value alone, with id and table
    // unchanged, so each of these fields must count in the key.
    c.type = static_cast<MRVT_StreamSpace_Type>(1);
    d.transform_func.transfer_params_a.values[0] = 0.01f;
    const auto lc = cache.get_lut(queue.get(), c, fwd), ld = cache.get_lut(queue.get(), d, fwd);
    EXPECT_NE(lc, ld);
    EXPECT_NE(lc, first);

    cache.invalidate();
    const auto again = cache.get_lut(queue.get(), a, fwd);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_TRUE(first->get_texture());  // a holder keeps its texture after invalidation

    // A context the device cache drops takes its tables with it; another context's stay.
    device::notify_dropped(device::DroppedContext{&cache, {}});
    // The address of cache serves as a context that owns no table, so that notice must leave this
    // entry in place.
    EXPECT_EQ(cache.get_lut(queue.get(), a, fwd), again);
    device::notify_dropped(device::DroppedContext{texture::queue_context(queue.get()), {}});
    // Both queues belong to the dropped context, so whichever asks first gets a new texture made
    // and the other then shares it.
    const auto after_drop = cache.get_lut(other.get(), a, fwd);
    EXPECT_NE(after_drop, again);
    EXPECT_EQ(cache.get_lut(queue.get(), a, fwd), after_drop);
}

TEST_F(StreamTransformTest, ConcurrentMissesMakeOneTexture) {
    auto& cache = SimpleSingleton<stream_space_cache>::Instance();
    StreamSpace space;
    space.id = "concurrent";
    space.transform_lut.forward = ocio::CVLWGRec709::forward::lut::params;
    std::vector<std::shared_ptr<CLut>> got(8);
    std::vector<std::thread> threads;
    // Each thread writes only its own element of a vector sized beforehand, so the results need no
    // lock. The index is captured by value because the loop goes on changing it.
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.get_lut(queue.get(), space, MRVT_TransformDirection_Forward); });
    for (auto& t : threads) t.join();
    // Checked first because eight null results would also compare equal.
    ASSERT_TRUE(got[0]);
    for (const auto& lut : got) EXPECT_EQ(lut, got[0]);
}

TEST_F(StreamTransformTest, TableThatCannotBeMadeIsNotCachedAndStopsTheLaunch) {
    auto& cache = SimpleSingleton<stream_space_cache>::Instance();
    StreamSpace space;
    space.id = "broken";
    space.transform_lut.is_identity = false;
    space.transform_lut.forward.enabled = true;
    // An enabled table of size 0 cannot be built and yields null, unlike a disabled one, which
    // yields the one-entry default.
    space.transform_lut.forward.size = 0;
    EXPECT_FALSE(cache.get_lut(queue.get(), space, MRVT_TransformDirection_Forward));
    EXPECT_FALSE(cache.get_lut(queue.get(), space, MRVT_TransformDirection_Forward));

    const auto input = ramp();
    StreamTransform transform(queue.get(), image(queue.get(), &input), image(queue.get(), nullptr), space,
                              MRVT_TransformDirection_Forward, 1.0f);
    // Construction succeeds even with such a space; the failure appears in process(), so callers
    // must expect the exception there.
    EXPECT_THROW(transform.process(), std::runtime_error);
}
