#include "mayapreview/evaluate/constraints.h"

#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace MayaPreview
{

namespace
{

struct Quat {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

// The rotation part of m, its rows normalised, with no translation.
Mat4 rotationOf(const Mat4 &m)
{
    Mat4 r;
    for (int i = 0; i < 3; ++i) {
        const double l = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = l > 0.0 ? m.m[i][j] / l : (i == j ? 1.0 : 0.0);
    }
    return r;
}

Vec3 scaleOf(const Mat4 &m)
{
    Vec3 s;
    double *out[3] = {&s.x, &s.y, &s.z};
    for (int i = 0; i < 3; ++i)
        *out[i] = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
    return s;
}

Mat4 transposed(const Mat4 &m)
{
    Mat4 t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = m.m[j][i];
    }
    return t;
}

Quat quatOf(const Mat4 &r)
{
    // Row-vector matrices: the column form is the transpose.
    const double m00 = r.m[0][0], m11 = r.m[1][1], m22 = r.m[2][2];
    const double m21 = r.m[1][2], m12 = r.m[2][1], m02 = r.m[2][0], m20 = r.m[0][2], m10 = r.m[0][1],
                 m01 = r.m[1][0];
    Quat q;
    const double trace = m00 + m11 + m22;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return q;
}

Mat4 matrixOf(Quat q)
{
    const double l = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(l > 0.0))
        return Mat4();
    q = {q.w / l, q.x / l, q.y / l, q.z / l};
    double c[3][3] = {{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w)},
                      {2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w)},
                      {2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)}};
    Mat4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = c[j][i];
    }
    return r;
}

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The target index of "tg[3].tpm"; false for other attributes.
bool targetIndex(const std::string &attribute, unsigned *index, std::string *child)
{
    if (!startsWith(attribute, "tg["))
        return false;
    char *end = nullptr;
    const unsigned long k = std::strtoul(attribute.c_str() + 3, &end, 10);
    if (!end || *end != ']' || end[1] != '.' || k > 1u << 16)
        return false;
    *index = unsigned(k);
    *child = end + 2;
    return true;
}

// A rotation from a direction pair: local aim and up onto world aim and up.
Mat4 aimRotation(Vec3 aim, Vec3 up, Vec3 worldAim, Vec3 worldUp)
{
    const auto basis = [](Vec3 a, Vec3 u, Mat4 *m) {
        a = normalized(a);
        Vec3 side = cross(a, u);
        if (!(length(side) > 1e-12))
            side = cross(a, std::fabs(a.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0});
        side = normalized(side);
        const Vec3 realUp = cross(side, a);
        const Vec3 rows[3] = {a, realUp, side};
        for (int i = 0; i < 3; ++i) {
            m->m[i][0] = rows[i].x;
            m->m[i][1] = rows[i].y;
            m->m[i][2] = rows[i].z;
        }
    };
    Mat4 local, world;
    basis(aim, up, &local);
    basis(worldAim, worldUp, &world);
    // p * local^T gives p's coordinates along the local frame; those along
    // the world frame are p * R.
    return transposed(local) * world;
}

} // namespace

Constraints::Constraints(const SceneGraph &graph, const DrivenValues &driven, double angleScale, WorldOf worldOf,
                         WorldOf parentWorldOf)
    : m_graph(graph)
    , m_driven(driven)
    , m_angleScale(angleScale)
    , m_worldOf(std::move(worldOf))
    , m_parentWorldOf(std::move(parentWorldOf))
{
}

bool Constraints::isConstraint(const std::string &type)
{
    return type == "pointConstraint" || type == "orientConstraint" || type == "aimConstraint"
        || type == "parentConstraint" || type == "scaleConstraint";
}

std::vector<Constraints::Target> Constraints::targetsOf(int constraint) const
{
    std::map<unsigned, Target> targets;
    const SceneNode &c = m_driven.node(constraint);
    for (size_t li : m_graph.incoming[size_t(constraint)]) {
        const SceneLink &link = m_graph.links[li];
        unsigned k = 0;
        std::string child;
        if (!targetIndex(link.connection->destinationAttribute, &k, &child))
            continue;
        Target &t = targets[k];
        t.index = k;
        if (child == "tw") {
            // The weight is the constraint's own dynamic attribute (w0, ...).
            if (link.source == constraint)
                t.weight = scalar(c, link.connection->sourceAttribute, 1.0);
            else
                t.weight = scalar(m_driven.node(link.source), link.connection->sourceAttribute, 1.0);
        } else if (t.node < 0 && link.source != constraint) {
            t.node = link.source;
        }
    }
    std::vector<Target> out;
    for (auto &entry : targets) {
        Target &t = entry.second;
        if (t.node < 0)
            continue;
        const std::string key = "tg[" + std::to_string(t.index) + "].tw";
        if (!m_graph.into(constraint, key))
            t.weight = scalar(c, key, t.weight);
        if (std::isfinite(t.weight) && t.weight > 0.0)
            out.push_back(t);
    }
    return out;
}

