#pragma once

namespace tessel
{
struct PlateMaterial
{
    const char* name;
    double restitution;
    double friction;
    double roughness; // largest tilt of the plate at a contact, in radians
};

enum PlateMaterialIndex
{
    STEEL,
    WOOD,
    PLASTIC,
    RUBBER,
    CONCRETE
};

inline constexpr PlateMaterial PLATE_MATERIALS[5] = {
    { "STEEL", 0.88, 0.2, 0.14 },
    { "WOOD", 0.4, 0.4, 0.28 },
    { "PLASTIC", 0.7, 0.3, 0.22 },
    { "RUBBER", 0.97, 0.8, 0.2 },
    { "CONCRETE", 0.6, 0.65, 0.35 },
};
} // namespace tessel
