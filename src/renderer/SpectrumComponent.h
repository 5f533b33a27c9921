#pragma once

// One energy component of a spectrum: a representative wavelength and the photon, electron and count budget
// of one detector pixel of an unattenuated beam, for one image with its accumulation.
struct SpectrumComponent {
    float wavelength;          // of averageEnergy, m
    float sourceFlux;          // photons of the source spectrum per pixel
    float filteredFlux;        // photons after the filters per pixel
    float detectedXFlux;       // photons absorbed in the scintillator per pixel
    float electronFlux;        // photo-electrons produced in the sensor per pixel
    float counts;              // sensor counts per pixel
    float detectionEfficiency; // electronFlux / detectedXFlux: electrons per absorbed photon
    float averageEnergy;       // mean energy of the absorbed photons, eV
    float startEnergy;         // first grid energy of the component, eV
    float stopEnergy;          // last grid energy of the component, eV
};
