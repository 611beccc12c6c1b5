#include "Support.h"

#include "morvanta/gpu/overlays/Overlay.h"

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using overlay::Resolution;

// A display colour (BT.709 signal) as the working form holds it: BT.709 decoded, Rec.709 to
// AP1 (the published Bradford-adapted matrix), then the KVX log (log2 above 2^-7).
std::array<float, 3> working_of_display(std::array<double, 3> v) {
    std::array<double, 3> l{};
    for (int k = 0; k < 3; ++k) l[k] = v[k] < 0.081 ? v[k] / 4.5 : std::pow((v[k] + 0.099) / 1.099, 1 / 0.45);
    const double m[3][3] = {{0.6130974024, 0.3395231462, 0.0473794514},
                            {0.0701937225, 0.9163538791, 0.0134523985},
                            {0.0206155929, 0.1095697729, 0.8698146342}};
    std::array<float, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const double a = m[i][0] * l[0] + m[i][1] * l[1] + m[i][2] * l[2];
        out[i] = float(a <= 0.0078125 ? a * 128 / (18 * std::log(2.0)) + 1.0 / 6 - 1 / (18 * std::log(2.0))
                                      : (std::log2(a) + 10) / 18);
    }
    return out;
}

std::shared_ptr<TextureHolder> legend() {
    return overlay::SimpleImageCache<overlay::false_color_gradient_image>::Instance().get(queue(),
                                                                                          overlay::res_4k);
}

}  // namespace

TEST(Overlay, ResolutionByWidthOnly) {
    struct Case {
        std::size_t width, height;
        Resolution want;
    };
    for (const Case c : {Case{1, 5000, overlay::res_1k}, Case{1024, 2, overlay::res_1k},
                         Case{1025, 2, overlay::res_4k}, Case{4096, 2, overlay::res_4k},
                         Case{4097, 1, overlay::res_8k}}) {
        EXPECT_EQ(overlay::resolution_from(filled(c.width, c.height, {0, 0, 0, 0})), c.want) << c.width;
    }
}

TEST(Overlay, CompiledInImagesDecodeOncePerKey) {
    for (const auto* list : {&overlay::false_color_gradient_list(), &overlay::false_color_scale_list()}) {
        ASSERT_EQ(list->size(), 3u);
        for (const auto& item : *list) {
            const cv::Mat image =
                cv::imdecode(std::vector<std::uint8_t>(item.data, item.data + item.size), cv::IMREAD_UNCHANGED);
            EXPECT_EQ(image.cols, 3840) << item.name;
            EXPECT_EQ(image.rows, 2160) << item.name;
            // 16-bit, so that the ramp's levels and the opaque swatches survive decoding.
            EXPECT_EQ(image.type(), CV_16UC4) << item.name;
        }
    }
    EXPECT_EQ(overlay::false_color_gradient_list()[2].name, "falsecolor_gradient_8k");
    EXPECT_EQ(overlay::false_color_scale_list()[0].name, "falsecolor_scale_1k");

    auto& gradient = overlay::SimpleImageCache<overlay::false_color_gradient_image>::Instance();
    auto& scale = overlay::SimpleImageCache<overlay::false_color_scale_image>::Instance();
    EXPECT_EQ(gradient.get_id(), 3u);
    EXPECT_EQ(scale.get_id(), 2u);
    const auto arrays_before = cuda_cpu::testing::counters().arrays;
    const auto a = gradient.get(queue(), overlay::res_8k);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_width(), 3840u);
    EXPECT_EQ(a->get_pixel_format(), TextureDesc::rgba32f);
    EXPECT_EQ(gradient.get(queue(), overlay::res_8k), a);
    EXPECT_EQ(cuda_cpu::testing::counters().arrays - arrays_before, 1u);
    // Another image, resolution or stream-space type is another entry.
    EXPECT_NE(scale.get(queue(), overlay::res_8k), a);
    _MRVT_StreamSpace_ camera;
    camera.type = MRVT_StreamSpace_Type_Camera;
    EXPECT_NE(gradient.get(queue(), overlay::res_8k, camera), a);
    EXPECT_NE(gradient.get(queue(), overlay::res_1k), a);
    EXPECT_EQ(gradient.get(queue()), gradient.get(queue(), overlay::res_1k));
}

