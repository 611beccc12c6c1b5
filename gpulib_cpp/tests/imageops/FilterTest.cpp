/*
 * Checks how Filter runs a chain of pass kernels: which texture each step reads and writes, when
 * an extra copy is launched, which work textures remain afterwards, and how items are found and
 * switched. Pass kernels copy pixels unchanged, so the destination must end up equal to the source
 * and the routing can be tested on its own. Chain builds a KeptFilter from NotingKernel items that
 * append to one shared list of steps. Tests that count launches set up a LaunchTrace before
 * process() and read it afterwards.
 */
#include "Support.h"

#include "morvanta/gpu/Filter.h"
#include "morvanta/gpu/kernels/PassKernel.h"

#include <algorithm>

using namespace morvanta;
using namespace morvanta::test;

namespace {

using TexturePtr = std::shared_ptr<TextureHolder>;

struct Step {
    int item;
    // Shared pointers keep the textures alive, so comparing addresses after the run cannot mistake
    // a new texture for a freed one.
    TexturePtr input, target;
};

// A copy kernel that notes what each run read and wrote.
class NotingKernel : public PassKernel {
public:
    NotingKernel(int id, std::vector<Step>& steps)
        : PassKernel(queue(), false, ""), id_(id), steps_(steps) {}
    void process(const TexturePtr& source, const TexturePtr& destination) override {
        // The step is noted before the base class runs, so the list follows the order in which the
        // filter reaches its items.
        steps_.push_back({id_, source, destination});
        PassKernel::process(source, destination);
    }

private:
    int id_;
    // Refers to a list owned elsewhere, which must outlive the kernel and stay at the same
    // address.
    std::vector<Step>& steps_;
};

class KeptFilter : public Filter {
public:
    KeptFilter(const TexturePtr& s, const TexturePtr& d) : Filter(queue(), s, d, false, "") {
        // Without this the work textures are gone once process() returns, and get_work_texture()
        // would have nothing to compare the steps with.
        keep_work_textures = true;
    }
};

struct Chain {
    // Declared first and so destroyed last, since the kernels refer to it. For the same reason a
    // Chain is not to be copied or moved: the kernels would go on writing to the old list.
    std::vector<Step> steps;
    std::vector<std::shared_ptr<NotingKernel>> kernels;
    std::shared_ptr<KeptFilter> filter;

    Chain(const TexturePtr& s, const TexturePtr& d, std::vector<bool> enabled) {
        filter = std::make_shared<KeptFilter>(s, d);
        for (std::size_t i = 0; i < enabled.size(); ++i) {
            // The id is the position in the chain, counting disabled items too.
            kernels.push_back(std::make_shared<NotingKernel>(int(i), steps));
            filter->add(kernels.back(), enabled[i], false);
        }
    }
    // Call once after process(), as take() hands over the launches. With fewer launches than steps
    // the unsigned difference would wrap to a huge number and fail the comparison.
    std::size_t copies(LaunchTrace& trace) {
        // Every launch is the pass kernel: those beyond the items' own runs are final copies.
        return trace.take().size() - steps.size();
    }
};

}  // namespace

TEST(Filter, WithoutItemsCopiesOrDoesNothing) {
    auto source = image_texture(8, 6, pattern);
    auto destination = filled(8, 6, {0, 0, 0, 0});
    Filter chain(queue(), source, destination, false, "");
    LaunchTrace trace;
    chain.process();
    EXPECT_EQ(trace.names(), std::vector<std::string>{"kernel_morvanta_pass"});
    expect_same(read(destination), read(source));

    // With equal source and destination there is nothing to copy. The empty list also shows that
    // reading names() above dropped the first launch.
    chain.process(source, source);
    EXPECT_TRUE(trace.names().empty());

    // A null source stops the run even though an enabled item is waiting.
    Filter sourceless(queue(), nullptr, destination, false, "");
    sourceless.add(std::make_shared<PassKernel>(queue(), false, ""), true, false);
    sourceless.process();
    EXPECT_TRUE(trace.names().empty());
}

