/*
 * Fills a point array with n random samples of rolling ground (about 70 %), a gabled building (18
 * %) and a round tank (12 %). One generator seeded by the caller feeds each choice in sequence, so
 * adding, dropping or reordering a draw changes the points that follow. The height function also
 * sets the bases of building and tank, which keeps them on the terrain.
 */
#include "SyntheticScene.h"

#include <cmath>
#include <random>

namespace CloudViewer {

using namespace Zy3dv4m8p0i23502t0;

namespace {
double ground(double x, double y)
{
    return 1.5 * std::sin(x * 0.08) * std::cos(y * 0.06) + 0.6 * std::sin(x * 0.23 + y * 0.17);
}

// Ground stays within 2.1 of zero plus 0.01 of noise, so t runs from about 0.08 to 0.92 and the
// clamp only guards other heights.
uint32_t heightColour(double z, double shade)
{
    // green lowland to ochre to white tops
    double t = std::clamp((z + 2.5) / 5.0, 0.0, 1.0);
    double r = 60 + 150 * t, g = 120 + 80 * t, b = 50 + 60 * t * t;
    // Clamped before the cast, since converting an out-of-range double to uint8_t is undefined.
    auto c = [&](double v) { return uint8_t(std::clamp(v * shade, 0.0, 255.0)); };
    return packRgba(c(r), c(g), c(b));
}
} // namespace

PointArray makeSyntheticScene(uint64_t n, uint32_t seed)
{
    PointArray pts;
    pts.reserve(n);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double size = 120.0;
    for (uint64_t i = 0; i < n; ++i) {
        const double pick = u(rng);
        double x, y, z;
        uint32_t col;
        if (pick < 0.70) { // ground
            x = (u(rng) - 0.5) * size;
            y = (u(rng) - 0.5) * size;
            z = ground(x, y) + (u(rng) - 0.5) * 0.02;
            col = heightColour(z, 0.85 + 0.15 * u(rng));
        } else if (pick < 0.88) { // building walls and roof, 20 x 12 m at (10, 15)
            // The base is one height for the whole footprint, sunk 0.3 below the ground at its
            // centre.
            const double bx = 10, by = 15, w = 20, d = 12, h = 7, base = ground(bx, by) - 0.3;
            const double a = u(rng);
            if (a < 0.6) {
                // A position along the 64 m perimeter spreads points evenly over the walls: s = 40
                // gives along = 8 on the second half, hence (8, 21).
                double s = u(rng) * 2 * (w + d);
                double along = std::fmod(s, w + d);
                bool first = s < w + d;
                if (along < w) {
                    x = bx - w / 2 + along;
                    y = by + (first ? -d / 2 : d / 2);
                } else {
                    x = bx + (first ? w / 2 : -w / 2);
                    y = by - d / 2 + (along - w);
                }
                z = base + u(rng) * h;
                col = packRgba(205, 190, 170);
            } else {
                x = bx - w / 2 + u(rng) * w;
                // v is 0 at the ridge and ±1 at the eaves: v = 0.5 gives y = 18 and a height of
                // base + 8.5.
                double v = u(rng) * 2 - 1;
                y = by + v * d / 2;
                z = base + h + 3.0 * (1 - std::abs(v));
                col = packRgba(160, 60, 45);
            }
        } else { // round tank, radius 5 at (-25, -20)
            const double cx = -25, cy = -20, r = 5, h = 9, base = ground(cx, cy) - 0.3;
            double ang = u(rng) * 2 * M_PI;
            if (u(rng) < 0.85) {
                x = cx + r * std::cos(ang);
                y = cy + r * std::sin(ang);
                z = base + u(rng) * h;
                double shade = 0.6 + 0.4 * (0.5 + 0.5 * std::cos(ang - 0.7));
                col = packRgba(uint8_t(180 * shade), uint8_t(190 * shade), uint8_t(200 * shade));
            } else {
                // The square root keeps the density even over the disc; without it points would
                // crowd the centre.
                double rr = r * std::sqrt(u(rng));
                x = cx + rr * std::cos(ang);
                y = cy + rr * std::sin(ang);
                z = base + h;
                col = packRgba(150, 155, 165);
            }
        }
        pts.push_back({float(x), float(y), float(z), col});
    }
    return pts;
}

} // namespace CloudViewer
