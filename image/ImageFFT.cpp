/*
 * Holds complex images that live in two domains, spatial values and spectrum, and transforms
 * between them only when an operation needs the other one. The flag fftCurrent says which domain
 * holds the valid values; bringTo compares it with the domain asked for and runs fft or ifft on a
 * mismatch. Reads, arithmetic and partial writes pass through bringTo, while writes that replace
 * all values skip it and just set the flag. Host images use HostFft2d plans and one or two host
 * buffers; GPU images use two device buffers and cuFFT plans behind the gpu functions. After a
 * change of domain the other buffer is stale, so code added here must choose its buffer from the
 * flag after bringTo has run.
 */
#include "image/ImageFFT.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "image/ImageFFTGpu.h"

#include <boost/stacktrace/stacktrace.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tvk {

namespace {

// Also used for sizes of the float2 device buffers, which are copied byte for byte to and from
// kiss_fft_cpx, so the two types must keep the same layout: two floats, real part first.
constexpr std::size_t complexBytes = sizeof(kiss_fft_cpx);

// Element k of the interleaved complex buffer, real or imaginary part: the strided copies start here.
void* firstPart(float2* buffer, bool imaginary) {
    // With 4-byte floats, element k starts at byte 8k and its imaginary part at 8k + 4. An offset
    // of 4 followed by steps of one element therefore meets imaginary parts only: bytes 4, 12, 20
    // and so on.
    return reinterpret_cast<char*>(buffer) + (imaginary ? sizeof(float) : 0);
}

template <typename Op>
void combineOnHost(const kiss_fft_cpx* a, const kiss_fft_cpx* b, kiss_fft_cpx* out, int n, Op op) {
    // Each result is computed from both inputs before it is stored, and element k depends on
    // element k alone, so out may be the same buffer as a, b or both, as the compound operators
    // need.
    for (int k = 0; k < n; ++k) {
        out[k] = op(a[k], b[k]);
    }
}

// The same two records as a raise (the text, then the stack), for a failure that must not throw.
void logWithoutThrowing(const std::string& text) noexcept {
    try {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << text;
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Associated stack : \n"
                                                                  << boost::stacktrace::stacktrace();
    } catch (...) {
        // Logging never throws into its caller; nothing else can be done from a destructor.
    }
}

} // namespace

std::string cufftResultToString(int result) {
    // The position in the table is the cuFFT result code, so the order must not change: code 2
    // gives CUFFT_ALLOC_FAILED and code 5 CUFFT_INTERNAL_ERROR. The table covers codes 0 to 9; a
    // negative code, or one from 10 up, gives <unknown> without touching the table.
    static const char* const names[] = {"CUFFT_SUCCESS",       "CUFFT_INVALID_PLAN",  "CUFFT_ALLOC_FAILED",
                                        "CUFFT_INVALID_TYPE",  "CUFFT_INVALID_VALUE", "CUFFT_INTERNAL_ERROR",
                                        "CUFFT_EXEC_FAILED",   "CUFFT_SETUP_FAILED",  "CUFFT_INVALID_SIZE",
                                        "CUFFT_UNALIGNED_DATA"};
    constexpr int count = static_cast<int>(sizeof(names) / sizeof(names[0]));
    return result >= 0 && result < count ? names[result] : "<unknown>";
}

namespace detail {

// Runs for buffers still held when their holder dies, such as when a constructor throws half way.
// The status is dropped here because a deleter cannot report it; ~Image frees its buffers itself
// so that it can log a failure.
void DeviceFree::operator()(float2* buffer) const noexcept {
    gpu::release(buffer);
}

// The source is left marked as holding no plan, so exactly one of the two holders destroys the
// plan. Validity has a flag of its own, which means no handle value has to stand for an absent
// plan.
FftPlan::FftPlan(FftPlan&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), valid_(std::exchange(other.valid_, false)) {}

// Swapping hands the plan held until now to the other holder, which destroys it at the end of its
// life. Moving a holder onto itself changes nothing.
FftPlan& FftPlan::operator=(FftPlan&& other) noexcept {
    std::swap(handle_, other.handle_);
    std::swap(valid_, other.valid_);
    return *this;
}

FftPlan::~FftPlan() {
    if (valid_) {
        gpu::destroyPlan(handle_);
    }
}

// The plan counts as held only when creation returned 0, so the destructor never destroys a plan
// that was not made. Call it on an empty holder: a plan already held is not destroyed here first.
int FftPlan::create(int rows, int columns) noexcept {
    const int status = gpu::createPlan(&handle_, rows, columns);
    valid_ = status == 0;
    return status;
}

} // namespace detail

