#include "mayapreview/evaluate/sceneevaluator.h"

#include "mayapreview/evaluate/constraints.h"
#include "mayapreview/evaluate/drivenvalues.h"
#include "mayapreview/evaluate/history.h"
#include "mayapreview/evaluate/instancers.h"
#include "mayapreview/geometry/inlinemesh.h"
#include "mayapreview/geometry/meshtriangles.h"
#include "mayapreview/evaluate/lightlinks.h"
#include "mayapreview/evaluate/lightnodes.h"
#include "mayapreview/evaluate/materials.h"
#include "mayapreview/evaluate/renderlayers.h"
#include "mayapreview/evaluate/shapeoutputs.h"
#include "mayapreview/scene/nodevalues.h"
#include "mayapreview/math/freedmemory.h"
#include "mayapreview/math/numericcast.h"
#include "mayapreview/math/parallel.h"
#include "mayapreview/math/previewbudget.h"
#include "formats/scenefacts.h"
#include "mayapreview/evaluate/scenelinks.h"
#include "mayapreview/evaluate/shadinggroups.h"
#include "mayapreview/evaluate/skippedcontent.h"
#include "mayapreview/evaluate/texturenetwork.h"
#include "mayapreview/evaluate/visibility.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace MayaPreview
{

namespace
{

// Deeper hierarchies or longer history chains than this are taken to be
// cycles in a damaged file.
const int MaxDepth = 512;
const int MaxConstraintNesting = 32;

// A node of the session that a file names without creating it ("select -ne
// :name"), or creates as the session's own (-s).
bool isDefaultNode(const SceneNode &node, const char *type)
{
    return node.type.empty() || (node.shared && node.type == type);
}

// The surface colour times the weight light finds it with (for the
// lambert family its diffuse), grey for a shader of unknown kind.
Color shaderColor(const SceneNode &shader)
{
    const Color c = shaderBaseColor(shader);
    const double weight = shaderColorWeight(shader);
    return Color{c.r * weight, c.g * weight, c.b * weight};
}

// The scene's data given back while meshes are cut goes back to the
// system after each batch of at least this many bytes of triangles.
const uint64_t MinReturnedBytes = uint64_t(4) << 20;

class Evaluator
{
public:
    Evaluator(const MayaScene &scene, EvaluatedScene *out, int threads, bool describe, uint64_t geometryBytes)
        : m_scene(scene)
        , m_out(out)
        , m_threads(threads)
        , m_describe(describe)
        , m_angleScale(scene.radiansPerAngleUnit())
        , m_instances(scene)
    {
        resolveConnections();
        buildChildren();
        m_graph = std::make_unique<SceneGraph>(m_scene, m_links, m_incoming);
        m_driven = std::make_unique<DrivenValues>(*m_graph, renderedFrame(m_scene));
        m_layers = std::make_unique<RenderLayers>(*m_graph);
        for (const AttributeOverride &o : m_layers->overrides())
            m_driven->override(o.node, o.attribute, o.value);
        if (!m_layers->warning().empty())
            m_out->warnings.push_back(m_layers->warning());
        m_groups = std::make_unique<ShadingGroups>(*m_graph, &m_instances);
        m_lightLinks = std::make_unique<LightLinks>(*m_graph);
        m_networks = std::make_unique<TextureNetworks>(*m_graph, *m_driven, m_angleScale, &m_out->textures,
                                                       &m_out->warnings);
        const std::string relief = undrawnReliefNote(*m_graph);
        if (!relief.empty())
            m_out->warnings.push_back(relief);
        m_constraints = std::make_unique<Constraints>(
            *m_graph, *m_driven, m_angleScale, [this](int node) { return constraintWorld(node); },
            [this](int node) {
                const std::vector<int> &parents = m_scene.nodes[size_t(node)].parents;
                return parents.empty() ? Mat4() : constraintWorld(parents.front());
            });
        m_account.limit = geometryBytes;
    }

    // The shapes drawing their own data alone keep it in the scene, not as
    // meshes, until they are cut into triangles; it is taken from there.
    void takeMeshDataFrom(MayaScene *scene) { m_dataOwner = scene; }

    bool run(const std::string &cameraName, std::string *error)
    {
        readResolution();
        if (!pickCamera(cameraName, error))
            return false;
        m_onPath.assign(m_scene.nodes.size(), 0);
        for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
            const SceneNode &n = m_scene.nodes[i];
            if (n.parents.empty() && (!m_children[i].empty() || n.type == "mesh" || n.type == "instancer"))
                walk(int(i), Mat4(), Shading{}, 0, 0);
        }
        if (m_failure.empty())
            drawShapes();
        if (m_failure.empty())
            finishDrawing();
        if (!m_failure.empty()) {
            if (error)
                *error = m_failure;
            return false;
        }
        if (m_out->items.empty())
            m_out->warnings.push_back(nothingToDrawWarning(m_scene));
        return true;
    }

private:
    using Link = SceneLink;

    void resolveConnections()
    {
        m_incoming.resize(m_scene.nodes.size());
        std::unordered_map<std::string, int> cache;
        const auto lookup = [&](const std::string &name) {
            const auto it = cache.find(name);
            if (it != cache.end())
                return it->second;
            // The result is cached even when it is negative, so a name missing from the scene is
            // looked up once however many connections use it.
            const int n = m_scene.findNode(name);
            cache.emplace(name, n);
            return n;
        };
        for (const Connection &c : m_scene.connections) {
            Link link;
            link.source = lookup(c.sourceNode);
            link.destination = lookup(c.destinationNode);
            link.connection = &c;
            if (link.source < 0 || link.destination < 0)
                continue;
            // The index is taken just before the link is appended, so it is that link's own
            // position. Indices are kept because pointers into m_links would break as it grows.
            m_incoming[size_t(link.destination)].push_back(m_links.size());
            m_links.push_back(link);
        }
        // Has to wait until all links are in, since whole-object membership may come after a
        // per-face one.
        assignShadingGroups();
    }

    void buildChildren()
    {
        m_children.resize(m_scene.nodes.size());
        for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
            for (int p : m_scene.nodes[i].parents) {
                // A node listed as its own parent is dropped here; longer loops remain and are
                // caught by admitPath. An instanced node ends up under each of its parents.
                if (p >= 0 && size_t(p) < m_scene.nodes.size() && p != int(i))
                    m_children[size_t(p)].push_back(int(i));
            }
        }
    }

    static bool startsWith(const std::string &s, const char *prefix)
    {
        return s.compare(0, std::strlen(prefix), prefix) == 0;
    }

    // Whole-object membership wins over per-face groups; of per-face groups
    // the first one found stands for all faces.
    void assignShadingGroups()
    {
        std::unordered_set<int> wholeObject;
        for (const Link &l : m_links) {
            const Connection &c = *l.connection;
            const SceneNode &set = m_scene.nodes[size_t(l.destination)];
            if (!startsWith(c.destinationAttribute, "dsm") || !startsWith(c.sourceAttribute, "iog"))
                continue;
            if (set.type != "shadingEngine" && set.name != "initialShadingGroup")
                continue;
            const bool perFace = c.sourceAttribute.find(".og") != std::string::npos;
            if (!perFace) {
                // The first whole-object link overwrites an entry left by a per-face link, and
                // later whole-object links change nothing. Per-face A, then whole B, then whole C
                // gives B.
                if (wholeObject.insert(l.source).second)
                    m_shadingGroup[l.source] = l.destination;
            } else if (!wholeObject.count(l.source) && !m_shadingGroup.count(l.source)) {
                m_shadingGroup[l.source] = l.destination;
            }
        }
    }

    Shading shadingGroupColor(int group) const
    {
        for (size_t li : m_incoming[size_t(group)]) {
            const Link &l = m_links[li];
            if (startsWith(l.connection->destinationAttribute, "ss"))
                return shaderShading(l.source);
        }
        // The initial shading group is fed by lambert1 in every session.
        if (m_scene.nodes[size_t(group)].name == "initialShadingGroup") {
            // Sessions that have standardSurface1 feed the group from it
            // rather than lambert1; the connection is the session's own, so
            // a file shows it only by naming that default node.
            const int standard1 = m_scene.findNode("standardSurface1");
            if (standard1 >= 0 && isDefaultNode(m_scene.nodes[size_t(standard1)], "standardSurface"))
                return shaderShading(standard1);
            const int lambert1 = m_scene.findNode("lambert1");
            if (lambert1 >= 0)
                return shaderShading(lambert1);
            // As Maya's session has it: colour 0.5, diffuse 0.8.
            Shading s;
            s.color = Color{0.4, 0.4, 0.4};
            return s;
        }
        return Shading{};
    }

    Shading shaderShading(int shaderNode) const
    {
        const SceneNode &shader = m_driven->node(shaderNode);
        Shading s;
        s.color = shaderColor(shader);
        shaderEmission(shader, &s.emission.r, &s.emission.g, &s.emission.b);
        s.texture = colorTexture(shaderNode, shader, s.color);
        s.highlight = shaderHighlight(shader);
        s.ambient = shaderAmbient(shader);
        s.transparency = shaderTransparency(shader);
        s.vertexColors = vertexColorNode(shaderNode, shader);
        if (s.vertexColors >= 0) {
            const double weight = shaderColorWeight(shader);
            s.color = Color{weight, weight, weight};
        }
        // A surfaceShader is its colour, lit or not: drawn as light it
        // gives off.
        if (shader.type == "surfaceShader" && !s.texture) {
            s.emission = s.color;
            s.color = Color{0.0, 0.0, 0.0};
        }
        return s;
    }

    // Colour per vertex as Maya's documentation has renderers draw it:
    // mental ray through a mentalrayVertexColors node, its cpvSets fed by a
    // mesh's colour set (.clst[n].clsn), its outColor into a shader's
    // colour. The node, or -1 where none colours the shader. A mesh's
    // display colours (.dcol, its Color Material Channel) are for view
    // panels, as the documentation describes them, and are not drawn.
    int vertexColorNode(int shaderNode, const SceneNode &shader) const
    {
        const SceneLink *link = m_graph->into(shaderNode, shaderColorAttribute(shader));
        return link && m_scene.nodes[size_t(link->source)].type == "mentalrayVertexColors"
                && startsWith(link->connection->sourceAttribute, "oc")
            ? link->source
            : -1;
    }

    // The texture or network plugged into a shader's colour; null where
    // none is. Its pictures are read once evaluation is done.
    std::shared_ptr<const SurfaceTexture> colorTexture(int shaderNode, const SceneNode &shader,
                                                       const Color &color) const
    {
        return m_networks->colorTexture(shaderNode, shaderColorAttribute(shader), shaderColorWeight(shader), color);
    }

    // A group's links are searched once: every member of a group with many
    // members would otherwise search them all.
    Shading cachedShadingGroupColor(int group) const
    {
        const auto cached = m_groupColor.find(group);
        if (cached != m_groupColor.end())
            return cached->second;
        // shadingGroupColor is evaluated before the insertion and does not touch this map, so the
        // reference returned by emplace stays valid for the copy.
        return m_groupColor.emplace(group, shadingGroupColor(group)).first->second;
    }

    // The render globals' resolution node, else defaultResolution: the rule
    // the plug-in's size scan follows too, so that both give one size.
    int resolutionNode() const
    {
        const int globals = m_scene.findNode(QMayaFormats::RenderGlobalsNode);
        if (globals >= 0) {
            for (const char *attribute : QMayaFormats::GlobalsResolutionPlugs) {
                const SceneLink *link = m_graph->into(globals, attribute);
                if (link && QMayaFormats::isMessagePlug(link->connection->sourceAttribute))
                    return link->source;
            }
        }
        return m_scene.findNode(QMayaFormats::DefaultResolutionNode);
    }

    void readResolution()
    {
        m_out->width = QMayaFormats::DefaultPictureWidth;
        m_out->height = QMayaFormats::DefaultPictureHeight;
        const int node = resolutionNode();
        if (node < 0)
            return;
        const SceneNode &n = m_scene.nodes[size_t(node)];
        const int w = QMayaFormats::sceneEdge(scalar(n, "w", 0.0));
        const int h = QMayaFormats::sceneEdge(scalar(n, "h", 0.0));
        if (w > 0)
            m_out->width = w;
        if (h > 0)
            m_out->height = h;
    }

    // Follows the first parent only, so for an instanced node this is one of several placements.
    // The walk does not use it for drawing; it serves the camera and matrix connections.
    Mat4 worldOf(int node, int depth) const
    {
        if (depth > MaxDepth)
            return Mat4();
        // Offset parent matrices can name other nodes' world matrices:
        // each node is worked out once, and a loop of them counts as none.
        const auto known = m_worlds.find(node);
        if (known != m_worlds.end())
            return known->second;
        // A node already being worked out is part of a loop. It counts as identity for the caller
        // and is not cached at this point, so the outer call can still store its own result.
        if (!m_placing.insert(node).second)
            return Mat4();
        const SceneNode &n = m_driven->node(node);
        const Mat4 world = n.parents.empty() ? placement(node, Mat4(), depth)
                                             : placement(node, worldOf(n.parents.front(), depth + 1), depth);
        m_placing.erase(node);
        m_worlds.emplace(node, world);
        return world;
    }

    // A node's world matrix from its parent's: Maya's local matrix, then
    // the offset parent matrix, then the parent's unless the node does not
    // inherit transforms.
    // A constraint's target may be constrained in turn: chains of them are
    // followed this deep, then a target counts as at the origin.
    Mat4 constraintWorld(int node) const
    {
        if (m_constraintNesting >= MaxConstraintNesting)
            return Mat4();
        ++m_constraintNesting;
        const Mat4 world = worldOf(node, 0);
        --m_constraintNesting;
        return world;
    }

    Mat4 placement(int node, const Mat4 &parentWorld, int depth) const
    {
        const SceneNode &n = m_constraints->node(node);
        if (!hasOwnTransform(n))
            return parentWorld;
        Mat4 world = localTransform(n, m_angleScale);
        Mat4 offset;
        if (plugMatrix(node, "opm", depth, &offset))
            world = world * offset;
        if (scalar(n, "it", 1.0) != 0.0)
            world = world * parentWorld;
        return world;
    }

    // A matrix attribute: set in the file, or connected from another node's
    // world, local, parent or inverse matrices.
    bool plugMatrix(int node, const char *attribute, int depth, Mat4 *out) const
    {
        if (depth > MaxDepth)
            return false;
        if (const SceneLink *link = m_graph->into(node, attribute)) {
            const std::string &from = link->connection->sourceAttribute;
            const int source = link->source;
            const SceneNode &s = m_constraints->node(source);
            // A shape's world-space geometry (a curve's .ws into a loft)
            // carries its world matrix.
            if (startsWith(from, "wm") || startsWith(from, "wim") || startsWith(from, "ws")) {
                *out = worldOf(source, depth + 1);
                if (startsWith(from, "wim"))
                    *out = out->inverted();
                return true;
            }
            if (startsWith(from, "pm") || startsWith(from, "pim")) {
                *out = s.parents.empty() ? Mat4() : worldOf(s.parents.front(), depth + 1);
                if (startsWith(from, "pim"))
                    *out = out->inverted();
                return true;
            }
            if (from == "m" || from == "im") {
                // The local matrix: without the offset parent matrix.
                *out = hasOwnTransform(s) ? localTransform(s, m_angleScale) : Mat4();
                if (from == "im")
                    *out = out->inverted();
                return true;
            }
            if (from == "xfm" || from == "txf" || from == "omat" || from == "o")
                return plugMatrix(source, from.c_str(), depth + 1, out);
            return false;
        }
        const AttributeValue *v = m_driven->node(node).attribute(attribute);
        if (!v || v->isText || v->numbers.size() < 16)
            return false;
        for (int i = 0; i < 16; ++i) {
            if (!std::isfinite(v->numbers[size_t(i)]))
                return false;
            out->m[i / 4][i % 4] = v->numbers[size_t(i)];
        }
        return true;
    }

    static bool hasOwnTransform(const SceneNode &n)
    {
        return n.type != "mesh" && n.type != "camera";
    }

    // Accepts the camera shape itself or its transform, since a user may name either. Only direct
    // children are searched and the first camera is taken; -1 means none.
    int cameraShapeOf(int node) const
    {
        if (m_scene.nodes[size_t(node)].type == "camera")
            return node;
        for (int child : m_children[size_t(node)]) {
            if (m_scene.nodes[size_t(child)].type == "camera")
                return child;
        }
        return -1;
    }

    bool pickCamera(const std::string &cameraName, std::string *error)
    {
        int camera = -1;
        if (!cameraName.empty()) {
            const int node = m_scene.findNode(cameraName);
            camera = node >= 0 ? cameraShapeOf(node) : -1;
            if (camera < 0) {
                if (error)
                    *error = "camera \"" + cameraName + "\" not found in the scene";
                return false;
            }
        } else {
            // With several renderable cameras Maya's renderer writes each
            // picture into a folder named after the camera's transform; the
            // one drawn is the camera whose folder sorts first, as the
            // plug-in takes the first folder's picture.
            std::string first;
            for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
                const SceneNode &n = m_driven->node(int(i));
                if (n.type != "camera" || scalar(n, "rnd", 1.0) == 0.0)
                    continue;
                const std::string folder = n.parents.empty() ? n.name : m_scene.nodes[size_t(n.parents.front())].name;
                if (camera < 0 || folder < first) {
                    camera = int(i);
                    first = folder;
                }
            }
        }
        CameraView &view = m_out->camera;
        if (camera < 0) {
            view.framesScene = true;
            return true;
        }
        const SceneNode &c = m_scene.nodes[size_t(camera)];
        view.name = c.name;
        view.orthographic = scalar(c, "o", 0.0) != 0.0;
        view.focalLength = scalar(c, "fl", 35.0);
        if (const AttributeValue *cap = c.attribute("cap"); cap && cap->numbers.size() >= 2) {
            view.horizontalAperture = cap->numbers[0];
            view.verticalAperture = cap->numbers[1];
        }
        view.horizontalAperture = scalar(c, "hfa", view.horizontalAperture);
        view.verticalAperture = scalar(c, "vfa", view.verticalAperture);
        const int fit = intInRange(scalar(c, "ff", 1.0), 0, 3, 1);
        view.filmFit = fit >= 0 && fit <= 3 ? FilmFit(fit) : FilmFit::Horizontal;
        view.orthographicWidth = scalar(c, "ow", 10.0);
        view.nearClip = scalar(c, "ncp", 0.1);
        view.farClip = scalar(c, "fcp", 10000.0);
        view.world = worldOf(camera, 0);
        return true;
    }

    // Geometry of all nodes together, and the rasteriser's scratch for the
    // largest, stay within the budget; what does not fit is left out rather
    // than built and dropped.
    bool chargeGeometry(const SceneNode &n, uint64_t bytes, uint64_t drawnVertices = 0)
    {
        const uint64_t largest = std::max(m_largestVertexCount, drawnVertices);
        GeometryAccount trial = m_account;
        trial.scratch = largest * Budget::RasterScratchBytesPerVertex;
        if (!trial.admits(bytes)) {
            refuseGeometry(n);
            return false;
        }
        m_account = trial;
        m_account.take(bytes, false);
        m_largestVertexCount = largest;
        return true;
    }

    void refuseGeometry(const SceneNode &n)
    {
        const uint64_t limit = m_account.limit;
        const std::string amount = limit % (uint64_t(1) << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                                                      : std::to_string(limit) + " bytes";
        warnOnce(m_warnedGeometry,
                 "geometry of \"" + n.name + "\" and others left out: more than " + amount + " of geometry in all");
    }

    void warnOnce(bool &warned, const std::string &message)
    {
        // The flag belongs to one kind of warning, so hitting the same limit many times adds a
        // single line.
        if (!warned)
            m_out->warnings.push_back(message);
        warned = true;
    }

    // Every visit of a node through one chain of parents is a path; an
    // instancing lattice has exponentially many, so they are counted.
    bool admitPath(int node)
    {
        // After a cycle has been found, further visits end here at once and the walk unwinds
        // quickly.
        if (!m_failure.empty())
            return false;
        // The flags mark the ancestors on the current path only. Meeting the same node again on
        // another path is ordinary instancing.
        if (m_onPath[size_t(node)]) {
            m_failure = "instancing cycle: \"" + m_scene.nodes[size_t(node)].name + "\" is its own ancestor";
            return false;
        }
        // Twenty levels with two parents each already give 2^20 = 1048576 paths to the bottom
        // node. Passing the limit cuts the walk short but does not fail the evaluation.
        if (++m_paths > Budget::MaxInstancePaths) {
            warnOnce(m_warnedPaths, "more than " + std::to_string(Budget::MaxInstancePaths)
                         + " instancing paths; the rest of the hierarchy is not drawn");
            return false;
        }
        return true;
    }

    // Counts the render layer members the walk is below, while it is.
    struct LayerScope {
        LayerScope(int *depth, bool member)
            : depth(member ? depth : nullptr)
        {
            if (this->depth)
                ++*this->depth;
        }
        ~LayerScope()
        {
            if (depth)
                --*depth;
        }
        int *depth;
    };

    bool inDrawnLayer() const { return !m_layers->filters() || m_layerDepth > 0; }

    // instanced: the root of a hierarchy an instancer places, drawn there
    // even when hidden where it stands (the usual way to show only the
    // instances).
    void walk(int node, const Mat4 &parentWorld, Shading color, int depth, int instance, bool instanced = false)
    {
        if (depth > MaxDepth || !admitPath(node))
            return;
        const SceneNode &n = m_driven->node(node);
        if (!instanced && !isVisible(node))
            return;
        const LayerScope layer(&m_layerDepth, m_layers->isMember(node));
        const auto group = m_shadingGroup.find(node);
        if (group != m_shadingGroup.end())
            color = cachedShadingGroupColor(group->second);
        if (n.type == "mesh" || n.type == "nurbsSurface") {
            if (inDrawnLayer())
                drawMesh(node, parentWorld, color, instance);
            return;
        }
        if (isLightShape(n.type)) {
            SceneLight light;
            if (inDrawnLayer() && lightFromShape(n, parentWorld, m_angleScale, &light)) {
                m_out->lights.push_back(light);
                m_lightKeys.push_back(m_lightLinks->lightKeys(walkPathTo(node)));
            }
            return;
        }
        const Mat4 world = placement(node, parentWorld, depth);
        m_onPath[size_t(node)] = 1;
        m_walkPath.push_back(node);
        if (m_describe)
            m_dagPath.push_back(pathEntry(node));
        if (n.type == "instancer")
            drawInstances(node, world, depth);
        for (int child : m_children[size_t(node)]) {
            const std::vector<int> &parents = m_scene.nodes[size_t(child)].parents;
            const size_t parentIndex = size_t(std::find(parents.begin(), parents.end(), node) - parents.begin());
            walk(child, world, color, depth + 1, m_instances.childInstance(child, parentIndex, instance));
        }
        if (m_describe)
            m_dagPath.pop_back();
        m_walkPath.pop_back();
        m_onPath[size_t(node)] = 0;
    }

    // Each point of an instancer draws one of its objects there, every one
    // a path of the walk, so that the path and draw item budgets bound them.
    void drawInstances(int node, const Mat4 &world, int depth)
    {
        std::string why;
        const int particle = InstancerPoints::inputShape(*m_graph, node, &why);
        if (particle < 0) {
            if (!why.empty() && m_warned.insert(node).second)
                m_out->warnings.push_back(why);
            return;
        }
        const std::vector<int> objects = InstancerPoints::objects(*m_graph, node);
        if (objects.empty())
            return;
        const SceneNode &shape = m_scene.nodes[size_t(particle)];
        const Mat4 particleWorld = shape.parents.empty() ? Mat4() : worldOf(shape.parents.front(), 0);
        const InstancerPoints points(*m_graph, node, m_driven->node(node), particle, particleWorld);
        for (size_t i = 0; i < points.count() && m_failure.empty() && m_paths <= Budget::MaxInstancePaths; ++i) {
            if (!points.visible(i))
                continue;
            const int object = objects[points.objectIndex(i, objects.size())];
            if (m_onPath[size_t(object)]) {
                // An instancer below what it instances would place itself.
                if (m_warned.insert(node).second)
                    m_out->warnings.push_back("instancer \"" + m_scene.nodes[size_t(node)].name + "\" instances \""
                                              + m_scene.nodes[size_t(object)].name + "\", above it; not drawn there");
                continue;
            }
            walk(object, points.matrix(i) * world, Shading{}, depth + 1, 0, true);
        }
    }

    bool isVisible(int node) const
    {
        const int layer = displayLayerOf(*m_graph, node);
        // A node without a display layer passes null, leaving its own attributes to decide.
        return isRendered(m_driven->node(node), layer >= 0 ? &m_driven->node(layer) : nullptr);
    }

    // Per-instance and per-face shading groups of a mesh over what it
    // inherits from its transforms.
    void applyShadingGroups(int node, int instance, const Geometry &g, DrawItem *item) const
    {
        const int whole = m_groups->wholeObject(node, instance);
        std::vector<FaceGroup> faces = m_groups->perFace(node, instance);
        Shading base = wholeShading(*item);
        if (whole >= 0) {
            base = cachedShadingGroupColor(whole);
        } else if (!faces.empty() && faces.front().allFaces) {
            base = cachedShadingGroupColor(faces.front().group); // stands for the mesh
        }
        setWholeShading(item, base);
        item->vertexColored = base.vertexColors >= 0;
        faces.erase(std::remove_if(faces.begin(), faces.end(), [](const FaceGroup &f) { return f.allFaces; }),
                    faces.end());
        if (faces.empty() || g.triangleFaces.size() * 3 != g.triangles.size())
            return;
        // Faces not in any listed group keep the base shading, index 0.
        const size_t maxShadings = 65535;
        uint32_t faceCount = 0;
        for (uint32_t f : g.triangleFaces)
            faceCount = std::max(faceCount, f + 1);
        std::vector<uint16_t> faceShading(faceCount, 0);
        item->faceShadings.push_back(base);
        // Lists naming every face many times over are cut short rather
        // than walked for each of their groups.
        size_t budget = size_t(faceCount) * 16 + 4096;
        for (const FaceGroup &group : faces) {
            if (item->faceShadings.size() >= maxShadings || budget == 0)
                break;
            const uint16_t index = uint16_t(item->faceShadings.size());
            item->faceShadings.push_back(cachedShadingGroupColor(group.group));
            for (const auto &range : group.faces) {
                for (uint32_t f = range.first; f < faceCount && f <= range.second && budget > 0; ++f, --budget)
                    faceShading[f] = index;
                if (budget == 0)
                    break;
            }
        }
        auto perTriangle = std::make_shared<std::vector<uint16_t>>(g.triangleFaces.size());
        for (size_t t = 0; t < g.triangleFaces.size(); ++t)
            (*perTriangle)[t] = faceShading[g.triangleFaces[t]];
        item->triangleShading = perTriangle;
    }

    // A mesh instance to draw once every mesh's triangles are made.
    struct PendingDraw {
        int node;
        Mat4 world;
        Shading color;
        int instance;
        std::shared_ptr<const PolyMesh> mesh;
        int32_t path; // its entry in m_pathTree when describing, else -1
        uint32_t objectKeys; // its light links: an index into m_objectKeys
        size_t warningsAt; // the warnings the walk had given when it met the shape
    };

    // Every path walked, as its last node below the entry of its parent
    // path: one entry a visit, however long the names.
    struct PathEntry {
        int32_t parent;
        int node;
    };

    int32_t pathEntry(int node)
    {
        m_pathTree.push_back(PathEntry{m_dagPath.empty() ? -1 : m_dagPath.back(), node});
        return int32_t(m_pathTree.size() - 1);
    }

    // The full DAG path of an entry, "|group1|pCube1|pCubeShape1". Names
    // come from the file and may be of any length: a path beyond
    // MaxPathBytes keeps its end, and once the paths written reach
    // MaxDescribedPathBytes in all, the rest keep less.
    std::string pathText(int32_t entry)
    {
        const size_t MaxPathBytes = 1024, MaxDescribedPathBytes = size_t(32) << 20, ShortPathBytes = 64;
        const size_t limit = m_describedPathBytes < MaxDescribedPathBytes ? MaxPathBytes : ShortPathBytes;
        std::vector<const std::string *> names;
        size_t bytes = 0;
        for (int32_t e = entry; e >= 0 && bytes <= limit; e = m_pathTree[size_t(e)].parent) {
            names.push_back(&m_scene.nodes[size_t(m_pathTree[size_t(e)].node)].name);
            bytes += names.back()->size() + 1;
        }
        std::string path;
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            path += '|' + **it;
        if (path.size() > limit)
            path = "..." + path.substr(path.size() - limit);
        m_describedPathBytes += path.size();
        return path;
    }

    DescribedMesh describedMesh(const PendingDraw &p, const Geometry &g)
    {
        DescribedMesh d;
        d.path = pathText(p.path);
        d.vertices = p.mesh->vertexCount();
        d.faces = p.mesh->faceCount();
        d.triangles = g.triangles.size() / 3;
        const double inf = std::numeric_limits<double>::infinity();
        d.boxMin = {inf, inf, inf};
        d.boxMax = {-inf, -inf, -inf};
        for (size_t v = 0; v < p.mesh->vertexCount(); ++v) {
            const Vec3 w = p.world.mapPoint(p.mesh->point(v));
            d.boxMin = {std::min(d.boxMin.x, w.x), std::min(d.boxMin.y, w.y), std::min(d.boxMin.z, w.z)};
            d.boxMax = {std::max(d.boxMax.x, w.x), std::max(d.boxMax.y, w.y), std::max(d.boxMax.z, w.z)};
        }
        return d;
    }

    // A shape's geometry is worked out once the walk is done, with every
    // other shape's; its warnings then go where the walk stood.
    void drawMesh(int node, const Mat4 &world, const Shading &color, int instance)
    {
        const SceneNode &n = m_scene.nodes[size_t(node)];
        if (scalar(n, "io", 0.0) != 0.0)
            return; // history's original shape, never rendered
        // Each instance met makes one item at most.
        if (m_deferred.size() >= Budget::MaxDrawItems) {
            warnOnce(m_warnedItems, "more than " + std::to_string(Budget::MaxDrawItems)
                         + " objects to draw; the rest are left out");
            return;
        }
        m_deferred.push_back(PendingDraw{node, world, color, instance, nullptr, m_describe ? pathEntry(node) : -1,
                                         objectKeysOf(node), m_out->warnings.size()});
    }

    // The shapes' histories evaluated (surfaces tessellated) on every
    // thread, in the order the walk met them as far as the budget and the
    // warnings can tell.
    void drawShapes()
    {
        std::vector<int> shapes;
        std::unordered_map<int, size_t> order;
        for (const PendingDraw &d : m_deferred) {
            if (order.emplace(d.node, shapes.size()).second)
                shapes.push_back(d.node);
        }
        ShapeOutputs outputs(
            *m_graph, *m_driven, m_angleScale,
            [this](int node, const std::string &plug, Mat4 *out) { return plugMatrix(node, plug.c_str(), 0, out); },
            &m_account, [this](const SceneNode &n) { refuseGeometry(n); }, m_threads);
        if (m_dataOwner) {
            std::unordered_map<int, int> colorSets;
            for (const PendingDraw &d : m_deferred)
                colorSets.emplace(d.node, vertexColorSetOf(d));
            outputs.letOwnMeshesGo(std::move(colorSets));
        }
        outputs.prepare(shapes);
        std::vector<std::string> walked;
        walked.swap(m_out->warnings);
        size_t copied = 0;
        std::unordered_map<int, ShapeValue> values;
        // Those with geometry stay, in order, as the draws to make.
        size_t kept = 0;
        for (PendingDraw &d : m_deferred) {
            for (; copied < d.warningsAt && copied < walked.size(); ++copied)
                m_out->warnings.push_back(std::move(walked[copied]));
            auto known = values.find(d.node);
            if (known == values.end()) {
                ShapeOutputs::Outcome o = outputs.take(order[d.node]);
                if (!o.warning.empty() && m_warned.insert(d.node).second)
                    m_out->warnings.push_back(std::move(o.warning));
                for (std::string &line : o.notes)
                    m_out->warnings.push_back(std::move(line));
                known = values.emplace(d.node, std::move(o.value)).first;
                if (o.ownData)
                    m_ownData.emplace(d.node, o.own);
            }
            if (!m_ownData.count(d.node) && !drawable(d.node, known->second))
                continue;
            d.mesh = known->second.mesh;
            if (&m_deferred[kept] != &d)
                m_deferred[kept] = std::move(d);
            ++kept;
        }
        for (; copied < walked.size(); ++copied)
            m_out->warnings.push_back(std::move(walked[copied]));
        m_deferred.resize(kept);
        m_pending = std::move(m_deferred);
        m_deferred = std::vector<PendingDraw>();
    }

    bool drawable(int node, const ShapeValue &value)
    {
        if (value.mesh && value.mesh->faceCount() > 0)
            return true;
        const SceneNode &n = m_scene.nodes[size_t(node)];
        if (m_warned.insert(node).second)
            m_out->warnings.push_back(std::string(n.type == "mesh" ? "mesh" : "NURBS surface") + " \"" + n.name
                                      + "\" has no geometry that can be drawn; skipped");
        return false;
    }

    // Every mesh is cut into triangles once, however many instances draw
    // it, all meshes together on every core; each into its own geometry,
    // so the result is the same on any number of threads.
    void finishDrawing()
    {
        std::unordered_map<const void *, size_t> index;
        std::vector<const PendingDraw *> unique;
        std::vector<size_t> meshOf(m_pending.size());
        for (size_t k = 0; k < m_pending.size(); ++k) {
            const PendingDraw &p = m_pending[k];
            const void *key = p.mesh ? static_cast<const void *>(p.mesh.get())
                                     : static_cast<const void *>(m_scene.nodes[size_t(p.node)].mesh.get());
            const auto known = index.emplace(key, unique.size());
            if (known.second)
                unique.push_back(&p);
            meshOf[k] = known.first->second;
        }
        // Unless described, a mesh goes as soon as it is cut: the draws hold
        // it no longer. A shape's own data is built into its mesh then.
        std::vector<std::shared_ptr<const PolyMesh>> meshes(unique.size());
        std::vector<const ShapeOutputs::OwnMesh *> own(unique.size(), nullptr);
        for (size_t i = 0; i < unique.size(); ++i) {
            meshes[i] = unique[i]->mesh;
            if (!meshes[i])
                own[i] = &m_ownData.at(unique[i]->node);
        }
        if (!m_describe) {
            for (PendingDraw &p : m_pending)
                p.mesh.reset();
        }
        const auto facesOf = [&](size_t i) { return own[i] ? own[i]->faces : meshes[i]->faceCount(); };
        // Triangles are charged at their bound while the meshes are alive
        // beside them, then at what they hold once the meshes are gone,
        // with the rasteriser's scratch for the largest.
        std::vector<char> admitted(unique.size(), 0);
        std::vector<uint64_t> bound(unique.size(), 0);
        std::vector<int> colorSets(unique.size(), -1);
        for (size_t i = 0; i < unique.size(); ++i) {
            colorSets[i] = vertexColorSetOf(*unique[i]);
            bound[i] = own[i] ? own[i]->triangleBytes : triangleBytes(*meshes[i], colorSets[i]);
            admitted[i] = chargeGeometry(m_scene.nodes[size_t(unique[i]->node)], bound[i]);
        }
        std::vector<std::shared_ptr<Geometry>> triangles(unique.size());
        std::vector<char> failed(unique.size(), 0);
        const auto cut = [&](size_t i, int threads) {
            try {
                std::shared_ptr<const PolyMesh> mesh = std::move(meshes[i]);
                if (!mesh)
                    mesh = std::make_shared<PolyMesh>(
                        polyMeshFromInline(std::move(*m_dataOwner->nodes[size_t(unique[i]->node)].mesh), threads));
                triangles[i] = trianglesOf(*mesh, threads, colorSets[i]);
            } catch (const std::bad_alloc &) {
            }
            failed[i] = !triangles[i];
        };
        // A mesh of many faces is cut on every thread itself, one after
        // another; the rest share the threads, a mesh each.
        std::vector<size_t> small;
        for (size_t i = 0; i < unique.size(); ++i) {
            if (admitted[i] && facesOf(i) > FacesPerRun)
                cut(i, m_threads);
            else if (admitted[i])
                small.push_back(i);
        }
        // Built from the scene's data, they are cut a few at a time, and
        // what that data gave back returned between them: a mesh for every
        // other thread, as what is being made on each adds to it meanwhile.
        const size_t perBatch = std::max(1, m_threads / 2);
        for (size_t from = 0, to = 0; from < small.size(); from = to) {
            uint64_t bytes = 0;
            for (to = from; to < small.size() && (!m_dataOwner || to - from < perBatch || bytes < MinReturnedBytes);)
                bytes += bound[small[to++]];
            parallelFor(to - from, m_threads, [&](int, size_t j) { cut(small[from + j], 1); });
            if (m_dataOwner)
                returnFreedMemory();
        }
        for (size_t i = 0; i < unique.size(); ++i) {
            if (failed[i])
                m_out->warnings.push_back("mesh \"" + m_scene.nodes[size_t(unique[i]->node)].name
                                          + "\": not enough memory to cut it into triangles; left out");
        }
        std::vector<std::string> names(unique.size());
        for (size_t i = 0; i < unique.size(); ++i)
            names[i] = m_scene.nodes[size_t(unique[i]->node)].name;
        uint64_t released = m_account.history; // the meshes are triangles now
        for (size_t i = 0; i < unique.size(); ++i)
            released += admitted[i] ? bound[i] : 0;
        m_account.held -= std::min(m_account.held, released);
        m_account.history = 0;
        for (size_t i = 0; i < unique.size(); ++i) {
            if (!triangles[i])
                continue;
            const Geometry &g = *triangles[i];
            const uint64_t held = (g.positions.size() + g.normals.size() + g.colors.size()) * sizeof(float)
                + (g.triangles.size() + g.triangleFaces.size()) * sizeof(uint32_t);
            SceneNode named;
            named.name = names[i];
            if (!chargeGeometry(named, held, g.positions.size() / 3))
                triangles[i].reset();
        }
        for (size_t k = 0; k < m_pending.size(); ++k) {
            const PendingDraw &p = m_pending[k];
            const std::shared_ptr<const Geometry> g = triangles[meshOf[k]];
            if (!g || g->triangles.empty() || !chargeDrawItem(*g))
                continue;
            DrawItem item;
            item.geometry = g;
            item.world = p.world;
            setWholeShading(&item, p.color);
            applyShadingGroups(p.node, p.instance, *g, &item);
            item.lightSet = lightSetOf(p.objectKeys);
            m_out->items.push_back(std::move(item));
            if (m_describe)
                m_out->described.push_back(describedMesh(p, *g));
        }
        // The face of each triangle serves the shading groups only.
        for (size_t i = 0; m_dataOwner && i < triangles.size(); ++i) {
            if (triangles[i])
                triangles[i]->triangleFaces = std::vector<uint32_t>();
        }
        m_pending.clear();
        m_ownData.clear();
    }

    // The colour set of a drawn mesh its shading takes, from the cpvSets
    // its shape feeds; -1 where it takes none, and where history made the
    // mesh: the modelling steps do not carry colour sets.
    int vertexColorSetOf(const PendingDraw &p) const
    {
        const int whole = m_groups->wholeObject(p.node, p.instance);
        const Shading shading = whole >= 0 ? cachedShadingGroupColor(whole) : p.color;
        if (shading.vertexColors < 0 || m_graph->into(p.node, "i"))
            return -1;
        for (size_t li : m_incoming[size_t(shading.vertexColors)]) {
            const Link &l = m_links[li];
            const std::string &from = l.connection->sourceAttribute;
            const size_t open = from.find('[');
            if (l.source != p.node || open == std::string::npos || (from.compare(0, open, "clst") != 0
                                                                    && from.compare(0, open, "colorSet") != 0))
                continue;
            int set = -1;
            std::from_chars(from.data() + open + 1, from.data() + from.size(), set);
            return std::max(set, -1);
        }
        return -1;
    }

    // The walk's transforms down to node, top first.
    std::vector<int> walkPathTo(int node) const
    {
        std::vector<int> path = m_walkPath;
        path.push_back(node);
        return path;
    }

    // Objects linked alike share their keys: most share the first, none.
    uint32_t objectKeysOf(int node)
    {
        if (m_objectKeys.empty())
            m_objectKeys.push_back(m_lightLinks->noKeys());
        if (!m_lightLinks->active())
            return 0;
        const LightLinks::Keys *keys = m_lightLinks->objectKeys(walkPathTo(node));
        const auto known = m_objectKeyIndex.emplace(keys, uint32_t(m_objectKeys.size()));
        if (known.second)
            m_objectKeys.push_back(keys);
        return known.first->second;
    }

    // The light set of an item (0: every light), from the keys of the
    // object and of every light; worked out once for each keys.
    uint32_t lightSetOf(uint32_t objectKeys)
    {
        // The sets the rasteriser keeps, in lights named over all of them.
        const size_t MaxLightSetEntries = size_t(1) << 18;
        if (m_lightSetOfKeys.size() < m_objectKeys.size())
            m_lightSetOfKeys.resize(m_objectKeys.size(), -1);
        int64_t &known = m_lightSetOfKeys[objectKeys];
        if (known >= 0)
            return uint32_t(known);
        // And the work of telling which light lights what.
        const uint64_t MaxLinkWork = uint64_t(1) << 28;
        if (!m_lightsSet) {
            m_lightLinks->setLights(m_lightKeys);
            m_lightsSet = true;
        }
        known = 0;
        if (m_lightLinkWork > MaxLinkWork) {
            warnOnce(m_warnedLightSets, "too many light links; some objects are lit by every light");
            return 0;
        }
        std::vector<uint32_t> lit = m_lightLinks->lightsOf(*m_objectKeys[objectKeys], &m_lightLinkWork);
        if (lit.size() == m_lightKeys.size())
            return 0;
        const auto found = m_lightSetIndex.find(lit);
        if (found != m_lightSetIndex.end()) {
            known = found->second;
            return uint32_t(known);
        }
        if (m_lightSetEntries + lit.size() + 1 > MaxLightSetEntries) {
            warnOnce(m_warnedLightSets, "too many light links; some objects are lit by every light");
            return 0;
        }
        m_lightSetEntries += lit.size() + 1;
        m_out->lightSets.push_back(lit);
        known = int64_t(m_out->lightSets.size());
        m_lightSetIndex.emplace(std::move(lit), uint32_t(known));
        return uint32_t(known);
    }

    // Each instance draws all its triangles again, so they count per item.
    bool chargeDrawItem(const Geometry &g)
    {
        if (m_out->items.size() >= Budget::MaxDrawItems) {
            warnOnce(m_warnedItems, "more than " + std::to_string(Budget::MaxDrawItems)
                         + " objects to draw; the rest are left out");
            return false;
        }
        const uint64_t triangles = g.triangles.size() / 3;
        // Compared by subtraction: m_triangles never exceeds the limit, so the difference cannot
        // wrap, whereas a sum might. A mesh too large is left out, but smaller ones after it may
        // still fit.
        if (triangles > Budget::MaxTriangles - m_triangles) {
            warnOnce(m_warnedTriangles, "more than " + std::to_string(Budget::MaxTriangles)
                         + " triangles to draw; some objects are left out");
            return false;
        }
        m_triangles += triangles;
        return true;
    }

    const MayaScene &m_scene;
    EvaluatedScene *m_out;
    int m_threads;
    bool m_describe;
    MayaScene *m_dataOwner = nullptr; // m_scene, when its mesh data may be taken
    // The shapes drawing their own data alone: their meshes are built
    // again from it as they are cut, so that the data and all the meshes
    // are not held together.
    std::unordered_map<int, ShapeOutputs::OwnMesh> m_ownData;
    std::vector<PendingDraw> m_pending;
    std::vector<PendingDraw> m_deferred; // met by the walk, their geometry not worked out yet
    std::vector<int32_t> m_dagPath; // when describing: the path entries of the transforms being walked
    std::vector<PathEntry> m_pathTree;
    size_t m_describedPathBytes = 0;
    double m_angleScale;
    std::vector<Link> m_links;
    std::vector<std::vector<size_t>> m_incoming;
    std::vector<std::vector<int>> m_children;
    InstanceNumbers m_instances;
    std::unique_ptr<SceneGraph> m_graph;
    std::unique_ptr<DrivenValues> m_driven;
    std::unique_ptr<ShadingGroups> m_groups;
    std::unique_ptr<LightLinks> m_lightLinks;
    std::vector<int> m_walkPath; // the transforms the walk is below
    std::vector<const LightLinks::Keys *> m_lightKeys; // one per light found
    std::vector<const LightLinks::Keys *> m_objectKeys;
    std::unordered_map<const LightLinks::Keys *, uint32_t> m_objectKeyIndex;
    std::vector<int64_t> m_lightSetOfKeys; // per object keys: its light set, -1 until known
    std::map<std::vector<uint32_t>, uint32_t> m_lightSetIndex;
    size_t m_lightSetEntries = 0;
    uint64_t m_lightLinkWork = 0;
    bool m_lightsSet = false; // m_lightLinks knows the lights found
    bool m_warnedLightSets = false;
    std::unique_ptr<Constraints> m_constraints;
    std::unique_ptr<RenderLayers> m_layers;
    int m_layerDepth = 0;
    std::unordered_map<int, int> m_shadingGroup;
    std::unordered_set<int> m_warned;
    mutable std::unordered_map<int, Mat4> m_worlds;
    mutable std::unordered_set<int> m_placing;
    mutable int m_constraintNesting = 0;
    mutable std::unordered_map<int, Shading> m_groupColor;
    std::unique_ptr<TextureNetworks> m_networks;
    std::vector<char> m_onPath;
    std::string m_failure;
    uint64_t m_paths = 0;
    uint64_t m_triangles = 0;
    GeometryAccount m_account;
    uint64_t m_largestVertexCount = 0;
    bool m_warnedGeometry = false;
    bool m_warnedPaths = false;
    bool m_warnedItems = false;
    bool m_warnedTriangles = false;
};

} // namespace

