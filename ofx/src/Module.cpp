// The plug-in library: the OFX entry points come from the support layer, the factory from
// the plug-in core; both are linked in whole.
#include <ofxCore.h>

// Keeps the entry points' declarations visible with their default visibility.
extern "C" {
OfxExport int OfxGetNumberOfPlugins(void);
OfxExport OfxPlugin* OfxGetPlugin(int nth);
OfxExport OfxStatus OfxSetHost(const OfxHost* host);
}