TEST(Overlay, ThreadsAskingTogetherShareOneDecode) {
    auto& cache = overlay::SimpleImageCache<overlay::false_color_gradient_image>::Instance();
    _MRVT_StreamSpace_ space;
    space.type = MRVT_StreamSpace_Type(11);  // a key no other test uses
    const auto arrays_before = cuda_cpu::testing::counters().arrays;
    std::vector<std::shared_ptr<TextureHolder>> got(6);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.get(queue(), overlay::res_1k, space); });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(got[0]);
    for (const auto& t : got) EXPECT_EQ(t, got[0]);
    EXPECT_EQ(cuda_cpu::testing::counters().arrays - arrays_before, 1u);
}

TEST(Overlay, CacheOfBytes) {
    auto& cache = overlay::SimpleImageCache<overlay::false_color_scale_image>::Instance();
    const auto before = log_file_contents();
    _MRVT_StreamSpace_ space;
    space.type = MRVT_StreamSpace_Type(7);  // a key of its own
    EXPECT_FALSE(cache.get(queue(), overlay::res_4k, nullptr, 10, space));
    EXPECT_FALSE(cache.get(queue(), overlay::res_4k, std::vector<std::uint8_t>{}, space));
    const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_FALSE(cache.get(queue(), overlay::res_4k, junk, space));
    EXPECT_FALSE(cache.get(queue(), overlay::res_4k, junk, space));  // tried again, logged again
    const std::string log = log_file_contents().substr(before.size());
    EXPECT_EQ(count_of(log, "image buffer is not VALID. message = "), 2u) << log;

    // A good image fills the key; an empty byte vector then finds it.
    std::vector<std::uint8_t> png;
    cv::imencode(".png", cv::Mat(3, 5, CV_8UC4, cv::Scalar(0, 0, 255, 255)), png);
    const auto t = cache.get(queue(), overlay::res_4k, png, space);
    ASSERT_TRUE(t);
    EXPECT_EQ(cache.get(queue(), overlay::res_4k, std::vector<std::uint8_t>{}, space), t);
    EXPECT_EQ(read(t).at(0, 0), (Pixel{0.99609375f, 0, 0, 0.99609375f}));

    // From a file; a missing one logs and gives nothing.
    space.type = MRVT_StreamSpace_Type(8);
    EXPECT_FALSE(cache.get(queue(), overlay::res_4k, std::string("/nonexistent/legend.png"), space));
    EXPECT_EQ(count_of(log_file_contents().substr(before.size()), "file = /nonexistent/legend.png is not VALID"),
              1u);
}

TEST(OverlayKernel, FittedAndCentred) {
    const auto image = legend();
    ASSERT_TRUE(image);
    struct Case {
        std::size_t width, height, fit_w, fit_h;
        float ox, oy;
    };
    // Sizes are floor(scale x size) in 32-bit floats: 1000 / 3840 x 3840 falls just short.
    const std::vector<Case> cases{
        {1920, 1080, 1920, 1080, 0, 0},   {3840, 2160, 3840, 2160, 0, 0}, {4096, 2160, 3840, 2160, 128, 0},
        {1920, 1200, 1920, 1080, 0, 60},  {1000, 1000, 999, 562, 0.5f, 219}, {1, 1, 1, 1, 0, 0},
    };
    OverlayKernel kernel(queue(), image, {}, ResampleKernel::bilinear, false, "");
    EXPECT_FALSE(kernel.get_resized_overlay());  // no destination yet
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        kernel.set_destination(filled(c.width, c.height, {0, 0, 0, 0}));
        const auto resized = kernel.get_resized_overlay();
        ASSERT_TRUE(resized);
        EXPECT_EQ(resized->get_width(), c.fit_w);
        EXPECT_EQ(resized->get_height(), c.fit_h);
        EXPECT_EQ(float(kernel.get_offset().x), c.ox);
        EXPECT_EQ(float(kernel.get_offset().y), c.oy);
    }
}

