#include "ProfileCaches.h"

#include <morvanta/gpu/SimpleSingleton.h>
#include <morvanta/repositories/ProfileLutCache.h>
#include <ofxsLog.h>

namespace morvanta::ofx {

// The fetcher may have replaced profile files: the next render loads them again.
void invalidate_profile_caches() {
  SimpleSingleton<camera_profile_cache>::Instance().invalidate();
  SimpleSingleton<film_profile_cache>::Instance().invalidate();
  OFX::Log::print("Profile fetcher finished: profile caches invalidated");
}

}  // namespace morvanta::ofx
