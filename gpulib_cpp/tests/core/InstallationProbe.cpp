// A plug-in-shaped library for the installation tests: it sits at
// <bundle>/Contents/Linux-x86-64/Probe.ofx and answers where its bundle is.

#include "morvanta/gpu/Installation.h"

#include <string>

extern "C" __attribute__((visibility("default"))) const char* morvanta_probe_installation_path() {
    static std::string path;
    path = morvanta::get_installation_path();
    return path.c_str();
}
