// User resources: the host's own device objects, released before a device reset and made
// again after it, through callbacks kept in a list (newest first).
#include "render/frame.h"
#include "utils/internal.h"

using qz::utils::TrackedAlloc;
using qz::utils::TrackedFree;

namespace {

constexpr const char* kSource = "zarKernel\\zar3DAPI";

struct UserResource {
    ZAR3DAPI_USERRES_CALLBACK callback;
    void* data;
    UserResource* next;
    bool destroyed;  // destroyed during a walk; freed when the walk ends
};

struct UserResources {
    UserResource* head = nullptr;
    int walking = 0;
    bool anyDestroyed = false;
};
UserResources g;

void Unlink(UserResource* r) {
    for (UserResource** link = &g.head; *link; link = &(*link)->next) {
        if (*link == r) {
            *link = r->next;
            return;
        }
    }
}

void FreeDestroyed() {
    for (UserResource** link = &g.head; *link;) {
        UserResource* r = *link;
        if (r->destroyed) {
            *link = r->next;
            TrackedFree(r);
        } else {
            link = &r->next;
        }
    }
    g.anyDestroyed = false;
}

}  // namespace

namespace qz::render {

void CallUserResources(USERRES_ACTION action) {
    ++g.walking;
    for (UserResource* r = g.head; r;) {
        // Records destroyed by a callback stay in the list, marked, until the walk is over,
        // so the next one is always readable.
        UserResource* next = r->next;
        if (!r->destroyed) r->callback(action, r->data);
        r = next;
    }
    if (--g.walking == 0 && g.anyDestroyed) FreeDestroyed();
}

}  // namespace qz::render

QZ_API void* zar3DAPI_CreateUserResource(ZAR3DAPI_USERRES_CALLBACK callback, void* data) {
    if (!callback) return nullptr;
    auto* r = static_cast<UserResource*>(TrackedAlloc(sizeof(UserResource), kSource, __LINE__));
    if (!r) return nullptr;
    r->callback = callback;
    r->data = data;
    r->destroyed = false;
    r->next = g.head;
    g.head = r;
    return r;
}

QZ_API void zar3DAPI_DestroyUserResource(void* handle) {
    for (UserResource* r = g.head; r; r = r->next) {
        if (r != handle || r->destroyed) continue;
        if (g.walking) {
            r->destroyed = true;
            g.anyDestroyed = true;
        } else {
            Unlink(r);
            TrackedFree(r);
        }
        return;
    }
}
