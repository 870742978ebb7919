#pragma once
// The resource table embedded into the kernel library at build time (generated from the
// manifest in resources/). A resource is named by its type (a text such as "image", or a
// number such as RT_ICON) and its numeric identifier.
#include <cstddef>

namespace qz::win {

struct EmbeddedResource {
    const char* typeName;  // null when the type is a number
    unsigned typeId;       // 0 when the type is a text
    unsigned id;
    const unsigned char* data;
    size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const size_t kEmbeddedResourceCount;

}  // namespace qz::win
