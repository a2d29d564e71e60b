#include "mayapreview/evaluate/shapeoutputs.h"

#include "mayapreview/geometry/meshtriangles.h"
#include "mayapreview/geometry/nurbstessellation.h"
#include "mayapreview/math/parallel.h"

#include <new>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

size_t rootOf(std::vector<size_t> &parent, size_t i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

void join(std::vector<size_t> &parent, size_t a, size_t b)
{
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    // The earlier shape stands for the group.
    if (a < b)
        parent[b] = a;
    else if (b < a)
        parent[a] = b;
}

// The data a shape holds of its own when copies of a referenced file share
// it; null when it is its alone.
const void *sharedData(const SceneNode &stored)
{
    if (stored.mesh && stored.mesh.use_count() > 1)
        return stored.mesh.get();
    if (stored.nurbs && stored.nurbs.use_count() > 1)
        return stored.nurbs.get();
    return nullptr;
}

} // namespace

ShapeOutputs::ShapeOutputs(const SceneGraph &graph, const DrivenValues &driven, double angleScale,
                           History::MatrixOf matrixOf, GeometryAccount *account, Refused refused, int threads)
    : m_graph(graph)
    , m_driven(driven)
    , m_angleScale(angleScale)
    , m_matrixOf(std::move(matrixOf))
    , m_account(account)
    , m_refused(std::move(refused))
    , m_threads(std::max(1, threads))
    , m_uses(History::useCounts(graph))
{
}

ShapeOutputs::~ShapeOutputs() = default;

void ShapeOutputs::prepare(const std::vector<int> &shapes)
{
    m_shapes.resize(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i)
        m_shapes[i].node = shapes[i];
    groupShapes();
    settleMatrices();
    if (m_threads < 2 || m_groups.size() < 2)
        return; // evaluated one after the other as they are taken
    m_pool = m_account->held;
    parallelFor(m_groups.size(), m_threads, [this](int, size_t g) { tryGroup(m_groups[g]); });
}

// Every node a shape's history may read is found from the shape up; a
// node found from two shapes joins their groups.
void ShapeOutputs::groupShapes()
{
    const size_t count = m_shapes.size();
    std::vector<size_t> parent(count);
    for (size_t i = 0; i < count; ++i)
        parent[i] = i;
    std::vector<size_t> owner(m_graph.scene.nodes.size(), size_t(-1));
    std::unordered_map<const void *, size_t> dataOwner;
    std::vector<int> stack;
    for (size_t i = 0; i < count; ++i) {
        stack.assign(1, m_shapes[i].node);
        while (!stack.empty()) {
            const int node = stack.back();
            stack.pop_back();
            if (owner[size_t(node)] != size_t(-1)) {
                join(parent, i, owner[size_t(node)]);
                continue;
            }
            owner[size_t(node)] = i;
            m_reached.push_back(node);
            if (const void *data = sharedData(m_graph.scene.nodes[size_t(node)])) {
                const auto known = dataOwner.emplace(data, i);
                join(parent, i, known.first->second);
            }
            for (int up : History::upstreamNodes(m_graph, m_driven, node))
                stack.push_back(up);
        }
    }
    std::vector<size_t> groupOfRoot(count, size_t(-1));
    for (size_t i = 0; i < count; ++i) {
        size_t &g = groupOfRoot[rootOf(parent, i)];
        if (g == size_t(-1)) {
            g = m_groups.size();
            m_groups.emplace_back();
        }
        m_shapes[i].group = g;
        m_shapes[i].position = m_groups[g].members.size();
        m_groups[g].members.push_back(i);
    }
    for (Group &g : m_groups) {
        const SceneNode &shape = m_graph.scene.nodes[size_t(m_shapes[g.members.front()].node)];
        g.alone = g.members.size() == 1 && shape.type == "mesh" && shape.mesh && shape.mesh.use_count() == 1
            && History::upstreamNodes(m_graph, m_driven, m_shapes[g.members.front()].node).empty();
    }
}

// A matrix a step reads may come from a chain of world matrices whose
// loops are cut where they are first met: every one the histories can
// reach is worked out here, in one order, before any thread asks.
void ShapeOutputs::settleMatrices()
{
    Mat4 ignored;
    for (int node : m_reached) {
        for (size_t li : m_graph.incoming[size_t(node)])
            m_matrixOf(node, m_graph.links[li].connection->destinationAttribute, &ignored);
    }
}

void ShapeOutputs::startHistory(Group &g)
{
    Group *group = &g;
    g.history = std::make_unique<History>(
        m_graph, m_driven, m_angleScale,
        [this](int node, const std::string &plug, Mat4 *out) {
            const std::lock_guard<std::mutex> lock(m_matrixLock);
            return m_matrixOf(node, plug, out);
        },
        [this, group](const SceneNode &node, uint64_t bytes) { return ask(*group, node, bytes, Ask::History); },
        [this, group](uint64_t bytes) { refund(*group, bytes); }, m_uses);
}

