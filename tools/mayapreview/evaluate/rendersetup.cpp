/*
 * Works out what a render setup layer draws and which attribute values it changes, by walking the
 * tree of collections below the layer's node. Each collection is resolved through its selector to
 * a list of node indices, which joins the layer's members and is handed to the overrides directly
 * below that collection. One Reader serves one layer: its result and its two running counters span
 * the whole walk. When the collection or matching limit is passed, what was gathered so far is
 * still returned, with a warning. A separate lookup maps legacy layers to the setup nodes standing
 * over them.
 */
#include "mayapreview/evaluate/rendersetup.h"

#include "mayapreview/evaluate/lightnodes.h"
#include "mayapreview/scene/attributenames.h"
#include "mayapreview/scene/nodevalues.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace MayaPreview
{

namespace
{

// Collections nest; deeper than this is taken for a loop in a damaged file.
const int MaxNesting = 32;
// Counted over the whole layer, not per level: a loop whose collections branch could grow very
// large before the depth limit alone stopped it.
const size_t MaxCollections = 4096;
const size_t MaxPatternWords = 256;
// Name comparisons over all collections, words and nodes together.
const uint64_t MaxMatchWork = 50000000;

bool isTransformType(const std::string &t)
{
    return t == "transform" || t == "joint" || t == "lodGroup" || t == "instancer";
}

// Light shapes count as shapes too, so filter 2 picks lights as well as geometry.
bool isShapeType(const std::string &t)
{
    return t == "mesh" || t == "nurbsSurface" || t == "nurbsCurve" || t == "subdiv" || t == "locator"
        || t == "camera" || t == "particle" || t == "nParticle" || isLightShape(t);
}

// Applies to pattern matches alone. A node whose type is in neither list above can be picked by a
// pattern under filter 0 or by name through .ssl.
bool passesFilter(const SceneNode &n, int filter)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        return isTransformType(n.type);
    case 2:
        return isShapeType(n.type);
    case 4:
        return isLightShape(n.type);
    case 6:
        return isTransformType(n.type) || isShapeType(n.type);
    default:
        return false;
    }
}

