#ifndef _ofxsProcessing_h_
#define _ofxsProcessing_h_

#include "ofxsImageEffect.h"
#include "ofxsMultiThread.h"

namespace OFX {

// Base of an effect's pixel processor: runs the GPU path the render arguments enable,
// or the CPU path in bands of rows on the host's threads.
class ImageProcessor : public MultiThread::Processor {
 protected:
  ImageEffect& _effect;
  Image* _dstImg;
  OfxRectI _renderWindow;
  bool _isEnabledOpenCLRender;
  bool _isEnabledCudaRender;
  bool _isEnabledMetalRender;
  void* _pOpenCLCmdQ;
  void* _pCudaStream;
  void* _pMetalCmdQ;

 public:
  explicit ImageProcessor(ImageEffect& effect);
  ~ImageProcessor() override;

  void setDstImg(Image* v) { _dstImg = v; }
  void setRenderWindow(OfxRectI rect) { _renderWindow = rect; }
  void setGPURenderArgs(const RenderArguments& args);

  // Splits the render window into bands of ceil(rows / threads) rows.
  void multiThreadFunction(unsigned int threadId, unsigned int nThreads) override;

  virtual void preProcess(void) {}
  virtual void processImagesOpenCL(void);
  virtual void processImagesCUDA(void);
  virtual void processImagesMetal(void);
  virtual void multiThreadProcessImages(OfxRectI window);
  virtual void postProcess(void) {}
  virtual void process(void);
};

}  // namespace OFX

#endif