TEST(OverlayKernel, DrawsTheLegendOverTheFrame) {
    const auto image = legend();
    ASSERT_TRUE(image);
    for (const auto& size : {std::pair<std::size_t, std::size_t>{1920, 1080}, {3840, 2160}}) {
        const auto [w, h] = size;
        SCOPED_TRACE(std::to_string(w));
        auto source = filled(w, h, {0.5f, 0.5f, 0.5f, 1.0f});
        auto destination = filled(w, h, {0, 0, 0, 0});
        OverlayKernel kernel(queue(), source, destination, image, {}, ResampleKernel::box_average, false, "");
        LaunchTrace trace;
        kernel.process();
        const auto launches = trace.take();
        ASSERT_EQ(launches.size(), 1u);
        ASSERT_EQ(launches[0].params.size(), 7u);
        EXPECT_EQ(param<float>(launches[0], 3), 1.0f);
        EXPECT_EQ(param<bool>(launches[0], 4), false);
        const auto out = read(destination);
        // Frames are stored bottom row first: picture row r from the top is texture row h - 1 - r.
        const auto row = [h = h](std::size_t from_top) { return h - 1 - from_top; };
        // The top of the picture is transparent in the legend: the source comes through.
        EXPECT_EQ(out.at(w / 2, row(h / 10)), (Pixel{0.5f, 0.5f, 0.5f, 1.0f}));
        // The band at the bottom of the picture holds the legend: colours change there, alpha
        // stays the source's.
        std::size_t changed = 0;
        for (std::size_t x = 0; x < w; x += 7) {
            const Pixel p = out.at(x, row(h * 1950 / 2160));
            changed += p[0] != 0.5f || p[2] != 0.5f;
            EXPECT_EQ(p[3], 1.0f);
        }
        EXPECT_GT(changed, w / 7 / 2);
    }
}

TEST(OverlayKernel, PlacementFlagsMoveTheOverlay) {
    // A 4x2 opaque red overlay over an 4x8 frame: centred picture rows 3-4, top rows 0-1,
    // bottom rows 6-7, counted from the top of the picture (texture rows from the bottom).
    const float red = working_of_display({1, 0, 0})[0];
    auto overlay_image = filled(4, 2, {1, 0, 0, 1});
    auto source = filled(4, 8, {0, 0, 1, 1});
    struct Case {
        bool first, second;
        std::size_t top;
    };
    for (const Case c : {Case{false, false, 3}, Case{true, false, 0}, Case{false, true, 6}, Case{true, true, 0}}) {
        auto destination = filled(4, 8, {0, 0, 0, 0});
        OverlayKernel kernel(queue(), source, destination, overlay_image, {1.0f, c.first, c.second},
                             ResampleKernel::bilinear, false, "");
        kernel.process();
        const auto out = read(destination);
        for (std::size_t r = 0; r < 8; ++r) {
            const bool inside = r >= c.top && r < c.top + 2;
            EXPECT_NEAR(out.at(1, 7 - r, 0), inside ? red : 0.0f, 2e-6f) << "top " << c.top << " row " << r;
        }
    }
}

TEST(OverlayKernel, WithoutOverlayCopiesTheSource) {
    auto source = image_texture(9, 5, pattern);
    auto destination = filled(9, 5, {0, 0, 0, 0});
    OverlayKernel kernel(queue(), source, destination, nullptr, {}, ResampleKernel::bilinear, false, "");
    EXPECT_FALSE(kernel.get_resized_overlay());
    LaunchTrace trace;
    kernel.process();
    EXPECT_EQ(trace.names(), std::vector<std::string>{"kernel_morvanta_pass"});
    expect_same(read(destination), read(source));
}

