#include "support/Fuzz.h"

#include <cstdlib>

int fuzzRounds(int quick) {
    const char* asked = std::getenv("QUILLON_FUZZ_ROUNDS");
    if (asked == nullptr) {
        return quick;
    }
    const long rounds = std::strtol(asked, nullptr, 10);
    return rounds > 0 && rounds < 1000000000 ? static_cast<int>(rounds) : quick;
}

std::string mutateBytes(std::string bytes, std::mt19937& random) {
    auto pick = [&random](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size)(random); };
    auto byte = [&random] { return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)); };
    switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
        for (int i = 0, n = 1 + static_cast<int>(pick(7)); i < n && !bytes.empty(); ++i) {
            bytes[pick(bytes.size() - 1)] = byte();
        }
        break;
    case 1:
        bytes.resize(pick(bytes.size()));
        break;
    case 2:
        bytes.insert(pick(bytes.size()), pick(60), byte());
        break;
    case 3:
        if (!bytes.empty()) {
            bytes[pick(bytes.size() - 1)] = "\n \t\r0.9-}\"{,"[pick(11)];
        }
        break;
    default: {
        const std::size_t from = pick(bytes.size());
        bytes.insert(pick(bytes.size()), bytes.substr(from, pick(200)));
    }
    }
    return bytes;
}
