/*
 * Warps a picture by moving the corners of the unit square. The options yield a perspective
 * matrix, update stores it in a GPU buffer, and process applies it through a temporary texture.
 */
#include "morvanta/processor/kernels/WarpKernel.h"

#include <opencv2/imgproc.hpp>

#include "morvanta/gpu/kernels/PassKernel.h"

namespace morvanta {

void WarpKernel::Options::get_warp_matrix(float* out, bool use_options) const {
  const cv::Point2f from[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
  cv::Point2f to[4] = {from[0], from[1], from[2], from[3]};
  if (use_options) {
    // Positive offsets pull a corner inwards: o0 = 0.1 and o1 = 0.2 move (0, 1) to (0.1, 0.8).
    to[0] = {o0, 1.0f - o1};
    to[1] = {1.0f - o2, 1.0f - o3};
    to[2] = {1.0f - o4, o5};
    to[3] = {o6, o7};
  }
  const cv::Mat transform = cv::getPerspectiveTransform(from, to, cv::DECOMP_LU);
  cv::Mat single;
  // OpenCV returns doubles, so reading them through at<float> needs this conversion.
  transform.convertTo(single, CV_32F, 1.0, 0.0);
  // After the transpose the translation sits in out[6] and out[7] instead of out[2] and out[5].
  const cv::Mat transposed = single.t();
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) out[row * 3 + column] = transposed.at<float>(row, column);
}

WarpKernel::WarpKernel(void* command_queue, const Options& options, const std::shared_ptr<TextureHolder>& source,
                       const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                       const std::string& library_path)
    : Kernel(command_queue, "kernel_warp", source, destination, wait_until_completed, library_path) {
  update(options);
}

WarpKernel::~WarpKernel() = default;

void WarpKernel::update(const Options& options) {
  options_ = options;
  float matrix[9];
  options_.get_warp_matrix(matrix, true);
  matrix_ = MemoryHolder::Make(get_command_queue(), matrix, sizeof(matrix), MemoryDesc::read_write);
}

void WarpKernel::process() {
  const auto destination = get_destination();
  if (!destination) return;
  // Warping into its own texture keeps the source intact while it is read, even if source and
  // destination are the same.
  const auto warped = destination->get_desc().make(get_command_queue());
  if (!warped) return;
  const auto source = get_source();
  execute([&](CommandEncoder& encoder) {
    encoder.set(source, 0);
    encoder.set(warped, 1);
    encoder.set(matrix_, 2);
    return CommandEncoder::Size{warped->get_width(), warped->get_height(), warped->get_depth()};
  });
  PassKernel pass(get_command_queue(), warped, destination, get_wait_completed(), "");
  pass.process();
}

}  // namespace morvanta
