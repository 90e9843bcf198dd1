// A helper of the Windows layer's test: the platform layer built into a DLL whose preferred base is
// where the test program already lies, so that the loader must move it; tells where the layer finds
// its own image.
#include "platform/platform.h"

extern "C" __declspec(dllexport) std::uintptr_t LayerImageBase() {
    return OsImageBase();
}
