#pragma once

// tvk::Image: a complex single-precision two-dimensional image with forward and inverse Fourier transforms,
// on the host (HostFft2d) or on a CUDA device (cuFFT).
//
// Every image keeps a spatial buffer and a spectrum buffer of width × height values each (row-major,
// x fastest) and a flag that says which one holds its current state. An operation that works on spatial
// values first brings the image to the spatial domain (an inverse transform when the spectrum is current);
// one that works on the spectrum brings it to the Fourier domain (a forward transform when the spatial
// values are current). So a chain of operations in one domain transforms nothing after the first.
//
// A host image made by inPlace() keeps one buffer for both domains instead (half the memory): its transforms
// run in place, so the state of the domain it leaves is gone, and fft() and ifft() transform whatever it
// holds. Every operation below brings it to its domain all the same, so it computes what a two-buffer image
// computes.
//
// The side (host or GPU) is chosen at construction and never changes. Plans are made once per image. An
// image is used by one thread at a time; GPU work goes to the default stream of the current device.
// Images own their buffers and plans: they can be moved, never copied.

#include "image/HostFft.h"
#include "image/ImageFFTComplex.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct float2; // CUDA's vector type; a GPU image keeps device pointers to it

namespace tvk {

// Name of a cuFFT status ("CUFFT_INVALID_SIZE"), "<unknown>" for values without a name.
std::string cufftResultToString(int result);

namespace detail {

struct DeviceFree {
    void operator()(float2* buffer) const noexcept; // quiet cudaFree: the image reports its own failures
};

// A cuFFT plan handle, destroyed with its owner.
class FftPlan {
public:
    FftPlan() noexcept = default;
    FftPlan(FftPlan&& other) noexcept;
    FftPlan& operator=(FftPlan&& other) noexcept;
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;
    ~FftPlan();

    // Makes a two-dimensional complex-to-complex plan; returns the cufftResult.
    int create(int rows, int columns) noexcept;
    int handle() const noexcept { return handle_; }

private:
    int handle_ = 0;
    bool valid_ = false;
};

} // namespace detail

class Image {
public:
    // An all-zero image of width × height values on the chosen side; `fftCurrent` names the buffer that
    // holds the state (both are zero). width × height must not exceed 2^31 − 1.
    Image(std::size_t width, std::size_t height, bool onGPU, bool fftCurrent);
    // An image holding `values`, as spatial values or (isFFT) as a spectrum. Note the flag order.
    Image(const std::vector<kiss_fft_cpx>& values, std::size_t width, std::size_t height, bool isFFT, bool onGPU);
    Image(const std::vector<float>& values, std::size_t width, std::size_t height, bool isFFT, bool onGPU);
    // An all-zero host image with one buffer for both domains, spatial values current.
    static Image inPlace(std::size_t width, std::size_t height);
    ~Image();

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    // A moved-from image is an empty 0 × 0 host image.
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    // Transforms: always run, from whatever the source buffer holds. The inverse divides by width × height.
    void fft();
    void ifft();
    void ensureFFT();
    bool sharesOneBuffer() const noexcept { return oneBuffer; }

    // The current spatial buffer or spectrum buffer (device addresses on a GPU image), valid for the
    // image's life. Writing through a pointer changes that domain's state; nothing is transformed later.
    kiss_fft_cpx* getDataPtr();
    kiss_fft_cpx* getFFTPtr();
    // The same for host images, with element-wise work on the values of the domain folded in: finishRows
    // runs over every row once, during the transform's last pass while the rows are in the cache when the
    // image is transformed, else over the whole image at once (see HostFft2d::RowHook). A GPU image raises
    // std::invalid_argument.
    kiss_fft_cpx* getDataPtr(const HostFft2d::RowHook& finishRows);
    kiss_fft_cpx* getFFTPtr(const HostFft2d::RowHook& finishRows);

    // Host images: the spectrum weighted (by columnFactors[x]·rowFactors[y], or by a real transfer function
    // of width × height values) and brought back, the spatial values current before and after, in two or
    // three passes over the buffer instead of the four of the transforms and a fifth of the product (see
    // HostFft2d::filterSeparable and convolve); the values are those of ^= and getDataPtr to rounding.
    // finishRows sees every final row once, in order. Returns the spatial buffer. A GPU image raises
    // std::invalid_argument.
    kiss_fft_cpx* filterSeparable(const std::vector<kiss_fft_cpx>& columnFactors,
                                  const std::vector<kiss_fft_cpx>& rowFactors, const HostFft2d::RowHook& finishRows,
                                  bool rowsFirst = false);
    kiss_fft_cpx* convolve(const float* transfer, const HostFft2d::RowHook& finishRows);