TEST(Filter, PingPongAndFinalCopy) {
    auto source = image_texture(8, 6, pattern);
    const auto expected = read(source);
    struct Case {
        const char* what;
        std::vector<bool> enabled;
        std::size_t dest_width;
        std::vector<int> targets;  // per step: 0 ping, 1 pong, 2 destination
        std::size_t copies;
    };
    // Steps alternate between ping and pong, and disabled items take no turn. A last step due for
    // pong goes straight to a destination of the same description, which saves the copy: four
    // steps give 0, 1, 0, 2. An odd number ends in ping and needs one copy, as does a destination
    // of another size.
    const std::vector<Case> cases{
        {"all disabled", {false, false}, 8, {}, 1},
        {"one of two", {false, true}, 8, {0}, 1},
        {"two, same description", {true, true}, 8, {0, 2}, 0},
        {"two, other destination size", {true, true}, 10, {0, 1}, 1},
        {"four, same description", {true, true, true, true}, 8, {0, 1, 0, 2}, 0},
        {"three of four", {true, false, true, true}, 8, {0, 1, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto destination = filled(c.dest_width, 6, {0, 0, 0, 0});
        Chain chain(source, destination, c.enabled);
        LaunchTrace trace;
        chain.filter->process();
        const auto ping = chain.filter->get_work_texture(0);
        const auto pong = chain.filter->get_work_texture(1);
        ASSERT_TRUE(ping);  // made whenever the chain has items
        // The default name is the mangled type name of Filter in the Itanium ABI, although the
        // object is a KeptFilter.
        EXPECT_EQ(ping->get_desc().label, "Filter[N8morvanta6FilterE] ping texture");
        EXPECT_EQ(ping->get_desc().mem_flags, 8);
        EXPECT_EQ(ping->get_width(), 8u);  // the smaller of source and destination
        // Has to stop the test on a mismatch, because the loop indexes both lists by the same
        // counter.
        ASSERT_EQ(chain.steps.size(), c.targets.size());
        for (std::size_t i = 0; i < c.targets.size(); ++i) {
            const auto& step = chain.steps[i];
            const TexturePtr want = c.targets[i] == 0 ? ping : c.targets[i] == 1 ? pong : destination;
            EXPECT_EQ(step.target, want) << "step " << i;
            // Each step reads what the one before it wrote; the first reads the source.
            EXPECT_EQ(step.input, i == 0 ? source : chain.steps[i - 1].target) << "step " << i;
        }
        if (pong) {
            EXPECT_EQ(pong->get_desc().label, "Filter[N8morvanta6FilterE] pong texture");
        }
        EXPECT_EQ(chain.copies(trace), c.copies);
        // The expected pixels are those of an 8x6 image, so a destination 10 wide is not compared.
        if (c.dest_width == 8) expect_same(read(destination), expected);
    }
}

TEST(Filter, WorkTexturesReleasedUnlessKept) {
    auto source = image_texture(4, 4, pattern);
    auto destination = filled(4, 4, {0, 0, 0, 0});
    // A plain Filter rather than KeptFilter, so that the default of releasing the textures is what
    // gets tested.
    Filter chain(queue(), source, destination, false, "");
    chain.name = "Post Filter";
    for (int i = 0; i < 3; ++i) chain.add(std::make_shared<PassKernel>(queue(), false, ""), true, false);
    EXPECT_EQ(chain.get_name(), "Post Filter");
    chain.process();
    EXPECT_FALSE(chain.get_work_texture(0));
    EXPECT_FALSE(chain.get_work_texture(1));
    expect_same(read(destination), read(source));

    // Kept: the next run reuses the ping texture of the last one.
    chain.keep_work_textures = true;
    chain.process();
    const auto ping = chain.get_work_texture(0);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->get_desc().label, "Filter[Post Filter] ping texture");
    chain.process();
    // Compares addresses: a new texture with the same description would fail.
    EXPECT_EQ(chain.get_work_texture(0), ping);
}

TEST(Filter, InPlaceWritesTheDestinationOnly) {
    auto source = image_texture(8, 6, pattern);
    auto destination = filled(8, 6, {0, 0, 0, 0});
    Chain chain(source, destination, {true, true});
    LaunchTrace trace;
    // In place, the first step moves the image into the destination and the second reads and
    // writes that same texture, so neither ping nor a final copy is involved.
    chain.filter->process(true);
    ASSERT_EQ(chain.steps.size(), 2u);
    EXPECT_EQ(chain.steps[0].input, source);
    EXPECT_EQ(chain.steps[0].target, destination);
    EXPECT_EQ(chain.steps[1].input, destination);
    EXPECT_EQ(chain.steps[1].target, destination);
    EXPECT_EQ(chain.copies(trace), 0u);
    expect_same(read(destination), read(source));

    // A nested chain added in place writes all its steps into the step's target.
    std::vector<Step> inner_steps;
    // Built without textures of its own; the outer chain supplies both when it runs the item.
    auto inner = std::make_shared<Filter>(queue(), nullptr, nullptr, false, "");
    inner->add(std::make_shared<NotingKernel>(10, inner_steps), true, false);
    inner->add(std::make_shared<NotingKernel>(11, inner_steps), true, false);
    auto outer_destination = filled(8, 6, {0, 0, 0, 0});
    Filter outer(queue(), source, outer_destination, false, "");
    outer.add(inner, true, true);
    outer.process();
    ASSERT_EQ(inner_steps.size(), 2u);
    EXPECT_EQ(inner_steps[0].target, outer_destination);  // the only item writes the destination
    EXPECT_EQ(inner_steps[1].input, outer_destination);
    EXPECT_EQ(inner_steps[1].target, outer_destination);
    expect_same(read(outer_destination), read(source));
}

TEST(Filter, ItemsAndFlags) {
    Filter chain(queue(), nullptr, nullptr, false, "");
    auto a = std::make_shared<PassKernel>(queue(), false, "");
    auto b = std::make_shared<PassKernel>(queue(), false, "");
    auto nested = std::make_shared<Filter>(queue(), nullptr, nullptr, false, "");
    // Kernel a sits at 0 and 2, b at 1 and the nested chain at 3, which the lookups below rely on.
    chain.add(a, true, false).add(b, false, false).add(a, true, false).add(nested, true, true);
    EXPECT_EQ(chain.get_name(), "N8morvanta6FilterE");
    EXPECT_EQ(chain.get_index_of(a), 0);
    EXPECT_EQ(chain.get_index_of(b), 1);
    EXPECT_EQ(chain.get_index_of(nested), 3);
    // Item 3 holds a null kernel, yet searching for null must not find it.
    EXPECT_EQ(chain.get_index_of(std::shared_ptr<Kernel>()), -1);
    EXPECT_EQ(chain.get_index_of(std::make_shared<PassKernel>(queue(), false, "")), -1);

    EXPECT_TRUE(chain.set_enable(a, false));  // only the first item holding it
    EXPECT_FALSE(chain.is_enable(0));
    EXPECT_TRUE(chain.is_enable(2));
    EXPECT_FALSE(chain.is_enable(b));
    EXPECT_TRUE(chain.set_enable(1, true));
    EXPECT_TRUE(chain.is_enable(b));
    // Four items make 3 the last valid index; beyond either end the setter reports false and
    // changes nothing to test.
    EXPECT_FALSE(chain.set_enable(4, true));
    EXPECT_FALSE(chain.set_enable(-1, true));
    EXPECT_FALSE(chain.is_enable(99));
    EXPECT_FALSE(chain.set_enable(std::make_shared<Filter>(queue(), nullptr, nullptr, false, ""), true));

    auto item = chain.get_item_at(1);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, b);
    // The index is valid, so there is a value, but the kernel pointer inside it is null. Index 4
    // gives an error instead.
    EXPECT_FALSE(*chain.get_item_at(3));  // a nested chain holds no kernel
    auto missing = chain.get_item_at(4);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().code, 603);
    EXPECT_EQ(chain.get_command_queue(), queue());
}