Mat4 localTransform(const SceneNode &n, double angleScale)
{
    const Vec3 zero{0, 0, 0};
    const Vec3 t = triple(n, "t", zero);
    const Vec3 r = triple(n, "r", zero) * angleScale;
    const Vec3 s = triple(n, "s", {1, 1, 1});
    static const char *const shearComponents[3] = {"shxy", "shxz", "shyz"};
    const Vec3 sh = triple(n, "sh", zero, shearComponents);
    const Vec3 rp = triple(n, "rp", zero), sp = triple(n, "sp", zero);
    const Vec3 rpt = triple(n, "rpt", zero), spt = triple(n, "spt", zero);
    const Vec3 ra = triple(n, "ra", zero) * angleScale;
    const int order = intInRange(scalar(n, "ro", 0.0), 0, 5, 0);

    Mat4 shear;
    shear.m[1][0] = sh.x;
    shear.m[2][0] = sh.y;
    shear.m[2][1] = sh.z;
    // Maya: [Sp]^-1 [S] [Sh] [Sp] [St] [Rp]^-1 [Ro] [R] [Rp] [Rt] [T]
    return Mat4::translation(zero - sp) * Mat4::scaling(s) * shear * Mat4::translation(sp) * Mat4::translation(spt)
        * Mat4::translation(zero - rp) * eulerRotation(ra, 0) * eulerRotation(r, order) * Mat4::translation(rp)
        * Mat4::translation(rpt) * Mat4::translation(t);
}

