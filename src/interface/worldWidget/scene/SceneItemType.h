#pragma once

// The kind of every scene-tree item, stored in the item and used by the frame to pick the editor to show.
namespace SceneItemType {
enum Type {
    AcquisitionSetup = 0,
    Source = 1,
    Detector = 2,
    Scintillator = 3,
    Sensor = 4,
    Lens = 5,
    PSF = 6,
    Sample = 7,
    Component = 8,
    SubComponent = 9,
    Reconstruction = 10,
    ScatterSimulation = 11
};
}
