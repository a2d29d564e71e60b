/*
 * Computes the value of an animation curve at a given input from the attributes of its scene node.
 * An evaluation first gathers the key, tangent type and tangent vector entries into a list sorted
 * by time, then finds the two keys around the input and blends them with a cubic whose end slopes
 * come from the tangent types. Outside the keyed range the first or last value is held. Nothing is
 * cached, so each call reads the attributes again.
 */
#include "mayapreview/evaluate/animcurves.h"

#include "mayapreview/math/numericcast.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace MayaPreview
{

namespace
{

// Tangent types as Maya ASCII writes them in .kit, .kot and .tan.
enum Tangent {
    // These values are matched against numbers read from the scene, so the gaps must stay.
    Fixed = 1,
    Linear = 2,
    Flat = 3,
    Smooth = 4,
    Step = 5,
    Slow = 6,
    Fast = 7,
    Spline = 9,
    Clamped = 10,
    Plateau = 16,
    StepNext = 17,
    Auto = 18,
};
// Numbers past the last type are read as unknown ones, which fall back.
const int MaxTangentType = 255;

// A key index beyond this is taken for a damaged file.
const long MaxKeyIndex = 1L << 22;

struct Key {
    double time = 0.0;
    double value = 0.0;
    int in = Auto;
    int out = Auto;
    // A fixed tangent with no vector in the scene keeps these defaults and comes out flat, as 0 /
    // 1 is slope 0.
    double inX = 1.0, inY = 0.0, outX = 1.0, outY = 0.0;
    bool fixedIn = false, fixedOut = false;
};

// Calls f(index, numbers) for each "name[i]" entry of the node.
template<typename F>
void forEachElement(const SceneNode &node, const char *name, F f)
{
    const std::string prefix = std::string(name) + '[';
    for (const auto &entry : node.attributes) {
        const std::string &key = entry.first;
        if (key.compare(0, prefix.size(), prefix) != 0 || entry.second.isText)
            continue;
        char *end = nullptr;
        const long index = std::strtol(key.c_str() + prefix.size(), &end, 10);
        // An index too large for strtol comes back as the largest long and fails the limit. A
        // range such as [0:5] stops at the colon and is skipped.
        if (index < 0 || index > MaxKeyIndex || !end || *end != ']')
            continue;
        f(size_t(index), entry.second.numbers);
    }
    // Numbers under the bare name count from element 0. They are handed over last, so they replace
    // indexed ones for the same elements.
    if (const AttributeValue *whole = node.attribute(name); whole && !whole->isText)
        f(size_t(0), whole->numbers);
}

std::vector<Key> readKeys(const SceneNode &curve)
{
    std::map<size_t, Key> keys;
    forEachElement(curve, "ktv", [&](size_t first, const std::vector<double> &n) {
        for (size_t i = 0; i + 1 < n.size(); i += 2) {
            // An entry can hold a run of time and value pairs: ktv[4] with 10 1 20 2 fills keys 4
            // and 5. An odd number left at the end is dropped.
            Key &k = keys[first + i / 2];
            k.time = n[i];
            k.value = n[i + 1];
        }
    });
    if (keys.empty())
        return {};
    int fallback = Auto;
    if (const AttributeValue *t = curve.attribute("tan"); t && !t->numbers.empty())
        fallback = intInRange(t->numbers.front(), 0, MaxTangentType, Auto);
    for (auto &k : keys)
        k.second.in = k.second.out = fallback;
    const auto apply = [&](const char *name, auto set) {
        forEachElement(curve, name, [&](size_t first, const std::vector<double> &n) {
            for (size_t i = 0; i < n.size(); ++i) {
                // Uses find, not operator[], so tangent data without a matching key cannot create
                // a key at time 0.
                const auto it = keys.find(first + i);
                if (it != keys.end() && std::isfinite(n[i]))
                    set(it->second, n[i]);
            }
        });
    };
    // Must run after the fallback from tan is set, so that per-key types override it.
    apply("kit", [](Key &k, double v) { k.in = intInRange(v, 0, MaxTangentType, k.in); });
    apply("kot", [](Key &k, double v) { k.out = intInRange(v, 0, MaxTangentType, k.out); });
    apply("kix", [](Key &k, double v) { k.inX = v; k.fixedIn = true; });
    apply("kiy", [](Key &k, double v) { k.inY = v; k.fixedIn = true; });
    apply("kox", [](Key &k, double v) { k.outX = v; k.fixedOut = true; });
    apply("koy", [](Key &k, double v) { k.outY = v; k.fixedOut = true; });
    std::vector<Key> out;
    out.reserve(keys.size());
    for (auto &k : keys) {
        if (std::isfinite(k.second.time) && std::isfinite(k.second.value))
            out.push_back(k.second);
    }
    // Stable, so keys that share a time stay in index order.
    std::stable_sort(out.begin(), out.end(), [](const Key &a, const Key &b) { return a.time < b.time; });
    return out;
}

double segmentSlope(const Key &a, const Key &b)
{
    const double dt = b.time - a.time;
    return dt > 0.0 ? (b.value - a.value) / dt : 0.0;
}

// The slope (value per frame) of key i's tangent on one side.
double tangentSlope(const std::vector<Key> &keys, size_t i, bool outgoing, double framesPerSecond)
{
    const Key &k = keys[i];
    const int type = outgoing ? k.out : k.in;
    const bool first = i == 0, last = i + 1 == keys.size();
    const double before = first ? 0.0 : segmentSlope(keys[i - 1], k);
    const double after = last ? 0.0 : segmentSlope(k, keys[i + 1]);
    // The slope of the segment this tangent faces; at either end of the curve, the one segment
    // there is.
    const double side = outgoing ? (last ? before : after) : (first ? after : before);
    const auto spline = [&]() {
        if (first || last)
            return side;
        const double dt = keys[i + 1].time - keys[i - 1].time;
        return dt > 0.0 ? (keys[i + 1].value - keys[i - 1].value) / dt : 0.0;
    };
    const auto isExtreme = [&]() {
        // A neighbour with an equal value makes the product 0, so plateaus count as extremes too.
        return first || last || (keys[i - 1].value - k.value) * (keys[i + 1].value - k.value) >= 0.0;
    };
    switch (type) {
    case Fixed: {
        const double x = outgoing ? k.outX : k.inX, y = outgoing ? k.outY : k.inY;
        if (!(std::fabs(x) > 1e-12) || !(framesPerSecond > 0.0))
            return 0.0;
        // Turns a slope per second into one per frame: y / x of 48 at 24 frames per second gives
        // 2.
        return y / x / framesPerSecond;
    }
    case Linear:
        return side;
    case Flat:
    case Step:
    case StepNext:
        return 0.0;
    case Clamped: {
        if (first || last)
            return side;
        // Makes the equality test relative for large values; the floor of 1.0 keeps it from
        // shrinking to nothing near zero.
        const double scale = std::max({std::fabs(k.value), std::fabs(keys[i - 1].value), std::fabs(keys[i + 1].value), 1.0});
        if (std::fabs(k.value - keys[i - 1].value) < 1e-9 * scale || std::fabs(k.value - keys[i + 1].value) < 1e-9 * scale)
            return 0.0;
        return spline();
    }
    case Plateau:
    case Auto: {
        if (isExtreme())
            return 0.0;
        // Smooth, but never so steep that the curve overshoots a neighbour.
        const double s = spline();
        // With slopes of 1 before and 10 after over equal spans, the spline slope 5.5 is cut to 3.
        const double limit = 3.0 * std::min(std::fabs(before), std::fabs(after));
        return std::clamp(s, -limit, limit);
    }
    default: // Smooth, Spline, Slow, Fast and unknown kinds
        return spline();
    }
}

} // namespace

bool isAnimCurve(const std::string &type)
{
    // Accepts the nine-letter prefix plus exactly two more characters, as in animCurveTL.
    return type.size() == 11 && type.compare(0, 9, "animCurve") == 0;
}

bool evaluateAnimCurve(const SceneNode &curve, double input, double framesPerSecond, double *value)
{
    const std::vector<Key> keys = readKeys(curve);
    if (keys.empty() || !std::isfinite(input))
        return false;
    // This test and the one on the last key leave an input strictly inside the range, so the
    // search below has a key on both sides.
    if (input <= keys.front().time) {
        *value = keys.front().value;
        return true;
    }
    if (input >= keys.back().time) {
        *value = keys.back().value;
        return true;
    }
    // Finds the first key later than the input, so an input exactly on an inner key starts the
    // segment at that key.
    const auto after = std::upper_bound(keys.begin(), keys.end(), input,
                                        [](double t, const Key &k) { return t < k.time; });
    const size_t i1 = size_t(after - keys.begin());
    const size_t i0 = i1 - 1;
    const Key &a = keys[i0], &b = keys[i1];
    const double dt = b.time - a.time;
    if (!(dt > 0.0) || a.out == Step) {
        *value = a.value;
        return true;
    }
    if (a.out == StepNext) {
        *value = b.value;
        return true;
    }
    // Slopes are per frame, while the cubic runs over s from 0 to 1, hence the scaling by dt. For
    // linear keys (0, 0) and (10, 10), both become 10, and input 5 gives 5 + 1.25 - 1.25 = 5.
    const double m0 = tangentSlope(keys, i0, true, framesPerSecond) * dt;
    const double m1 = tangentSlope(keys, i1, false, framesPerSecond) * dt;
    const double s = (input - a.time) / dt, s2 = s * s, s3 = s2 * s;
    *value = (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * m1;
    // On overflow *value has already been written, so callers must go by the result.
    return std::isfinite(*value);
}

} // namespace MayaPreview