Vec3 Constraints::weightedPivot(const std::vector<Target> &targets)
{
    Vec3 sum;
    double total = 0.0;
    for (const Target &t : targets) {
        const SceneNode &n = m_driven.node(t.node);
        const Vec3 pivot = m_worldOf(t.node).mapPoint(triple(n, "rp", {0, 0, 0}));
        sum = sum + pivot * t.weight;
        total += t.weight;
    }
    return total > 0.0 ? sum * (1.0 / total) : sum;
}

Mat4 Constraints::weightedRotation(const std::vector<Target> &targets, const Mat4 *offsets)
{
    Quat sum{0, 0, 0, 0}, first;
    for (size_t i = 0; i < targets.size(); ++i) {
        Mat4 r = rotationOf(m_worldOf(targets[i].node));
        if (offsets)
            r = offsets[i] * r;
        Quat q = quatOf(r);
        if (i == 0)
            first = q;
        // Quaternions on the other side of the sphere turn the same way.
        if (q.w * first.w + q.x * first.x + q.y * first.y + q.z * first.z < 0.0)
            q = {-q.w, -q.x, -q.y, -q.z};
        const double w = targets[i].weight;
        sum = {sum.w + q.w * w, sum.x + q.x * w, sum.y + q.y * w, sum.z + q.z * w};
    }
    return matrixOf(sum);
}

bool Constraints::evaluate(int constraint, int constrained, Vec3 *translate, Vec3 *rotate, Vec3 *scale, bool *hasT,
                           bool *hasR, bool *hasS)
{
    const SceneNode &c = m_driven.node(constraint);
    const SceneNode &x = m_driven.node(constrained);
    const std::vector<Target> targets = targetsOf(constraint);
    if (targets.empty())
        return false;
    const Mat4 parent = m_parentWorldOf(constrained);
    const Mat4 parentInverse = parent.inverted();
    const Vec3 zero{0, 0, 0};
    const Vec3 rp = triple(x, "rp", zero), rpt = triple(x, "rpt", zero);
    const int order = std::clamp(int(scalar(x, "ro", 0.0)), 0, 5);
    const Mat4 axis = eulerRotation(triple(x, "ra", zero) * m_angleScale, 0);
    const Mat4 jointOrient = eulerRotation(triple(x, "jo", zero) * m_angleScale, 0);
    // The local rotation angles that give a world rotation.
    const auto localAngles = [&](const Mat4 &worldRotation) {
        const Mat4 local = axis.inverted() * worldRotation * rotationOf(parent).inverted() * jointOrient.inverted();
        return eulerAngles(local, order);
    };
    const std::string &type = c.type;
    if (type == "pointConstraint") {
        *translate = parentInverse.mapPoint(weightedPivot(targets)) + triple(c, "o", zero) - rp - rpt;
        *hasT = true;
        return true;
    }
    if (type == "orientConstraint") {
        const Mat4 offset = eulerRotation(triple(c, "o", zero) * m_angleScale, 0);
        *rotate = localAngles(offset * weightedRotation(targets, nullptr));
        *hasR = true;
        return true;
    }
    if (type == "aimConstraint") {
        const Vec3 position = parent.mapPoint(triple(x, "t", zero) + rp + rpt);
        const Vec3 towards = weightedPivot(targets) - position;
        if (!(length(towards) > 1e-12))
            return false;
        const Vec3 aim = triple(c, "a", {1, 0, 0}), up = triple(c, "u", {0, 1, 0});
        Vec3 worldUp = triple(c, "wu", {0, 1, 0});
        const int upType = int(scalar(c, "wut", 0.0));
        Mat4 upMatrix;
        const bool hasUpMatrix = matrixValue(c, "wum", &upMatrix);
        const SceneLink *upObject = m_graph.into(constraint, "wum");
        if (upObject)
            upMatrix = m_worldOf(upObject->source);
        if (upType == 0) {
            worldUp = {0, 1, 0};
        } else if (upType == 1 && (upObject || hasUpMatrix)) {
            worldUp = upMatrix.mapPoint(zero) - position;
        } else if (upType == 2 && (upObject || hasUpMatrix)) {
            worldUp = upMatrix.mapVector(worldUp);
        } else if (upType == 4) {
            worldUp = cross(cross(aim, up), towards);
        }
        const Mat4 offset = eulerRotation(triple(c, "o", zero) * m_angleScale, 0);
        *rotate = localAngles(offset * aimRotation(aim, up, towards, worldUp));
        *hasR = true;
        return true;
    }
    if (type == "parentConstraint") {
        std::vector<Mat4> offsets;
        Vec3 position;
        double total = 0.0;
        for (const Target &t : targets) {
            const std::string k = "tg[" + std::to_string(t.index) + "].";
            const Mat4 offset = eulerRotation(triple(c, (k + "tor").c_str(), zero) * m_angleScale, 0)
                * Mat4::translation(triple(c, (k + "tot").c_str(), zero));
            offsets.push_back(rotationOf(offset));
            // Where the object's pivot sits in the target's frame: the
            // stored offset.
            position = position + (offset * m_worldOf(t.node)).mapPoint(zero) * t.weight;
            total += t.weight;
        }
        position = position * (1.0 / total);
        const Mat4 rotation = weightedRotation(targets, offsets.data());
        *rotate = localAngles(rotation);
        // The object's pivot lands on the blended position: its local
        // matrix takes the origin to t + rp + rpt - rp * R.
        const Mat4 localRotation = axis * eulerRotation(*rotate, order);
        const Vec3 local = parentInverse.mapPoint(position);
        *translate = local - rp - rpt + localRotation.mapVector(rp);
        *hasT = *hasR = true;
        return true;
    }
    if (type == "scaleConstraint") {
        Vec3 sum;
        double total = 0.0;
        for (const Target &t : targets) {
            sum = sum + scaleOf(m_worldOf(t.node)) * t.weight;
            total += t.weight;
        }
        const Vec3 parentScale = scaleOf(parent), offset = triple(c, "o", {1, 1, 1});
        const auto divide = [](double a, double b) { return b > 1e-300 ? a / b : a; };
        *scale = {divide(sum.x / total, parentScale.x) * offset.x, divide(sum.y / total, parentScale.y) * offset.y,
                  divide(sum.z / total, parentScale.z) * offset.z};
        *hasS = true;
        return true;
    }
    return false;
}

