#pragma once

// The CUDA side of the GPU radiograph preprocessing behind plain C++ declarations: the kernel launchers
// (RadioPreprocessingKernels.cu), the cuFFT plan builders and the status names. Host code compiles with or
// without the CUDA toolkit; the launchers and plan builders exist only in builds with GPU support.

#include "reconstruction/RadioPreprocessingKernels.h"

#include <string>

typedef int cufftHandle; // as cufft.h declares it

// The name of a cuFFT status code ("CUFFT_SUCCESS" … "CUFFT_UNALIGNED_DATA"), "<unknown>" for any other.
std::string cufftResultToString(int status);

// Each kernel on its launch shape (the struct's shape()), on the default stream of the current device.
// They return at once; the caller reads the launch status.
void launchKernel(const FlatDarkCorrectionKernel& kernel) noexcept;
void launchKernel(const HorizontalPaddingHoldKernel& kernel) noexcept;
void launchKernel(const HorizontalPaddingMirrorKernel& kernel) noexcept;
void launchKernel(const RowBandLevelKernel& kernel) noexcept;
void launchKernel(const ColumnBandLevelKernel& kernel) noexcept;
void launchKernel(const PaddingFadeKernel& kernel) noexcept;
void launchKernel(const BorderContentKernel& kernel) noexcept;
void launchKernel(const OutsideDepartureKernel& kernel) noexcept;
void launchKernel(const OpenBeamChangeKernel& kernel) noexcept;
void launchKernel(const BorderRowKernel& kernel) noexcept;
void launchKernel(const PaganinKernel& kernel) noexcept;
void launchKernel(const RemoveMarginsKernel& kernel) noexcept;
void launchKernel(const MinusLogKernel& kernel) noexcept;
void launchKernel(const ViewWeightKernel& kernel) noexcept;
void launchKernel(const RampFilterKernel& kernel) noexcept;
void launchKernel(const MultiplyByFactorKernel& kernel) noexcept;

// Batched real transforms of `rows` rows of length n, the real rows `pitch` floats apart, the half spectra
// (n/2 + 1 values) contiguous. A failed plan raises std::invalid_argument "cufftPlanMany error with
// device:… Error:<status name> Function:createPlans1D …"; no plan is then left behind.
void createPlans1D(cufftHandle* forward, cufftHandle* inverse, int n, int rows, int pitch);
// Batched two-dimensional real transforms of `batch` images of m rows of n values, rows `pitch` floats apart
// and images m·pitch apart; half spectra of m rows of n/2 + 1 values, contiguous. Failures as createPlans1D,
// naming createPlans2D.
void createPlans2D(cufftHandle* forward, cufftHandle* inverse, int n, int m, int batch, int pitch);
