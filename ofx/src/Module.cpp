// The plug-in library. Its entry points come from the OFX support layer, which reaches the
// plug-in's factory through OFX::Plugin::getPluginIDs; the linker is asked for them by name.
#include <ofxCore.h>