const SceneNode &Constraints::node(int index)
{
    const auto done = m_done.find(index);
    if (done != m_done.end())
        return *done->second;
    if (m_plain.count(index))
        return m_driven.node(index);
    // Channels fed by a constraint's outputs: "tx" from "ctx", "t" from "ct".
    struct Channel {
        std::string attribute;
        std::string output;
        int constraint;
    };
    std::vector<Channel> channels;
    for (size_t li : m_graph.incoming[size_t(index)]) {
        const SceneLink &link = m_graph.links[li];
        const std::string &to = link.connection->destinationAttribute;
        if (!isConstraint(m_graph.scene.nodes[size_t(link.source)].type))
            continue;
        if (to == "t" || to == "tx" || to == "ty" || to == "tz" || to == "r" || to == "rx" || to == "ry" || to == "rz"
            || to == "s" || to == "sx" || to == "sy" || to == "sz")
            channels.push_back({to, link.connection->sourceAttribute, link.source});
    }
    if (channels.empty()) {
        m_plain[index] = 1;
        return m_driven.node(index);
    }
    m_plain[index] = 1; // a loop back to this node sees its own values
    auto copy = std::make_unique<SceneNode>();
    const SceneNode &own = m_driven.node(index);
    copy->type = own.type;
    copy->name = own.name;
    copy->parents = own.parents;
    copy->attributes = own.attributes;
    std::map<int, std::array<Vec3, 3>> values;
    std::map<int, std::array<bool, 3>> has;
    for (const Channel &channel : channels) {
        if (values.count(channel.constraint))
            continue;
        std::array<Vec3, 3> v;
        std::array<bool, 3> h{false, false, false};
        if (!evaluate(channel.constraint, index, &v[0], &v[1], &v[2], &h[0], &h[1], &h[2]))
            h = {false, false, false};
        values[channel.constraint] = v;
        has[channel.constraint] = h;
    }
    for (const Channel &channel : channels) {
        const int kind = channel.attribute[0] == 't' ? 0 : channel.attribute[0] == 'r' ? 1 : 2;
        if (!has[channel.constraint][size_t(kind)])
            continue;
        Vec3 v = values[channel.constraint][size_t(kind)];
        if (kind == 1)
            v = v * (1.0 / m_angleScale); // stored in the file's angle unit
        const double components[3] = {v.x, v.y, v.z};
        if (channel.attribute.size() == 1) {
            copy->attributes[channel.attribute].numbers = {v.x, v.y, v.z};
            copy->attributes[channel.attribute].isText = false;
            for (int i = 0; i < 3; ++i)
                copy->attributes.erase(channel.attribute + char('x' + i));
        } else {
            const int i = channel.attribute[1] - 'x';
            if (i >= 0 && i < 3) {
                copy->attributes[channel.attribute].numbers = {components[i]};
                copy->attributes[channel.attribute].isText = false;
            }
        }
    }
    m_plain.erase(index);
    const SceneNode &result = *copy;
    m_done[index] = std::move(copy);
    return result;
}

} // namespace MayaPreview