CameraView framingCamera(const Vec3 &boxMin, const Vec3 &boxMax, double aspect)
{
    CameraView view;
    view.framesScene = true;
    const Vec3 centre = (boxMin + boxMax) * 0.5;
    // Half the diagonal is the radius of a sphere around the box, which fits from any direction. A
    // single point, or a box with NaN or infinite extent, gets a radius of 1 so that the distance
    // stays usable.
    double radius = length(boxMax - boxMin) * 0.5;
    if (!(radius > 1e-9) || !std::isfinite(radius))
        radius = 1.0;
    // Maya's default perspective camera sits at (28, 21, 28) looking at the
    // origin; keep its direction and focal length.
    const Vec3 back = normalized(Vec3{28.0, 21.0, 28.0});
    // The aperture is in inches and the focal length in millimetres, hence 25.4. The result is the
    // tangent of half the view angle: an aperture of 1 at a focal length of 25.4 gives 0.5.
    const double halfWidth = view.horizontalAperture * 25.4 * 0.5 / view.focalLength;
    const double halfHeight = halfWidth / std::max(aspect, 1e-6);
    // The narrower direction decides, so the sphere fits both across and up. A wide image is
    // limited by its height.
    const double halfAngle = std::atan(std::min(halfWidth, halfHeight));
    // The sine is used because the view's edge has to touch the sphere, not a flat disc through
    // its centre. Radius 1 at a half angle of 30 degrees gives 2, or 2.1 with the margin.
    const double distance = radius / std::sin(halfAngle) * 1.05;
    const Vec3 eye = centre + back * distance;
    // A camera looks along its own -Z, so +Z points from the scene back to the eye.
    const Vec3 z = back;
    const Vec3 x = normalized(cross(Vec3{0.0, 1.0, 0.0}, z));
    const Vec3 y = cross(z, x);
    Mat4 m;
    // The axes go into the rows and the eye into row 3, matching the row-vector convention of the
    // other matrices.
    m.m[0][0] = x.x; m.m[0][1] = x.y; m.m[0][2] = x.z;
    m.m[1][0] = y.x; m.m[1][1] = y.y; m.m[1][2] = y.z;
    m.m[2][0] = z.x; m.m[2][1] = z.y; m.m[2][2] = z.z;
    m.m[3][0] = eye.x; m.m[3][1] = eye.y; m.m[3][2] = eye.z;
    view.world = m;
    // Clipping lies half a radius outside the sphere: radius 1 at distance 2.1 gives 0.6 to 3.6.
    // For wide angles the difference can fall to zero or below, and the near plane then becomes a
    // small share of the distance.
    view.nearClip = std::max(distance - radius * 1.5, distance * 1e-4);
    view.farClip = distance + radius * 1.5;
    return view;
}

bool evaluateScene(const MayaScene &scene, const std::string &cameraName, EvaluatedScene *out, std::string *error,
                   int threads, bool describe, uint64_t geometryBytes)
{
    Evaluator evaluator(scene, out, threads > 0 ? threads : availableCores(), describe, geometryBytes);
    return evaluator.run(cameraName, error);
}

bool evaluateSceneOnce(MayaScene *scene, const std::string &cameraName, EvaluatedScene *out, std::string *error,
                       int threads, bool describe, uint64_t geometryBytes)
{
    Evaluator evaluator(*scene, out, threads > 0 ? threads : availableCores(), describe, geometryBytes);
    // Described meshes are counted from the meshes themselves.
    if (!describe)
        evaluator.takeMeshDataFrom(scene);
    return evaluator.run(cameraName, error);
}

} // namespace MayaPreview