// ---- construction and lifetime -------------------------------------------------------------------------

Image::Image(std::size_t columns, std::size_t rows, bool gpu, bool spectrumCurrent)
    : Image(columns, rows, gpu, spectrumCurrent, false) {}

// The other constructors and inPlace all end here. If the body throws, ~Image does not run, and
// whatever has been made is released by the members' own destructors. Sharing one buffer is for
// host images only, so the request is dropped for a GPU image.
Image::Image(std::size_t columns, std::size_t rows, bool gpu, bool spectrumCurrent, bool sharedBuffer)
    : onGPU(gpu), fftCurrent(spectrumCurrent), oneBuffer(sharedBuffer && !gpu) {
    // Element counts and kernel indices are 32-bit signed integers.
    const auto limit = static_cast<std::size_t>(INT_MAX);
    // Each size is tested before the product, so two factors below 2^31 give a product below 2^62,
    // which a 64-bit size_t holds without wrapping. For example 46340 x 46340 = 2147395600 values
    // pass, while 46341 x 46341 = 2147488281 exceed INT_MAX = 2147483647.
    if (columns > limit || rows > limit || columns * rows > limit) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Image: " + std::to_string(columns) + " x " +
                                                         std::to_string(rows) + " values exceed the limit of " +
                                                         std::to_string(INT_MAX) + " per image");
    }
    width = static_cast<int>(columns);
    height = static_cast<int>(rows);
    if (onGPU) {
        makeDeviceSide();
    } else {
        makeHostSide();
    }
}

// The image is built as zeros in the spatial domain, then the setter stores the values and sets
// the flag for their domain. A wrong number of values throws from the setter; the delegated
// constructor has finished by then, so ~Image runs and releases the buffers.
Image::Image(const std::vector<kiss_fft_cpx>& values, std::size_t columns, std::size_t rows, bool isFFT, bool gpu)
    : Image(columns, rows, gpu, false) {
    if (isFFT) {
        setFFT(values);
    } else {
        setIm(values);
    }
}

Image::Image(const std::vector<float>& values, std::size_t columns, std::size_t rows, bool isFFT, bool gpu)
    : Image(columns, rows, gpu, false) {
    if (isFFT) {
        setFFT(values);
    } else {
        setIm(values);
    }
}

Image Image::inPlace(std::size_t columns, std::size_t rows) {
    return Image(columns, rows, false, false, true);
}

void Image::makeHostSide() {
    const int n = elementCount();
    hostData = std::make_unique<kiss_fft_cpx[]>(static_cast<std::size_t>(n)); // value-initialised: zeros
    // With one buffer hostFFT stays null, and hostBuffer returns hostData for the spectrum as
    // well. Code that reads hostFFT directly would fail on such an image.
    hostFFT.reset(oneBuffer ? nullptr : new kiss_fft_cpx[static_cast<std::size_t>(n)]());
    // HostFft2d refuses sizes below 1, so an image of, say, 0 x 5 gets no plans. Null plans are
    // what transformOnHost recognises as having nothing to do.
    if (n == 0) {
        return; // nothing to transform
    }
    fastForward = std::make_unique<HostFft2d>(width, height, false);
    fastInverse = std::make_unique<HostFft2d>(width, height, true);
}