    // Getters bring the image to the domain they read.
    std::vector<kiss_fft_cpx> getData();
    std::vector<kiss_fft_cpx> getFFT();
    std::vector<float> getReal();
    std::vector<float> getImaginary();
    std::vector<float> getModulus();

    // Writers run no transform, except setReal and setImaginary, which keep the part they do not write and
    // therefore first bring the image to the spatial domain. Vectors must hold width × height values.
    void fill(kiss_fft_cpx value);
    void setIm(const std::vector<kiss_fft_cpx>& values);
    void setIm(const std::vector<float>& values);
    void setReal(const std::vector<float>& values);
    void setImaginary(const std::vector<float>& values);
    void setFFT(const std::vector<kiss_fft_cpx>& values);
    void setFFT(const std::vector<float>& values);

    // Element-wise arithmetic with an image of the same size on the same side, this image being the left
    // operand. + and − work in this image's current domain, * and / on spatial values, ^= multiplies the
    // spectra (circular convolution). The other image may be transformed in place.
    Image& operator+=(Image& other);
    Image& operator-=(Image& other);
    Image& operator*=(Image& other);
    Image& operator/=(Image& other);
    Image& operator^=(Image& other);
    Image operator+(Image& other);
    Image operator-(Image& other);
    Image operator*(Image& other);
    Image operator/(Image& other);

    // A real array of width × height values on the image's side: ^= weights the spectrum (a transfer
    // function), *= the spatial values. Constants apply to spatial values.
    Image& operator^=(const float* transfer);
    Image& operator*=(const float* weights);
    Image& operator+=(kiss_fft_cpx constant);
    Image& operator*=(kiss_fft_cpx constant);

    // Read-only for users: the renderer reads them beside the buffer pointers.
    int width = 0;
    int height = 0;
    bool onGPU = false;

private:
    friend class ImageProbe; // white-box access for the unit tests

    Image(std::size_t width, std::size_t height, bool onGPU, bool fftCurrent, bool oneBuffer);

    enum class Domain { Spatial, Fourier, Current };
    enum class ElementOp { Add, Sub, Mul, Div };
    enum class Part { Real, Imaginary };

    int elementCount() const noexcept { return width * height; }
    void bringTo(Domain domain, const HostFft2d::RowHook* finishRows = nullptr);
    kiss_fft_cpx* hostPointerIn(Domain domain, const HostFft2d::RowHook& finishRows, const char* operation);
    kiss_fft_cpx* hostBuffer(bool spectrum) const noexcept;
    float2* deviceBuffer(bool spectrum) const noexcept;

    void makeHostSide();
    void transformOnHost(bool forward, const HostFft2d::RowHook* finishRows);
    void makeDeviceSide();
    void checkElementCount(std::size_t count, const char* operation) const;
    void checkCompatible(const Image& other, const char* operation) const;
    void combine(Image& other, Image& destination, ElementOp op, Domain domain, const char* operation);
    void weight(const float* factors, Domain domain, const char* operation);
    void combineWithConstant(kiss_fft_cpx constant, ElementOp op, const char* operation);
    std::vector<kiss_fft_cpx> copyBuffer(bool spectrum, const char* operation) const;
    void writeBuffer(bool spectrum, const std::vector<kiss_fft_cpx>& values, const char* operation);
    void writePart(bool spectrum, Part part, const std::vector<float>& values, const char* operation);
    void clearBuffer(bool spectrum, const char* operation);
    std::vector<float> readSpatialPart(Part part, const char* operation);
    void swap(Image& other) noexcept;

    std::unique_ptr<kiss_fft_cpx[]> hostData;
    std::unique_ptr<kiss_fft_cpx[]> hostFFT;
    std::unique_ptr<float2, detail::DeviceFree> devData;
    std::unique_ptr<float2, detail::DeviceFree> devFFT;
    detail::FftPlan planForward;
    detail::FftPlan planInverse;
    // Host transforms (null on a GPU image and on an image without values).
    std::unique_ptr<HostFft2d> fastForward;
    std::unique_ptr<HostFft2d> fastInverse;
    bool fftCurrent = false;
    bool oneBuffer = false; // a host image whose spectrum lives in hostData (inPlace)
};

} // namespace tvk