void ShapeOutputs::evaluate(Group &g, Shape &s)
{
    s.record.clear();
    g.record = &s.record;
    g.repeated = 0;
    Outcome &o = s.outcome;
    o = Outcome();
    o.value = g.history->shapeOutput(s.node);
    if (g.mode == Mode::Repeating)
        return; // its tessellation asks are the last it made, and change nothing the next shape sees
    o.notes = g.history->notesFor(s.node);
    const auto letGo = m_letGo.find(s.node);
    if (g.alone && letGo != m_letGo.end() && o.value.mesh && o.value.mesh->faceCount() > 0
        && g.history->drawsOwnData(s.node)) {
        o.own.faces = o.value.mesh->faceCount();
        o.own.triangleBytes = triangleBytes(*o.value.mesh, letGo->second);
        o.value.mesh.reset();
        o.ownData = true;
    }
    if (o.value.surface && !o.value.mesh) {
        const SceneNode &shape = m_graph.scene.nodes[size_t(s.node)];
        const TessellationSettings settings = renderSettings(shape);
        if (ask(g, shape, tessellationBytes(*o.value.surface, settings), Ask::Tessellation)) {
            std::string why;
            o.value.mesh = tessellate(*o.value.surface, settings, &why);
            if (!o.value.mesh)
                o.warning = "NURBS surface \"" + shape.name + "\" not drawn: " + why;
        }
    }
}

// Runs on a thread of its own: the group's shapes in order, until the
// pool refuses an ask. The shape that asked is dropped with what it took.
void ShapeOutputs::tryGroup(Group &g)
{
    try {
        startHistory(g);
        for (size_t member : g.members) {
            Shape &s = m_shapes[member];
            evaluate(g, s);
            if (g.dry) {
                uint64_t taken = 0, given = 0;
                for (const Entry &e : s.record)
                    (e.ask == Ask::Refund ? given : taken) += e.bytes;
                poolGive(taken > given ? taken - given : 0);
                s.outcome = Outcome();
                s.record.clear();
                break;
            }
            ++g.tried;
        }
    } catch (const std::bad_alloc &) {
        // Left to the calling thread, where running out of memory ends the run.
        if (g.tried < g.members.size()) {
            m_shapes[g.members[g.tried]].outcome = Outcome();
            m_shapes[g.members[g.tried]].record.clear();
        }
    }
    g.history.reset();
}

bool ShapeOutputs::ask(Group &g, const SceneNode &node, uint64_t bytes, Ask what)
{
    switch (g.mode) {
    case Mode::Trying:
        if (g.dry || !poolTake(bytes)) {
            g.dry = true;
            return false;
        }
        g.record->push_back(Entry{bytes, what, true});
        return true;
    case Mode::Repeating: {
        const std::vector<Entry> &record = *g.record;
        return g.repeated < record.size() && record[g.repeated++].granted;
    }
    case Mode::Live:
        break;
    }
    const bool granted = m_account->admits(bytes);
    if (granted)
        m_account->take(bytes, what == Ask::History);
    else
        m_refused(node);
    g.record->push_back(Entry{bytes, what, granted});
    return granted;
}

void ShapeOutputs::refund(Group &g, uint64_t bytes)
{
    switch (g.mode) {
    case Mode::Trying:
        poolGive(bytes);
        break;
    case Mode::Repeating:
        ++g.repeated;
        return;
    case Mode::Live:
        m_account->giveBack(bytes);
        break;
    }
    g.record->push_back(Entry{bytes, Ask::Refund, true});
}

bool ShapeOutputs::poolTake(uint64_t bytes)
{
    const uint64_t limit = m_account->limit, scratch = m_account->scratch;
    uint64_t used = m_pool.load();
    do {
        if (bytes > limit || used + bytes + scratch > limit)
            return false;
    } while (!m_pool.compare_exchange_weak(used, used + bytes));
    return true;
}

void ShapeOutputs::poolGive(uint64_t bytes)
{
    uint64_t used = m_pool.load();
    while (!m_pool.compare_exchange_weak(used, used - std::min(used, bytes))) {
    }
}

// A shape's asks against the account as they were made; the account
// changes only when all of them are granted.
bool ShapeOutputs::play(const std::vector<Entry> &record)
{
    GeometryAccount trial = *m_account;
    for (const Entry &e : record) {
        if (e.ask == Ask::Refund) {
            trial.giveBack(e.bytes);
            continue;
        }
        if (!trial.admits(e.bytes))
            return false;
        trial.take(e.bytes, e.ask == Ask::History);
    }
    *m_account = trial;
    return true;
}

// The group from its first shape again, on this thread: the shapes before
// position get the answers they were given, so that its history stands
// where one thread would have it.
void ShapeOutputs::goLive(Group &g, size_t position)
{
    startHistory(g);
    g.history->setThreads(m_threads); // no other group runs beside it now
    g.mode = Mode::Repeating;
    for (size_t p = 0; p < position; ++p) {
        Shape &s = m_shapes[g.members[p]];
        std::vector<Entry> record = std::move(s.record);
        g.record = &record;
        g.repeated = 0;
        g.history->shapeOutput(s.node);
    }
    for (size_t p = position; p < g.members.size(); ++p) {
        m_shapes[g.members[p]].outcome = Outcome();
        m_shapes[g.members[p]].record.clear();
    }
    g.mode = Mode::Live;
}

ShapeOutputs::Outcome ShapeOutputs::take(size_t index)
{
    Shape &s = m_shapes[index];
    Group &g = m_groups[s.group];
    if (g.mode != Mode::Live) {
        if (s.position < g.tried && play(s.record)) {
            Outcome o = std::move(s.outcome);
            s.outcome = Outcome();
            if (s.position + 1 == g.members.size())
                finish(g);
            return o;
        }
        goLive(g, s.position);
    }
    evaluate(g, s);
    Outcome o = std::move(s.outcome);
    s.outcome = Outcome();
    if (s.position + 1 == g.members.size())
        finish(g);
    return o;
}

// The group's last shape taken: its history and records are done with.
void ShapeOutputs::finish(Group &g)
{
    g.history.reset();
    for (size_t member : g.members)
        m_shapes[member].record = std::vector<Entry>();
}

} // namespace MayaPreview
