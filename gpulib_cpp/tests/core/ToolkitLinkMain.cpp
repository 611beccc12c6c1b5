// Links the library built against the CUDA toolkit's own headers with the toolkit's runtime
// and driver stub. Built only, never run: there is no GPU here.

#include "morvanta/gpu/DeviceCache.h"

int main(int argc, char**) {
    if (argc > 1000)
        return morvanta::SimpleSingleton<morvanta::gpu_device_cache>::Instance()
                       .get_default_command_queue() != nullptr;
    return 0;
}