// Glob matching where "*" and "?" stay within one namespace level; the
// usual backtracking to the last star keeps it within length products.
bool globMatches(const char *p, const char *pEnd, const char *s, const char *sEnd)
{
    // star is the last "*" seen and resume the first character it has not yet swallowed. For "a*c"
    // against "abcc" the star first takes nothing, then "b", then "bc", after which the final "c"
    // matches and both strings end together.
    const char *star = nullptr;
    const char *resume = nullptr;
    while (s != sEnd) {
        if (p != pEnd && *p == '*') {
            star = p++;
            resume = s;
        } else if (p != pEnd && (*p == *s || (*p == '?' && *s != ':'))) {
            ++p;
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. A ":" cannot be swallowed, so "*" fails on "ns:ball" while "*:*" matches it.
            ++s;
        } else if (star && *resume != ':') {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; trailing stars may stand for nothing, anything else left in the pattern
    // is a mismatch.
    while (p != pEnd && *p == '*')
        ++p;
    return p == pEnd;
}

// Matching costs up to the product of the lengths: names and words past
// any real one's length match nothing.
const size_t MaxMatchedLength = 1024;

bool nameMatches(const std::string &word, const std::string &name)
{
    if (word.size() > MaxMatchedLength || name.size() > MaxMatchedLength)
        return false;
    std::string pattern = word;
    std::string subject = name;
    // A DAG path's last name names the node.
    const size_t bar = pattern.rfind('|');
    if (bar != std::string::npos)
        pattern.erase(0, bar + 1);
    // Dropping the namespace on both sides makes "::ball*" match "a:b:ball1", compared as "ball*"
    // with "ball1". Without "::" the whole name, namespaces included, has to match.
    if (pattern.compare(0, 2, "::") == 0) {
        pattern.erase(0, 2);
        const size_t colon = subject.rfind(':');
        if (colon != std::string::npos)
            subject.erase(0, colon + 1);
    }
    return globMatches(pattern.data(), pattern.data() + pattern.size(), subject.data(),
                       subject.data() + subject.size());
}

std::vector<std::string> patternWords(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    // The added blank flushes the last word. Empty words are never stored, so callers may read a
    // word's first character.
    for (char c : text + ' ') {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty() && words.size() < MaxPatternWords)
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

bool enabled(const SceneNode &n)
{
    return scalar(n, "se", 1.0) != 0.0;
}

class Reader
{
public:
    // Indexes the parent links once, so that finding a node's children needs no scan over all
    // links at each step of the walk.
    explicit Reader(const SceneGraph &graph)
        : m_graph(graph)
        , m_scene(graph.scene)
    {
        for (const SceneLink &l : graph.links) {
            if (l.connection->sourceAttribute == "lit" && l.connection->destinationAttribute == "pls")
                m_children[l.source].push_back(l.destination);
        }
    }

    // Moves the result out, so a Reader is good for one call.
    RenderSetupContent read(int layer)
    {
        readChildren(layer, nullptr, 0);
        return std::move(m_out);
    }

private:
    // The nodes whose .pls the parent's .lit feeds, in file order.
    std::vector<int> childrenOf(int parent) const
    {
        const auto it = m_children.find(parent);
        return it == m_children.end() ? std::vector<int>() : it->second;
    }

    void readChildren(int parent, const std::vector<int> *parentSelection, int depth)
    {
        // The layer's own children are read at depth 0; a chain of links that returns to itself
        // ends here.
        if (depth > MaxNesting)
            return;
        for (int child : childrenOf(parent)) {
            const SceneNode &n = m_scene.nodes[size_t(child)];
            if (!enabled(n))
                continue;
            // An override needs the selection of the collection it hangs from; one directly below
            // the layer has none and is passed over.
            if ((n.type == "absOverride" || n.type == "relOverride") && parentSelection) {
                applyOverride(n, *parentSelection);
            } else if (n.type == "collection") {
                // The count is never reset, so once it is past the limit every level still being
                // read stops at its next enabled collection.
                if (++m_collections > MaxCollections) {
                    warn("more than " + std::to_string(MaxCollections) + " collections; the rest are left out");
                    return;
                }
                const std::vector<int> selection = selected(child);
                m_out.members.insert(selection.begin(), selection.end());
                readChildren(child, &selection, depth + 1);
            }
        }
    }

    void applyOverride(const SceneNode &o, const std::vector<int> &selection)
    {
        const AttributeValue *attribute = o.attribute("atr");
        if (!attribute || !attribute->isText || attribute->text.empty())
            return;
        const bool relative = o.type == "relOverride";
        const AttributeValue *value = o.attribute("atv");
        const AttributeValue *multiply = o.attribute("mul");
        const AttributeValue *offset = o.attribute("ofs");
        // An override without a usable value is dropped before any node is touched; a relative one
        // needs just one of .mul and .ofs.
        if (!relative && (!value || value->numbers.empty()))
            return;
        if (relative && (!multiply || multiply->numbers.empty()) && (!offset || offset->numbers.empty()))
            return;
        for (int node : selection) {
            const SceneNode &target = m_scene.nodes[size_t(node)];
            // The key depends on the target's type, so it is worked out per node, and
            // relativeValue looks up the original under that same key.
            const std::string key = shortAttributeName(target.type, attribute->text);
            m_out.overrides.push_back({node, key, relative ? relativeValue(target, key, multiply, offset) : *value});
        }
    }

    // original x multiply + offset, component by component, the original
    // as the file sets it (Maya's default where it does not: 1 for scale
    // and visibility, 0 otherwise).
    static AttributeValue relativeValue(const SceneNode &target, const std::string &key,
                                        const AttributeValue *multiply, const AttributeValue *offset)
    {
        // The longer of the two lists sets the number of components, at most 16; a missing factor
        // counts as 1 and a missing offset as 0. With .mul 2 and .ofs 0.5, an unset sx gives 1 x 2
        // + 0.5 = 2.5, an unset tx 0.5. The original is read from the scene, not from overrides
        // gathered earlier, so two relative overrides on one attribute do not build on each other.
        const size_t count = std::max(multiply ? multiply->numbers.size() : 0, offset ? offset->numbers.size() : 0);
        const bool unitDefault = key == "s" || key == "sx" || key == "sy" || key == "sz" || key == "v";
        const AttributeValue *original = target.attribute(key);
        AttributeValue out;
        for (size_t i = 0; i < std::min<size_t>(count, 16); ++i) {
            const double o = original && !original->isText && i < original->numbers.size() ? original->numbers[i]
                                                                                            : (unitDefault ? 1.0 : 0.0);
            const double m = multiply && i < multiply->numbers.size() ? multiply->numbers[i] : 1.0;
            const double a = offset && i < offset->numbers.size() ? offset->numbers[i] : 0.0;
            out.numbers.push_back(o * m + a);
        }
        return out;
    }

    std::vector<int> selected(int collection)
    {
        const SceneLink *sel = m_graph.into(collection, "sel");
        if (!sel)
            return {};
        return selectorResult(sel->source, 0);
    }

    // What a selector picks, in node order.
    std::vector<int> selectorResult(int selector, int depth)
    {
        const SceneNode &s = m_scene.nodes[size_t(selector)];
        // Each call allocates and scans arrays as long as the node list, so that length is charged
        // even when there is no pattern. The total is kept, so after the limit every later
        // selector yields an empty list.
        m_work += m_scene.nodes.size();
        if (m_work > MaxMatchWork) {
            warn("render setup collections name too many nodes; the rest of the layer is left out");
            return {};
        }
        // One flag per node: a node named by both .pat and .ssl appears once in the result.
        std::vector<char> chosen(m_scene.nodes.size(), 0);
        const int filter = int(scalar(s, "tf", 1.0));
        if (const AttributeValue *pattern = s.attribute("pat"); pattern && pattern->isText)
            matchPattern(patternWords(pattern->text), filter, &chosen);
        if (const AttributeValue *stat = s.attribute("ssl"); stat && stat->isText) {
            for (const std::string &name : patternWords(stat->text)) {
                const int node = m_scene.findNode(name);
                if (node >= 0)
                    chosen[size_t(node)] = 1;
            }
        }
        // A nested collection chooses among its parent's choice and what
        // lies below it.
        if (const SceneLink *in = m_graph.into(selector, "in"); in && depth < MaxNesting) {
            // This narrowing comes last and so also removes .ssl names that lie outside the outer
            // choice. The depth limit ends a chain of .in links that loops.
            const std::vector<int> outer = selectorResult(in->source, depth + 1);
            std::vector<char> within(m_scene.nodes.size(), 0);
            for (int node : outer)
                within[size_t(node)] = 1;
            for (size_t i = 0; i < chosen.size(); ++i) {
                if (chosen[i] && !below(int(i), within))
                    chosen[i] = 0;
            }
        }
        std::vector<int> out;
        for (size_t i = 0; i < chosen.size(); ++i) {
            if (chosen[i])
                out.push_back(int(i));
        }
        return out;
    }

    // A node counts as below itself. The walk goes up through first parents, and the step limit
    // ends it if the parents form a loop.
    bool below(int node, const std::vector<char> &set) const
    {
        for (int depth = 0; node >= 0 && depth < 512; ++depth) {
            if (set[size_t(node)])
                return true;
            const std::vector<int> &parents = m_scene.nodes[size_t(node)].parents;
            node = parents.empty() ? -1 : parents.front();
        }
        return false;
    }

    void matchPattern(const std::vector<std::string> &words, int filter, std::vector<char> *chosen)
    {
        bool anyInclusion = false;
        for (const std::string &w : words)
            anyInclusion = anyInclusion || w[0] != '-';
        for (size_t i = 0; i < m_scene.nodes.size(); ++i) {
            const SceneNode &n = m_scene.nodes[i];
            if (!passesFilter(n, filter))
                continue;
            // With 10,000 nodes passing the filter and 256 words, one pattern costs 2,560,000 of
            // the 50,000,000 allowed.
            m_work += words.size();
            if (m_work > MaxMatchWork) {
                warn("render setup collections name too many nodes; the rest of the layer is left out");
                return;
            }
            bool in = !anyInclusion;
            for (const std::string &w : words) {
                const bool exclusion = w[0] == '-';
                // Words act in order, and a name is compared only where a match would change the
                // state. For "ball*, -ball2" the node ball2 is taken in and then out; with
                // "-ball2, ball*" the exclusion comes while it is still out, has no effect, and
                // ball2 stays in.
                if (exclusion == in && nameMatches(exclusion ? w.substr(1) : w, n.name))
                    in = !exclusion;
            }
            if (in)
                (*chosen)[i] = 1;
        }
    }

    // Keeps the first message; later ones are dropped.
    void warn(const std::string &message)
    {
        if (m_out.warning.empty())
            m_out.warning = message;
    }

    // Held by reference, so the graph has to outlive the Reader.
    const SceneGraph &m_graph;
    const MayaScene &m_scene;
    RenderSetupContent m_out;
    std::unordered_map<int, std::vector<int>> m_children;
    size_t m_collections = 0;
    uint64_t m_work = 0;
};

} // namespace

std::unordered_map<int, int> renderSetupLayers(const SceneGraph &graph)
{
    std::unordered_map<int, int> out;
    for (size_t i = 0; i < graph.scene.nodes.size(); ++i) {
        if (graph.scene.nodes[i].type != "renderSetupLayer")
            continue;
        // Keyed by the legacy layer, with the setup node as value. Where two setup nodes are
        // linked to one legacy layer, emplace keeps the one earlier in the node list; a setup node
        // without the link is left out.
        if (const SceneLink *link = graph.into(int(i), "lrl"))
            out.emplace(link->source, int(i));
    }
    return out;
}

RenderSetupContent renderSetupContent(const SceneGraph &graph, int renderSetupLayer)
{
    return Reader(graph).read(renderSetupLayer);
}

} // namespace MayaPreview
