#pragma once

namespace morvanta {

// The lazily built process-wide instance behind every cache and repository. A constructor
// that throws leaves nothing built; the next call tries again.
template <typename T>
class SimpleSingleton {
public:
    static T& Instance() {
        static T instance;
        return instance;
    }
};

}  // namespace morvanta
