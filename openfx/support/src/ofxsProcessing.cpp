/*
 * Renders an image by handing the whole job to one GPU path or by splitting the rows over CPU
 * threads. The render window and GPU arguments must be set first; process() then runs preProcess,
 * exactly one backend and postProcess. multiThreadFunction turns a thread number into a band of
 * rows. The backend methods here only log and throw, so a subclass has to override each one it
 * lets process() reach.
 */
#include "ofxsProcessing.h"

#include <algorithm>

namespace OFX {

ImageProcessor::ImageProcessor(ImageEffect& effect)
    : _effect(effect),
      _dstImg(nullptr),
      _renderWindow{0, 0, 0, 0},
      _isEnabledOpenCLRender(false),
      _isEnabledCudaRender(false),
      _isEnabledMetalRender(false),
      _pOpenCLCmdQ(nullptr),
      _pCudaStream(nullptr),
      _pMetalCmdQ(nullptr) {}

ImageProcessor::~ImageProcessor() {}

// A queue or stream is kept only while its flag is set, so a disabled backend always leaves a null
// pointer.
void ImageProcessor::setGPURenderArgs(const RenderArguments& args) {
  _isEnabledOpenCLRender = args.isEnabledOpenCLRender;
  _isEnabledCudaRender = args.isEnabledCudaRender;
  _isEnabledMetalRender = args.isEnabledMetalRender;
  _pOpenCLCmdQ = args.isEnabledOpenCLRender ? args.pOpenCLCmdQ : nullptr;
  _pCudaStream = args.isEnabledCudaRender ? args.pCudaStream : nullptr;
  _pMetalCmdQ = args.isEnabledMetalRender ? args.pMetalCmdQ : nullptr;
}

void ImageProcessor::multiThreadFunction(unsigned int threadId, unsigned int nThreads) {
  if (nThreads == 0) nThreads = 1;
  int rows = _renderWindow.y2 - _renderWindow.y1;
  // Rounds up so that the bands cover every row: 10 rows on 4 threads give a step of 3 and bands
  // of 3, 3, 3 and 1.
  int step = rows > 0 ? int((unsigned(rows) + nThreads - 1) / nThreads) : 1;
  long start = long(_renderWindow.y1) + long(threadId) * step;
  // Rounding up can leave late threads without work: 5 rows on 4 threads give a step of 2, so
  // thread 3 would start at offset 6.
  if (start >= _renderWindow.y2) return;
  OfxRectI band = _renderWindow;
  band.y1 = int(start);
  band.y2 = int(std::min<long>(start + step, _renderWindow.y2));
  multiThreadProcessImages(band);
}

void ImageProcessor::processImagesOpenCL(void) {
  Log::print("processImagesOpenCL not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesCUDA(void) {
  Log::print("processImagesCUDA not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::processImagesMetal(void) {
  Log::print("processImagesMetal not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::multiThreadProcessImages(OfxRectI) {
  Log::print("multiThreadProcessImages not implemented");
  throwSuiteStatusException(kOfxStatErrUnsupported);
}

void ImageProcessor::process(void) {
  if (_renderWindow.x2 <= _renderWindow.x1 || _renderWindow.y2 <= _renderWindow.y1) return;
  preProcess();
  // With several flags set, CUDA wins over OpenCL and OpenCL over Metal.
  if (_isEnabledCudaRender)
    processImagesCUDA();
  else if (_isEnabledOpenCLRender)
    processImagesOpenCL();
  else if (_isEnabledMetalRender)
    processImagesMetal();
  else
    multiThread();
  postProcess();
}

}  // namespace OFX