// Each step is checked before the next; what earlier steps made is released by its holder if a later one
// fails.
void Image::makeDeviceSide() {
    // The factors are widened before multiplying because the byte count can pass the int range
    // even when the element count does not: 20000 x 20000 is 400 million values but 3.2 billion
    // bytes.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * complexBytes;
    for (auto* buffer : {&devData, &devFFT}) {
        float2* allocated = nullptr;
        QUILLON_CUDA_CHECK(gpu::allocate(&allocated, bytes), "Image");
        // The holder takes the buffer before it is cleared, so a failure of the clear still frees
        // it. Clearing gives a new GPU image the same zeros as a new host image.
        buffer->reset(allocated);
        QUILLON_CUDA_CHECK(gpu::clear(allocated, bytes), "Image");
    }
    for (auto* plan : {&planForward, &planInverse}) {
        // Rows come first because cuFFT takes the slowest-varying dimension first, and the values
        // are stored row by row. Swapped sizes would go unnoticed on square images and scramble
        // all others. The status is a cuFFT code, hence its own check and text.
        const int status = plan->create(height, width);
        if (status != 0) {
            THROW_WITH_STACKTRACE(std::invalid_argument, std::string("Image") + ": cufftPlan2d failed with error: " +
                                                             cufftResultToString(status));
        }
    }
}

Image::~Image() {
    // A failed free is reported but never thrown; the other buffer and the plans are still released.
    for (auto* buffer : {&devData, &devFFT}) {
        if (*buffer) {
            // Releasing the holder first leaves it empty, so its deleter does not free the same
            // buffer a second time.
            const int status = gpu::release(buffer->release());
            if (status != 0) {
                logWithoutThrowing(gpu::failureText(status, "~Image", __FILE__, __LINE__));
                // CUDA remembers an error until it is fetched; left in place, this one could be
                // reported by the next launch check as a failure of an unrelated kernel.
                gpu::forgetLastError();
            }
        }
    }
}

// The source becomes an empty 0 x 0 host image with no buffers or plans. Resetting onGPU matters
// as much as the sizes: later calls on the source then take the host path, where zero elements and
// null plans mean no work.
Image::Image(Image&& other) noexcept
    : width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)),
      onGPU(std::exchange(other.onGPU, false)), hostData(std::move(other.hostData)), hostFFT(std::move(other.hostFFT)),
      devData(std::move(other.devData)), devFFT(std::move(other.devFFT)), planForward(std::move(other.planForward)),
      planInverse(std::move(other.planInverse)), fastForward(std::move(other.fastForward)),
      fastInverse(std::move(other.fastInverse)), fftCurrent(std::exchange(other.fftCurrent, false)),
      oneBuffer(std::exchange(other.oneBuffer, false)) {}

// Moving an image onto itself also works: its contents go to the temporary, leaving it empty, and
// the swap brings them back. Otherwise the temporary ends up with the former contents, and its
// destructor logs any device buffer that fails to free.
Image& Image::operator=(Image&& other) noexcept {
    Image taken(std::move(other));
    swap(taken); // this image's former contents are released with `taken`
    return *this;
}

// Must exchange each data member, since move assignment rests on it. A member added to the class
// has to be added here and in the move constructor, or buffers, sizes and flag could come from
// different images.
void Image::swap(Image& other) noexcept {
    std::swap(width, other.width);
    std::swap(height, other.height);
    std::swap(onGPU, other.onGPU);
    std::swap(hostData, other.hostData);
    std::swap(hostFFT, other.hostFFT);
    std::swap(devData, other.devData);
    std::swap(devFFT, other.devFFT);
    std::swap(planForward, other.planForward);
    std::swap(planInverse, other.planInverse);
    std::swap(fastForward, other.fastForward);
    std::swap(fastInverse, other.fastInverse);
    std::swap(fftCurrent, other.fftCurrent);
    std::swap(oneBuffer, other.oneBuffer);
}

// ---- transforms and the domain rule --------------------------------------------------------------------

void Image::fft() {
    if (onGPU) {
        const int status = gpu::transformForward(planForward.handle(), devData.get(), devFFT.get());
        if (status != 0) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  "cufftExecC2C failed with error: " + cufftResultToString(status));
        }
    } else {
        transformOnHost(true, nullptr);
    }
    fftCurrent = true;
}

