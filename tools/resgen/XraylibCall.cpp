#include "XraylibCall.h"

#include <memory>

std::string xrlSymbol(int Z) {
    xrl_error* error = nullptr;
    std::unique_ptr<char, void (*)(void*)> symbol(AtomicNumberToSymbol(Z, &error), xrlFree);
    if (error != nullptr || symbol == nullptr) {
        if (error != nullptr) {
            xrl_error_free(error);
        }
        throw std::runtime_error("xraylib AtomicNumberToSymbol failed for Z = " + std::to_string(Z));
    }
    return symbol.get();
}
