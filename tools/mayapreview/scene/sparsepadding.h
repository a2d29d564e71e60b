/*
    The one allowance both readers draw on for the gaps sparse indices
    leave in a mesh's arrays (".vt[9000]" after ".vt[0:7]").
*/
#ifndef MAYAPREVIEW_SPARSEPADDING_H
#define MAYAPREVIEW_SPARSEPADDING_H

#include "mayapreview/scene/mayascene.h"

#include <cstddef>

namespace MayaPreview
{

// Gaps are filled, and each is plausible on its own, but repeated over many
// meshes they would allocate the file's size many times over: all gaps of
// one file together hold no more elements than the file has bytes.
class SparsePadding
{
public:
    explicit SparsePadding(size_t fileSize)
        : m_left(fileSize)
    {
    }

    // Whether an array of `size` elements may grow to `wanted`; the first
    // refusal warns in the scene.
    bool charge(size_t size, size_t wanted, MayaScene *scene)
    {
        if (wanted <= size)
            return true;
        if (wanted - size > m_left) {
            if (!m_warned)
                scene->warnings.push_back("sparse mesh indices ask for more data than the file holds; "
                                          "some mesh data is left out");
            m_warned = true;
            return false;
        }
        m_left -= wanted - size;
        return true;
    }

private:
    size_t m_left;
    bool m_warned = false;
};

} // namespace MayaPreview

#endif
