/*
 * Registers the types inside a static's initializer, which C++ runs once even when several threads
 * make the first call together.
 */
#include "interface/workers/WorkerMetaTypes.h"

#include "widgets/GuiMetaTypes.h"

void registerWorkerMetaTypes() {
    static const bool registered = [] {
        qRegisterMetaType<Spectrum>("Spectrum");
        registerNoisePtrMetaType();
        qRegisterMetaType<MemoryImagePtr>("MemoryImagePtr");
        qRegisterMetaType<OpenBeamSignal>("OpenBeamSignal");
        registerGuiMetaTypes();
        return true;
    }();
    (void)registered;
}
