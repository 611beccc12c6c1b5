/*
 * Fills a texture with generated grain from a set of options and a random seed. One engine serves
 * all generators, and setup draws from it each time a pass is encoded, so runs with the same
 * options still take separate seeds.
 */
#include "morvanta/constants/GrainRandom.h"
#include "morvanta/processor/RandomSeed.h"
#include "morvanta/processor/kernels/FilmGrainKernels.h"

namespace morvanta {

namespace {

// Must stand before the engine, whose initializer calls next() on it: objects in one source file
// are built in order of definition.
RandomSeedSource grain_generator_seed_source("default", "FilmGrainGenerator");
// Every launch of the generator takes a fresh seed from here.
constants::GrainRandomEngine grain_generator_engine(grain_generator_seed_source.next());

// The variant has to suit the format of the texture being written.
const char* generator_kernel_name(bool is_8bit) {
  return is_8bit ? "kernel_film_grain_generator_8bit" : "kernel_film_grain_generator";
}

}  // namespace

float draw_grain_generator_seed() { return grain_generator_engine.draw(); }

FilmGrainGenerator::FilmGrainGenerator(void* command_queue, const Options& options,
                                       const std::shared_ptr<TextureHolder>& source,
                                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                       const std::string& library_path)
    : Kernel(command_queue, generator_kernel_name(options.is_8bit), source, destination, wait_until_completed,
             library_path),
      options_(options) {}

FilmGrainGenerator::~FilmGrainGenerator() = default;

void FilmGrainGenerator::setup(CommandEncoder& encoder) {
  encoder.set(options_.option_a, 2);
  encoder.set(options_.cluster_size, 3);
  encoder.set(options_.scale, 4);
  encoder.set(options_.option_b, 5);
  encoder.set(options_.color, 6);
  encoder.set(options_.rotation, 7);
  encoder.set(draw_grain_generator_seed(), 8);
}

}  // namespace morvanta
