// The World of the detector-chain editor tests: the source editors' test World, the four preset stores
// loaded from the generated resources with their user folders under the test's HOME, and the properties
// panel's kept custom parts.
#pragma once

#include "core/Logger.h"
#include "gui/source/SourceEditorTestWorld.h"
#include "support/ComboTexts.h"
#include "world/DataBase.h"
#include "world/Detector.h"

#include <boost/filesystem/operations.hpp>

#include <string>

class DetectorEditorTestWorld : public SourceEditorTestWorld {
protected:
    void SetUp() override {
        SourceEditorTestWorld::SetUp();
        const boost::filesystem::path resources(QUILLON_RESOURCES_DIR);
        loadStore<Detector>(resources, "detectors");
        loadStore<Scintillator>(resources, "scintillators");
        loadStore<Screen>(resources, "cameras");
        loadStore<Lens>(resources, "lenses");
        customLens.directCoupling = false;
    }

    // The user preset folder of a store ("cameras", "lenses", ...).
    static boost::filesystem::path userFolder(const std::string& kind) {
        return applicationDataPath("Tarvesk", "Quillon") / kind;
    }

    Screen customScreen;
    Lens customLens;
    Scintillator customScintillator;

private:
    template <class T> static void loadStore(const boost::filesystem::path& resources, const std::string& kind) {
        boost::filesystem::remove_all(userFolder(kind));
        DataBase<T>::getInstance().load(resources / kind, userFolder(kind));
    }
};
