// The drawing commands. Until the vertex stages run here, each consumes its vertices, so that the vertex and
// index addresses move on exactly as a drawn command leaves them.
#include "lle.ge.Core.h"
#include "lle.ge.VertexDecoder.h"
#include "lle.ge.h"
#include "temvo.log.h"

namespace lle::ge {

void LoadBuffers() {}

// Moves the vertex or index address past count vertices of the current vertex type.
void Core::skipVertices(uint32_t count)
{
    switch (vertex_type.it) {
    case 0:
        m_BD400118 += count * uint32_t(VertexDecoder::Select()->vertexSize);
        break;
    case 1:
        m_BD40011C += count;
        break;
    case 2:
        m_BD40011C += 2 * count;
        break;
    default:
        break;  // no index format: nothing is read
    }
}

void Core::DrawPrimitives(unsigned int type, unsigned int count)
{
    GE_LOG(5, "PRIM %s count=%d", prim_name[type], count);
    LoadBuffers();
    skipVertices(count);
}

void Core::DrawPatches(unsigned int ucount, unsigned int vcount)
{
    GE_LOG(5, "BEZIER ucount=%d, vcount=%d", ucount, vcount);
    LoadBuffers();
    skipVertices(ucount * vcount);
}

void Core::DrawPatches(unsigned int ucount, unsigned int vcount, unsigned int uf, unsigned int vf)
{
    GE_LOG(5, "SPLINE ucount=%d, vcount=%d, uf=%d, vf=%d", ucount, vcount, uf, vf);
    LoadBuffers();
    skipVertices(ucount * vcount);
}

bool Core::TestBBox(unsigned int count)
{
    if (count == 0)
        return true;
    skipVertices(count);
    return true;  // nothing is judged yet: the box may be visible
}

void Core::DoTransfer(bool) {}

} // namespace lle::ge
