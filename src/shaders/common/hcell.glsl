// A hash of an integer cell and a salt, in [0, 1). Needs ih.
float hcell(ivec2 c, uint s)
{
    return float(ih(uint(c.x) * 0x9E3779B1u ^ ih(uint(c.y) * 0x85EBCA77u ^ s))) / 4294967296.0;
}