TEST(OverlayKernel, FittedLegendsAreKeptPerContextAndSize) {
    auto& cache = overlay::SimpleImageCache<overlay::false_color_scale_image>::Instance();
    const auto image = cache.get(queue(), overlay::res_4k);
    ASSERT_TRUE(image);
    auto fitted = [&](std::size_t w, std::size_t h, std::vector<std::string>* launched, void* on = queue()) {
        LaunchTrace trace;
        OverlayKernel kernel(on, {}, ResampleKernel::bicubic, false, "");
        kernel.set_overlay(image, &cache);
        kernel.set_destination(filled(w, h, {0, 0, 0, 0}));
        if (launched) *launched = trace.names();
        return kernel.get_resized_overlay();
    };
    std::vector<std::string> first, again, other;
    const auto hd = fitted(1920, 1080, &first);
    ASSERT_TRUE(hd);
    EXPECT_FALSE(first.empty()) << "the first fit resamples";
    // A new kernel at the same size takes the kept image and launches nothing.
    EXPECT_EQ(fitted(1920, 1080, &again), hd);
    EXPECT_TRUE(again.empty());
    // So does one on another queue of the same device (hosts may hand each render a new
    // stream), and the legend image itself is not made again for it.
    auto& devices = SimpleSingleton<gpu_device_cache>::Instance();
    void* lent = devices.get_command_queue(0);
    ASSERT_TRUE(lent);
    ASSERT_NE(lent, queue());
    EXPECT_EQ(cache.get(lent, overlay::res_4k), image);
    std::vector<std::string> elsewhere;
    EXPECT_EQ(fitted(1920, 1080, &elsewhere, lent), hd);
    EXPECT_TRUE(elsewhere.empty());
    devices.return_command_queue(lent);
    // Another frame size is another fit.
    const auto uhd = fitted(3840, 2160, &other);
    ASSERT_TRUE(uhd);
    EXPECT_NE(uhd, hd);
    EXPECT_EQ(uhd->get_width(), 3840u);
    EXPECT_FALSE(other.empty());
}

TEST(OverlayKernel, LegendOfTheCacheAtAnEdgeDrawsWhatTheWholeImageDraws) {
    // Placed at the top or the bottom edge, the cached fit draws only the columns it covers and
    // the rows from its visible part to that edge; in place or into another texture, the
    // picture must be the one the whole fitted image gives.
    auto& cache = overlay::SimpleImageCache<overlay::false_color_gradient_image>::Instance();
    const auto image = cache.get(queue(), overlay::res_4k);
    ASSERT_TRUE(image);
    for (const bool top : {true, false})
        for (const bool in_place : {true, false}) {
            SCOPED_TRACE(std::string(top ? "top" : "bottom") + (in_place ? ", in place" : ""));
            OverlayKernel::Options options;
            options.first_placement = top;
            options.second_placement = !top;
            const std::size_t w = 1000, h = 700;
            const auto source = image_texture(w, h, pattern);
            auto whole_out = filled(w, h, {0, 0, 0, 0});
            OverlayKernel whole(queue(), source, whole_out, image, options, ResampleKernel::bicubic, false, "");
            whole.process();

            auto frame = image_texture(w, h, pattern);
            auto out = in_place ? frame : filled(w, h, {0, 0, 0, 0});
            LaunchTrace trace;
            OverlayKernel cached(queue(), frame, out, nullptr, options, ResampleKernel::bicubic, false, "");
            cached.set_overlay(image, &cache);
            cached.process();
            expect_same(read(out), read(whole_out));
            // The texture drawn is smaller than the fit.
            const auto launches = trace.take();
            ASSERT_FALSE(launches.empty());
            std::uint64_t drawn_width = 0;
            std::memcpy(&drawn_width, launches.back().params[2].data() + 24, 8);
            EXPECT_LT(drawn_width, cached.get_resized_overlay()->get_width());
        }
}

TEST(OverlayKernel, InPlaceLegendOfTheCacheDrawsWhatTheWholeImageDraws) {
    // The cached fit draws only the legend's visible part in place; the picture must be the
    // one the whole fitted image gives over a copy of the same frame.
    auto& cache = overlay::SimpleImageCache<overlay::false_color_scale_image>::Instance();
    const auto image = cache.get(queue(), overlay::res_4k);
    ASSERT_TRUE(image);
    for (const auto& size : {std::pair<std::size_t, std::size_t>{1920, 1080}, {1000, 1000}}) {
        const auto [w, h] = size;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto source = image_texture(w, h, pattern);
        auto whole_out = filled(w, h, {0, 0, 0, 0});
        OverlayKernel whole(queue(), source, whole_out, image, {}, ResampleKernel::bicubic, false, "");
        whole.process();

        auto frame = image_texture(w, h, pattern);
        OverlayKernel in_place(queue(), frame, frame, nullptr, {}, ResampleKernel::bicubic, false, "");
        in_place.set_overlay(image, &cache);
        in_place.process();
        expect_same(read(frame), read(whole_out));
    }
}
