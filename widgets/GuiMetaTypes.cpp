#include "widgets/GuiMetaTypes.h"

#include "world/World.h"

void registerGuiMetaTypes() {
    static const bool registered = [] {
        qRegisterMetaType<glm::vec3>("glm::vec3");
        qRegisterMetaType<glm::dmat4>("glm::dmat4");
        qRegisterMetaType<std::vector<uint64_t>>("std::vector<uint64_t>");
        qRegisterMetaType<std::vector<std::pair<size_t, int>>>("std::vector<std::pair<size_t,int> >");
        qRegisterMetaType<std::pair<std::vector<float>, std::vector<long long>>>(
            "std::pair<std::vector<float>,std::vector<long long>>");
        registerWorldMetaType();
        return true;
    }();
    (void)registered;
}
