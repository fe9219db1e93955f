#pragma once
// A geometry file from the builder, linked in place and put into the file registry,
// so that GetGeoFile finds it loaded without a load queue; taken out of the registry
// when it goes (whatever uses its objects must go first).
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace TestSupport {

class RegisteredGeoFile {
public:
    explicit RegisteredGeoFile(const GeoFileBuilder& builder);
    ~RegisteredGeoFile();
    RegisteredGeoFile(const RegisteredGeoFile&) = delete;
    RegisteredGeoFile& operator=(const RegisteredGeoFile&) = delete;

    bool linked = false;
    GeoImageFixture image;
};

}  // namespace TestSupport