// A one-buffer image transforms in place (the plans take the same buffer as input and output).
void Image::transformOnHost(bool forward, const HostFft2d::RowHook* finishRows) {
    HostFft2d* plan = forward ? fastForward.get() : fastInverse.get();
    if (!plan) {
        return; // no values
    }
    // The source is the buffer of the domain being left and the target that of the domain being
    // entered: forward reads hostBuffer(false) and writes hostBuffer(true).
    const kiss_fft_cpx* in = hostBuffer(!forward);
    kiss_fft_cpx* out = hostBuffer(forward);
    // Only the inverse is divided, so a round trip restores the values. In a 4 x 4 image with a
    // single 1 at the origin, the spectrum is 1 everywhere, the undivided inverse gives 16 at the
    // origin, and the divisor 16 brings back 1.
    const float divisor = forward ? 1.0f : static_cast<float>(width) * static_cast<float>(height);
    if (finishRows != nullptr) {
        plan->transform(in, out, divisor, *finishRows);
    } else {
        plan->transform(in, out, divisor);
    }
}

void Image::ifft() {
    const int n = elementCount();
    if (onGPU) {
        const int status = gpu::transformInverse(planInverse.handle(), devFFT.get(), devData.get());
        if (status != 0) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  "cufftExecC2C failed with error: " + cufftResultToString(status));
        }
        // cuFFT leaves its inverse undivided, so the division by the element count that the host
        // plan does within its transform is a separate kernel here. A kernel launch returns no
        // status, which is why the check follows it.
        gpu::launchNormalizeFFT(devData.get(), n, static_cast<float>(n));
        QUILLON_CUDA_LAUNCH_CHECK("ifft");
    } else {
        transformOnHost(false, nullptr);
    }
    // Set last, so a transform that throws leaves the flag on the domain it started from.
    fftCurrent = false;
}

void Image::ensureFFT() {
    bringTo(Domain::Fourier);
}

void Image::bringTo(Domain domain, const HostFft2d::RowHook* finishRows) {
    // Domain::Current matches neither case and so never causes a transform. An image already in
    // the domain asked for is left alone, which makes repeated calls cheap.
    const bool transform = (domain == Domain::Spatial && fftCurrent) || (domain == Domain::Fourier && !fftCurrent);
    if (finishRows == nullptr) {
        if (transform) {
            domain == Domain::Spatial ? ifft() : fft();
        }
        return;
    }
    // A hook needs the host plan, so this branch bypasses fft and ifft and must not be reached for
    // a GPU image; hostPointerIn refuses those first. When no transform is due, the hook still
    // gets its rows, all in one call from row 0 with count height. For an image without elements
    // it is not called in either case.
    if (transform) {
        transformOnHost(domain == Domain::Fourier, finishRows);
        fftCurrent = domain == Domain::Fourier;
    } else if (elementCount() > 0) {
        (*finishRows)(hostBuffer(fftCurrent), 0, height);
    }
}

kiss_fft_cpx* Image::hostPointerIn(Domain domain, const HostFft2d::RowHook& finishRows, const char* operation) {
    if (onGPU) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) + ": element-wise host work on the values of a GPU image");
    }
    // An empty hook becomes a null pointer, so bringTo takes its plain path and never calls an
    // empty std::function.
    bringTo(domain, finishRows ? &finishRows : nullptr);
    return hostBuffer(fftCurrent);
}

kiss_fft_cpx* Image::getDataPtr(const HostFft2d::RowHook& finishRows) {
    return hostPointerIn(Domain::Spatial, finishRows, "getDataPtr");
}

kiss_fft_cpx* Image::getFFTPtr(const HostFft2d::RowHook& finishRows) {
    return hostPointerIn(Domain::Fourier, finishRows, "getFFTPtr");
}

