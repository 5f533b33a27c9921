#include "world/FilterSettings.h"
#include "world/SourceSettings.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

QJsonObject parse(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Every member differs from the defaults.
SourceSettings unusualSource() {
    SourceSettings source;
    source.type = 3;
    source.name = "X-ray tube - transmission";
    source.dim_x = 2e-6;
    source.dim_y = 3e-6;
    source.pos_x = 1e-4;
    source.pos_y = -1e-4;
    source.multiplier = 250;
    source.power = 10;
    source.gap = 12.5;
    source.minGap = 5;
    source.maxGap = 30;
    source.voltage = 8e4;
    source.relativeVoltageRipple = 0.01;
    source.anodeCompound = "Molybdenum";
    source.anodeAngle = 12;
    source.anodeThickness = 5;
    source.energy = 2e4;
    source.sigmaEnergy = 50;
    return source;
}

} // namespace

TEST(SourceSettings, ANewSourceIsAReflectionTube) {
    const SourceSettings source;
    EXPECT_EQ(source.type, 1);
    EXPECT_EQ(source.name, "X-ray tube");
    EXPECT_EQ(source.voltage, 1e5);
    EXPECT_EQ(source.anodeCompound, "Tungsten");
    EXPECT_EQ(source.multiplier, 10.0);
    EXPECT_EQ(source.dim_x, 1e-6);
}

TEST(SourceSettings, WritingThenReadingRestoresTheSavedMembersButNotTheGapRange) {
    const SourceSettings written = unusualSource();
    QJsonObject json;
    written.write(json);
    EXPECT_EQ(json.size(), 16);
    EXPECT_FALSE(json.contains("minGap"));
    EXPECT_FALSE(json.contains("maxGap"));
    EXPECT_TRUE(json["type"].isDouble());

    SourceSettings read;
    read.minGap = 1;
    read.maxGap = 2;
    EXPECT_TRUE(read.read(json));
    SourceSettings expected = written;
    expected.minGap = 1;
    expected.maxGap = 2;
    EXPECT_EQ(read, expected);
}

TEST(SourceSettings, SomeKeysAreReadAlwaysTheOthersOnlyWhenPresent) {
    const SourceSettings before = unusualSource();
    SourceSettings source = before;
    EXPECT_TRUE(source.read(QJsonObject()));
    SourceSettings expected = before;
    expected.name = "";
    expected.gap = 0;
    expected.multiplier = 0;
    expected.dim_x = 0;
    expected.dim_y = 0;
    expected.type = 0;
    EXPECT_EQ(source, expected);
}

TEST(SourceSettings, TheTypeIsReadOnlyFromAWholeNumber) {
    const std::pair<const char*, int> cases[] = {
        {R"({"type": 4})", 4}, {R"({"type": 2.5})", 0}, {R"({"type": "3"})", 0}, {R"({"type": null})", 0}};
    for (const auto& c : cases) {
        SourceSettings source;
        source.read(parse(c.first));
        EXPECT_EQ(source.type, c.second) << c.first;
    }
}

TEST(FilterSettings, ReadsEveryKeyAlwaysAndRoundTrips) {
    FilterSettings filter;
    filter.name = "Cu";
    filter.length = 2e-4;
    filter.density = 8960;
    filter.read(parse(R"({"name": "Al"})"));
    EXPECT_EQ(filter, (FilterSettings{"Al", 0.0, 0.0}));

    const FilterSettings written{"CaCO3", 1.5e-3, 2710};
    QJsonObject json;
    written.write(json);
    EXPECT_EQ(json.keys(), (QStringList{"density", "length", "name"}));
    FilterSettings read;
    EXPECT_TRUE(read.read(json));
    EXPECT_EQ(read, written);
}
