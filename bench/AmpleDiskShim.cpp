// Preloaded (LD_PRELOAD) into the QuillonCmd runs of bench_first_image: every file system says it has a petabyte
// free, so that a scan whose images would not fit on the machine's disk (3600 views of 2048² as floats: 60 GB)
// passes the check of its folder's room. Those runs are stopped at their first image: nothing more is written.

#include <dlfcn.h>
#include <sys/statvfs.h>

#include <algorithm>

namespace {

constexpr unsigned long long petabyte = 1ULL << 50;

template <typename Status>
void ample(Status* status) {
    if (status->f_frsize > 0) {
        const auto blocks = static_cast<decltype(status->f_bavail)>(petabyte / status->f_frsize);
        status->f_bavail = std::max(status->f_bavail, blocks);
        status->f_bfree = std::max(status->f_bfree, blocks);
        status->f_blocks = std::max(status->f_blocks, blocks);
    }
}

} // namespace

extern "C" int statvfs(const char* path, struct statvfs* status) {
    using Real = int (*)(const char*, struct statvfs*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statvfs"));
    const int result = real(path, status);
    if (result == 0) {
        ample(status);
    }
    return result;
}

extern "C" int statvfs64(const char* path, struct statvfs64* status) {
    using Real = int (*)(const char*, struct statvfs64*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "statvfs64"));
    const int result = real(path, status);
    if (result == 0) {
        ample(status);
    }
    return result;
}