kiss_fft_cpx* Image::filterSeparable(const std::vector<kiss_fft_cpx>& columnFactors,
                                     const std::vector<kiss_fft_cpx>& rowFactors, const HostFft2d::RowHook& finishRows,
                                     bool rowsFirst) {
    if (columnFactors.size() != static_cast<std::size_t>(width) ||
        rowFactors.size() != static_cast<std::size_t>(height)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "filterSeparable: a factor per column and one per row needed");
    }
    // The hook is held back here and given to the filter instead, or it would see the values
    // before filtering. The filter goes to the Fourier domain and back within this one buffer, so
    // fftCurrent stays false and remains right, though a spectrum kept in hostFFT no longer
    // matches.
    kiss_fft_cpx* data = hostPointerIn(Domain::Spatial, {}, "filterSeparable");
    if (elementCount() > 0) {
        fastForward->filterSeparable(data, *fastInverse, columnFactors.data(), rowFactors.data(), finishRows,
                                     rowsFirst);
    }
    return data;
}

// The transfer must hold width x height weights in the layout of the spectrum; a bare pointer
// gives no length to check. As in filterSeparable, the values start and end in the spatial domain.
kiss_fft_cpx* Image::convolve(const float* transfer, const HostFft2d::RowHook& finishRows) {
    kiss_fft_cpx* data = hostPointerIn(Domain::Spatial, {}, "convolve");
    if (elementCount() > 0) {
        fastForward->convolve(data, *fastInverse, transfer, finishRows);
    }
    return data;
}

kiss_fft_cpx* Image::hostBuffer(bool spectrum) const noexcept {
    return spectrum && !oneBuffer ? hostFFT.get() : hostData.get();
}

// Needs no case for a shared buffer, because the constructor never sets oneBuffer for a GPU image.
float2* Image::deviceBuffer(bool spectrum) const noexcept {
    return spectrum ? devFFT.get() : devData.get();
}

// The caller may write through the pointer: the flag now names the spatial domain, so the next use
// of the spectrum transforms those values. For a GPU image it is a device address in a host type
// and must not be dereferenced on the host. Do not keep it across a change of domain, after which
// the buffer is stale or, with one buffer, holds the spectrum.
kiss_fft_cpx* Image::getDataPtr() {
    bringTo(Domain::Spatial);
    return onGPU ? reinterpret_cast<kiss_fft_cpx*>(devData.get()) : hostData.get();
}

kiss_fft_cpx* Image::getFFTPtr() {
    bringTo(Domain::Fourier);
    return onGPU ? reinterpret_cast<kiss_fft_cpx*>(devFFT.get()) : hostBuffer(true);
}

// ---- data access ---------------------------------------------------------------------------------------

std::vector<kiss_fft_cpx> Image::copyBuffer(bool spectrum, const char* operation) const {
    // Copies the buffer asked for without looking at the flag, since a const method cannot
    // transform; getData and getFFT bring the image to the domain first.
    const int n = elementCount();
    if (!onGPU) {
        const kiss_fft_cpx* source = hostBuffer(spectrum);
        return std::vector<kiss_fft_cpx>(source, source + n);
    }
    std::vector<kiss_fft_cpx> values(static_cast<std::size_t>(n));
    QUILLON_CUDA_CHECK(gpu::copyToHost(values.data(), deviceBuffer(spectrum), values.size() * complexBytes), operation);
    return values;
}

std::vector<float> Image::readSpatialPart(Part part, const char* operation) {
    bringTo(Domain::Spatial);
    const int n = elementCount();
    std::vector<float> values(static_cast<std::size_t>(n));
    if (onGPU) {
        QUILLON_CUDA_CHECK(gpu::copyPartToHost(values.data(), firstPart(devData.get(), part == Part::Imaginary), n),
                           operation);
    } else {
        const kiss_fft_cpx* data = hostData.get();
        for (int k = 0; k < n; ++k) {
            values[k] = part == Part::Real ? data[k].r : data[k].i;
        }
    }
    return values;
}

std::vector<kiss_fft_cpx> Image::getData() {
    bringTo(Domain::Spatial);
    return copyBuffer(false, "getData");
}

std::vector<kiss_fft_cpx> Image::getFFT() {
    bringTo(Domain::Fourier);
    return copyBuffer(true, "getFFT");
}

std::vector<float> Image::getReal() {
    return readSpatialPart(Part::Real, "getReal");
}

std::vector<float> Image::getImaginary() {
    return readSpatialPart(Part::Imaginary, "getImaginary");
}

