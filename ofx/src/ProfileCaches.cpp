#include "ProfileCaches.h"

#include <ofxsLog.h>

namespace morvanta::ofx {

// The camera and film profile LUT caches belong to the profile kernels, which this build does
// not carry yet; until they join there is nothing loaded that could be stale.
void invalidate_profile_caches() { OFX::Log::print("Profile fetcher finished: profile caches invalidated"); }

}  // namespace morvanta::ofx