// Works on a host copy for GPU images too. A value of 3 + 4i gives sqrt(9 + 16) = 5.
std::vector<float> Image::getModulus() {
    const std::vector<kiss_fft_cpx> data = getData();
    std::vector<float> modulus(data.size());
    std::transform(data.begin(), data.end(), modulus.begin(),
                   [](const kiss_fft_cpx& v) { return std::sqrt(v.r * v.r + v.i * v.i); });
    return modulus;
}

// Compares the count only, not the shape: 16 values are accepted by a 2 x 8 image as well as by a
// 4 x 4 one, and are taken row by row.
void Image::checkElementCount(std::size_t count, const char* operation) const {
    if (count != static_cast<std::size_t>(elementCount())) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string(operation) + ": Image sizes are different.");
    }
}

// Copies as many values as the vector holds, so the caller must have checked the count; a longer
// vector would run past the buffer. The flag is left to the caller, which sets it once the write
// has succeeded.
void Image::writeBuffer(bool spectrum, const std::vector<kiss_fft_cpx>& values, const char* operation) {
    if (onGPU) {
        QUILLON_CUDA_CHECK(gpu::copyToDevice(deviceBuffer(spectrum), values.data(), values.size() * complexBytes),
                           operation);
    } else {
        std::copy(values.begin(), values.end(), hostBuffer(spectrum));
    }
}

void Image::writePart(bool spectrum, Part part, const std::vector<float>& values, const char* operation) {
    if (onGPU) {
        QUILLON_CUDA_CHECK(gpu::copyPartToDevice(firstPart(deviceBuffer(spectrum), part == Part::Imaginary),
                                                 values.data(), elementCount()),
                           operation);
        return;
    }
    kiss_fft_cpx* buffer = hostBuffer(spectrum);
    const int n = elementCount();
    for (int k = 0; k < n; ++k) {
        (part == Part::Real ? buffer[k].r : buffer[k].i) = values[k];
    }
}

void Image::clearBuffer(bool spectrum, const char* operation) {
    const int n = elementCount();
    if (onGPU) {
        QUILLON_CUDA_CHECK(gpu::clear(deviceBuffer(spectrum), static_cast<std::size_t>(n) * complexBytes), operation);
    } else {
        std::fill_n(hostBuffer(spectrum), n, kiss_fft_cpx{0.0f, 0.0f});
    }
}

// Replaces every value, so a current spectrum is simply abandoned instead of being transformed
// back first.
void Image::fill(kiss_fft_cpx value) {
    const int n = elementCount();
    if (onGPU) {
        gpu::launchFill(devData.get(), n, value);
        QUILLON_CUDA_LAUNCH_CHECK("fill");
    } else {
        std::fill_n(hostData.get(), n, value);
    }
    fftCurrent = false;
}

void Image::setIm(const std::vector<kiss_fft_cpx>& values) {
    checkElementCount(values.size(), "setIm");
    writeBuffer(false, values, "setIm");
    fftCurrent = false;
}

void Image::setIm(const std::vector<float>& values) {
    checkElementCount(values.size(), "setIm");
    // Every value is written, so the spectrum is not brought back first.
    clearBuffer(false, "setIm");
    // Must follow the clear, which zeroes both parts; the imaginary parts then stay 0 and the
    // image is real.
    writePart(false, Part::Real, values, "setReal");
    fftCurrent = false;
}

// Writing one part keeps the other from the current spatial values: bring the image there first, or the
// kept part would come from a spatial buffer that predates the spectrum's last change.
void Image::setReal(const std::vector<float>& values) {
    checkElementCount(values.size(), "setReal");
    bringTo(Domain::Spatial);
    writePart(false, Part::Real, values, "setReal");
    fftCurrent = false;
}

void Image::setImaginary(const std::vector<float>& values) {
    checkElementCount(values.size(), "setImaginary");
    bringTo(Domain::Spatial);
    writePart(false, Part::Imaginary, values, "setImaginary");
    fftCurrent = false;
}

void Image::setFFT(const std::vector<kiss_fft_cpx>& values) {
    checkElementCount(values.size(), "setFFT");
    writeBuffer(true, values, "setFFT");
    fftCurrent = true;
}

void Image::setFFT(const std::vector<float>& values) {
    checkElementCount(values.size(), "setFFT");
    // The clear sets the imaginary parts to 0 and has to come before the real parts are written.
    // The old spectrum is replaced whole, so no transform is needed.
    clearBuffer(true, "setFFT");
    writePart(true, Part::Real, values, "setFFT");
    fftCurrent = true;
}

// ---- arithmetic ----------------------------------------------------------------------------------------

void Image::checkCompatible(const Image& other, const char* operation) const {
    // Both sizes must agree, not just their product: 2 x 8 and 4 x 4 images have 16 values each,
    // but element k lies at a different position in them.
    if (width != other.width || height != other.height) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string(operation) + ": Image sizes are different.");
    }
    if (onGPU != other.onGPU) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) + ": Image are not on the same device (GPU and host)");
    }
}

// Brings this image, then the other, into the working domain and writes this op other, element by element,
// into the destination's buffer of that domain (the destination is this image or one born in that domain).
void Image::combine(Image& other, Image& destination, ElementOp op, Domain domain, const char* operation) {
    // Sums and differences give the same result in either domain because the transform is linear,
    // so this image stays where it is and only the other may be transformed. Products and
    // quotients differ between the domains, so their callers name one. The other operand is not
    // const because its domain may change here.
    if (domain == Domain::Current) {
        other.bringTo(fftCurrent ? Domain::Fourier : Domain::Spatial);
    } else {
        bringTo(domain);
        other.bringTo(domain);
    }
    // Read only after both images have been brought to the domain, since bringTo changes the flag.
    // One value then selects all three buffers, so the destination must already be marked with the
    // same domain: combine does not set its flag.
    const bool spectrum = fftCurrent;
    const int n = elementCount();
    if (onGPU) {
        const float2* a = deviceBuffer(spectrum);
        const float2* b = other.deviceBuffer(spectrum);
        float2* out = destination.deviceBuffer(spectrum);
        switch (op) {
        case ElementOp::Add:
            gpu::launchAddVecs(a, b, out, n);
            break;
        case ElementOp::Sub:
            gpu::launchSubVecs(a, b, out, n);
            break;
        case ElementOp::Mul:
            gpu::launchMulVecs(a, b, out, n);
            break;
        case ElementOp::Div:
            gpu::launchDivVecs(a, b, out, n);
            break;
        }
        QUILLON_CUDA_LAUNCH_CHECK(operation);
        return;
    }
    const kiss_fft_cpx* a = hostBuffer(spectrum);
    const kiss_fft_cpx* b = other.hostBuffer(spectrum);
    kiss_fft_cpx* out = destination.hostBuffer(spectrum);
    // A plain sequential loop: images are used inside the renderer's own OpenMP threads.
    switch (op) {
    case ElementOp::Add:
        combineOnHost(a, b, out, n, [](const kiss_fft_cpx& x, const kiss_fft_cpx& y) { return x + y; });
        break;
    case ElementOp::Sub:
        combineOnHost(a, b, out, n, [](const kiss_fft_cpx& x, const kiss_fft_cpx& y) { return x - y; });
        break;
    case ElementOp::Mul:
        combineOnHost(a, b, out, n, [](const kiss_fft_cpx& x, const kiss_fft_cpx& y) { return x * y; });
        break;
    case ElementOp::Div:
        combineOnHost(a, b, out, n, [](const kiss_fft_cpx& x, const kiss_fft_cpx& y) { return x / y; });
        break;
    }
}

Image& Image::operator+=(Image& other) {
    checkCompatible(other, "operator+=");
    combine(other, *this, ElementOp::Add, Domain::Current, "operator+=");
    return *this;
}

Image& Image::operator-=(Image& other) {
    checkCompatible(other, "operator-=");
    combine(other, *this, ElementOp::Sub, Domain::Current, "operator-=");
    return *this;
}

Image& Image::operator*=(Image& other) {
    checkCompatible(other, "operator*=");
    combine(other, *this, ElementOp::Mul, Domain::Spatial, "operator*=");
    return *this;
}

Image& Image::operator/=(Image& other) {
    checkCompatible(other, "operator/=");
    combine(other, *this, ElementOp::Div, Domain::Spatial, "operator/=");
    return *this;
}

// The product of the spectra: brought back, it is the circular convolution of the two images.
Image& Image::operator^=(Image& other) {
    checkCompatible(other, "operator^=");
    // The result stays a spectrum until spatial values are asked for. The product needs no factor
    // of its own: the forward transforms are undivided, and the later inverse divides once by
    // width x height.
    combine(other, *this, ElementOp::Mul, Domain::Fourier, "operator^=");
    return *this;
}

// The new image is built before either operand is transformed, born in the working domain, and returned
// without a copy (copying is deleted).
Image Image::operator+(Image& other) {
    checkCompatible(other, "operator+");
    Image result(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGPU, fftCurrent);
    combine(other, result, ElementOp::Add, Domain::Current, "operator+");
    return result;
}

Image Image::operator-(Image& other) {
    checkCompatible(other, "operator-");
    Image result(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGPU, fftCurrent);
    combine(other, result, ElementOp::Sub, Domain::Current, "operator-");
    return result;
}

Image Image::operator*(Image& other) {
    checkCompatible(other, "operator*");
    // Born spatial because combine works in that domain for products; taking this image's flag, as
    // the sum does, would mislabel the result whenever this image holds a spectrum.
    Image result(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGPU, false);
    combine(other, result, ElementOp::Mul, Domain::Spatial, "operator*");
    return result;
}

Image Image::operator/(Image& other) {
    checkCompatible(other, "operator/");
    Image result(static_cast<std::size_t>(width), static_cast<std::size_t>(height), onGPU, false);
    combine(other, result, ElementOp::Div, Domain::Spatial, "operator/");
    return result;
}

// The array must hold one real factor per element, in the layout of the domain named. For a GPU
// image the pointer goes to the kernel as it is, so it must be one the device can read.
void Image::weight(const float* factors, Domain domain, const char* operation) {
    bringTo(domain);
    const bool spectrum = fftCurrent;
    const int n = elementCount();
    if (onGPU) {
        gpu::launchMulVecs(deviceBuffer(spectrum), factors, deviceBuffer(spectrum), n);
        QUILLON_CUDA_LAUNCH_CHECK(operation);
        return;
    }
    kiss_fft_cpx* buffer = hostBuffer(spectrum);
    for (int k = 0; k < n; ++k) {
        buffer[k] = complexScale(buffer[k], factors[k]);
    }
}

// The constant is meant for each spatial value; added to a spectrum it would change every
// frequency instead of the mean alone, so the image is brought to the spatial domain first. Any
// operation other than Add is carried out as a product, so callers may pass only Add or Mul.
void Image::combineWithConstant(kiss_fft_cpx constant, ElementOp op, const char* operation) {
    bringTo(Domain::Spatial);
    const int n = elementCount();
    if (onGPU) {
        if (op == ElementOp::Add) {
            gpu::launchAddVecScalar(devData.get(), constant, devData.get(), n);
        } else {
            gpu::launchMulVecScalar(devData.get(), constant, devData.get(), n);
        }
        QUILLON_CUDA_LAUNCH_CHECK(operation);
        return;
    }
    kiss_fft_cpx* data = hostData.get();
    if (op == ElementOp::Add) {
        for (int k = 0; k < n; ++k) {
            data[k] = data[k] + constant;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            data[k] = data[k] * constant;
        }
    }
}

Image& Image::operator^=(const float* transfer) {
    weight(transfer, Domain::Fourier, "operator^=");
    return *this;
}

Image& Image::operator*=(const float* weights) {
    weight(weights, Domain::Spatial, "operator*=");
    return *this;
}

Image& Image::operator+=(kiss_fft_cpx constant) {
    combineWithConstant(constant, ElementOp::Add, "operator+=");
    return *this;
}

Image& Image::operator*=(kiss_fft_cpx constant) {
    combineWithConstant(constant, ElementOp::Mul, "operator*=");
    return *this;
}

} // namespace tvk
