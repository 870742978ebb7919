// The primitive manager against a plain model of its rules, over random sequences of creations
// (shared or not), destructions, nested queues, invalidation and restoring: which container each
// primitive is in, its base vertex and index, the buffers' contents and the report must all be
// what the model gives. The model lays a container out from scratch at every build and looks
// names up by walking its list, so any shortcut in the manager that answers differently shows.
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/render/fixture.h"

namespace {

using render_test::Printed;
using render_test::RenderWithConsoleFixture;

// Both formats begin with the position, so the first two floats of a vertex can carry a primitive
// id and a vertex number whichever is drawn. The strides are 12 and 16 bytes, both whole numbers
// of floats.
constexpr ULONG kFormats[] = {0x002, 0x042};  // XYZ; XYZ | DIFFUSE
// Join refuses a total that reaches this value, so a container holds at most 65534 vertices and
// each absolute index fits in 16 bits.
constexpr ULONG kVertexLimit = 65535;
// The names are chosen to collide. "rock" and "ROCK" differ only in case, while "Pile2" and
// "PILE3" match the names that Close gives to the second and third containers of a queue called
// "pile", so shared primitives can also join containers made by a queue.
const char* const kNames[] = {"rock", "ROCK", "pile", "Pile2", "PILE3", "tree"};
const char* const kQueueNames[] = {"pile", "PILE", "rock"};

// The id is the key in prims and is also written into the vertices, which lets CheckContents tell
// whose data a buffer range holds.
struct ModelPrimitive {
    void* handle = nullptr;
    int id = 0;
    ULONG fvf = 0, vertices = 0;
    std::vector<unsigned short> relative;  // the indices as given, before any rebasing
    int container = -1;                    // model container id; -1 while pending
    ULONG base = 0, baseIndex = 0;
};

struct ModelContainer {
    int id = 0;
    std::string name;
    ULONG fvf = 0;
    std::vector<int> members;  // primitive ids in joining order
    bool built = false;
    // Destroy does not lower this total; only Layout recomputes it. With two members of 25000 and
    // one destroyed, it stays 50000, so a newcomer of 20000 is refused although only 25000
    // vertices are live.
    ULONG totalVertices = 0;
    // What the last layout found: the report shows it until the next one.
    ULONG vertexBytes = 0, indexBytes = 0, count = 0;
};

bool SameName(const std::string& a, const std::string& b) { return strncasecmp(a.c_str(), b.c_str(), 256) == 0; }

// Step applies one random operation to the manager and to this model, then Check compares the two.
// The map prims owns the primitives; containers and pending refer to them by id, so a primitive
// must be in prims before Layout runs over it, and its id must leave those lists when it is
// destroyed.
class PrimitiveModel : public RenderWithConsoleFixture {
protected:
    std::map<int, ModelPrimitive> prims;
    // The order matters twice: a shared primitive joins the first container whose name matches,
    // and the report prints containers in this order.
    std::vector<ModelContainer> containers;  // in list order
    std::vector<int> pending;                // in creation order
    // The innermost open queue is at the back.
    std::vector<std::string> queues;
    // The counters run on across seeds, so no id is used twice. At most 1800 primitives are
    // created, few enough for a float to hold each id exactly.
    int nextId = 0, nextContainer = 0;

    // The pointer goes into the vector, so it holds only until containers gains or loses an
    // element.
    ModelContainer* ContainerOf(int id) {
        for (ModelContainer& c : containers)
            if (c.id == id) return &c;
        return nullptr;
    }

    // Places members end to end in joining order and refreshes all that the report shows. Members
    // of 3, 4 and 5 vertices get bases 0, 3 and 7; once the second has gone, the next layout moves
    // the third to 3.
    void Layout(ModelContainer& c) {
        ULONG vertices = 0, indices = 0, vertexBytes = 0, indexBytes = 0;
        for (int id : c.members) {
            ModelPrimitive& p = prims[id];
            p.base = vertices;
            p.baseIndex = indices;
            vertices += p.vertices;
            indices += (ULONG)p.relative.size();
            vertexBytes += p.vertices * zar3DAPI_VertexSize(p.fvf);
            indexBytes += 2 * (ULONG)p.relative.size();
        }
        c.totalVertices = vertices;
        c.vertexBytes = vertexBytes;
        c.indexBytes = indexBytes;
        c.count = (ULONG)c.members.size();
        c.built = true;
    }

    // A refusal changes nothing in either argument, so the caller can drop the primitive or try
    // another container.
    bool Join(ModelContainer& c, ModelPrimitive& p) {
        if (c.fvf != p.fvf || c.totalVertices + p.vertices >= kVertexLimit) return false;
        c.members.push_back(p.id);
        p.container = c.id;
        // Joining a built container lays all of it out again, which closes gaps left by destroyed
        // members. An unbuilt one only counts the vertices, since its bases are set by a later
        // Layout.
        if (c.built) Layout(c);
        else c.totalVertices += p.vertices;
        return true;
    }

    void Create(std::mt19937& rng) {
        ModelPrimitive p;
        p.id = nextId++;
        p.fvf = kFormats[rng() % 2];
        // Mostly small meshes, now and then one big enough to fill a container in a few.
        p.vertices = rng() % 8 == 0 ? 15000 + rng() % 15000 : 1 + rng() % 40;
        p.relative.resize(3 * (1 + rng() % 2));  // whole triangles, so that a batch draws
        // Each index is below the primitive's own vertex count, so adding the base cannot overflow
        // 16 bits.
        for (unsigned short& i : p.relative) i = (unsigned short)(rng() % p.vertices);
        const std::string name = kNames[rng() % std::size(kNames)];
        const bool shared = rng() % 3 == 0;
        const ULONG flags = ZAR3DAPI_PRIM_REBASE | (shared ? ZAR3DAPI_PRIM_SHARED : 0);

        const ULONG stride = zar3DAPI_VertexSize(p.fvf);
        std::vector<float> data(p.vertices * stride / 4, 0.0f);
        for (ULONG v = 0; v < p.vertices; ++v) {
            // Vertex v starts at float v * stride / 4, so with a stride of 16 vertex 5 starts at
            // float 20. The id goes in x and the vertex number in y.
            data[v * stride / 4] = (float)p.id;
            data[v * stride / 4 + 1] = (float)v;
        }
        // The manager is given a separate copy, so p.relative remains the reference whatever the
        // call does with its argument.
        std::vector<unsigned short> indices = p.relative;
        ASSERT_EQ(zar3DAPI_CreateIndexedPrimitive(const_cast<char*>(name.c_str()), D3DPT_TRIANGLELIST, p.fvf,
                                                  data.data(), p.vertices, 0, indices.data(), (ULONG)indices.size(),
                                                  0, flags, &p.handle),
                  0);

        bool placed = true;
        // A shared primitive goes past an open queue and is placed at once; only unshared ones
        // wait for the close.
        if (!queues.empty() && !shared) {
            pending.push_back(p.id);
        } else {
            ModelContainer* found = nullptr;
            if (shared)
                for (ModelContainer& c : containers)
                    if (SameName(c.name, name)) {
                        found = &c;
                        break;
                    }
            // The entry has to exist before Join, because a built container is laid out there and
            // Layout reads its members from prims.
            prims[p.id] = p;
            if (found) {
                placed = Join(*found, prims[p.id]);
                if (placed && !found->built) Layout(*found);  // a join builds a container left without buffers
            } else {
                ModelContainer fresh;
                fresh.id = nextContainer++;
                fresh.name = name;
                fresh.fvf = p.fvf;
                Join(fresh, prims[p.id]);
                Layout(fresh);
                containers.push_back(fresh);
            }
        }
        if (!placed) {
            EXPECT_EQ(p.handle, nullptr) << "a shared primitive that cannot join gets no handle";
            prims.erase(p.id);
            return;
        }
        ASSERT_NE(p.handle, nullptr);
        // Only a pending primitive is still absent here. One placed above already has its
        // container and base in the map, and storing p again would wipe them.
        if (!prims.count(p.id)) prims[p.id] = p;
    }

    // Picks among pending and placed primitives alike. The remaining members are not laid out
    // again, so their bases, and the count and sizes in the report, stay as the last layout left
    // them.
    void Destroy(std::mt19937& rng) {
        if (prims.empty()) return;
        auto it = prims.begin();
        std::advance(it, rng() % prims.size());
        ModelPrimitive& p = it->second;
        ASSERT_EQ(zar3DAPI_DestroyPrimitive(&p.handle), 0);
        if (p.container < 0) {
            pending.erase(std::find(pending.begin(), pending.end(), p.id));
        } else {
            ModelContainer* c = ContainerOf(p.container);
            c->members.erase(std::find(c->members.begin(), c->members.end(), p.id));
            if (c->members.empty())
                containers.erase(containers.begin() + (c - containers.data()));
        }
        // The entry goes last, because p refers into it and is used until here.
        prims.erase(it);
    }

    // Only closing the outermost queue packs, so the containers carry its name and not that of an
    // inner queue.
    void Close() {
        const std::string name = queues.back();
        queues.pop_back();
        ASSERT_EQ(zar3DAPI_ClosePrimitiveQueue(const_cast<char*>(name.c_str())), 0);
        if (!queues.empty()) return;
        for (int n = 0; !pending.empty(); ++n) {
            ModelContainer c;
            c.id = nextContainer++;
            // A queue "pile" that needs three containers yields "pile", "pile2" and "pile3".
            c.name = n == 0 ? name : name + std::to_string(n + 1);
            c.fvf = prims[pending.front()].fvf;
            // One pass gathers the format of the first pending primitive, skipping other formats
            // and stopping at the first that does not fit. With 29000, 29000, 29000 and 10
            // vertices of one format, the first container takes two and the second takes 29000 and
            // 10; the small one is not pulled forward.
            for (auto it = pending.begin(); it != pending.end();) {
                ModelPrimitive& p = prims[*it];
                if (p.fvf != c.fvf) {
                    ++it;
                    continue;
                }
                if (!Join(c, p)) break;
                it = pending.erase(it);
            }
            ASSERT_FALSE(c.members.empty());  // every model primitive fits an empty container
            Layout(c);
            containers.push_back(c);
        }
    }

    // Of twenty draws ten create and five destroy, so the population tends to grow and containers
    // fill up. At most two queues are open at once.
    void Step(std::mt19937& rng) {
        const unsigned op = rng() % 20;
        if (op < 10) {
            Create(rng);
        } else if (op < 15) {
            Destroy(rng);
        } else if (op < 17) {
            if (queues.size() < 2) {
                queues.push_back(kQueueNames[rng() % std::size(kQueueNames)]);
                ASSERT_EQ(zar3DAPI_OpenPrimitiveQueue(const_cast<char*>(queues.back().c_str())), 0);
            } else {
                Close();
            }
        } else if (op < 18) {
            if (!queues.empty()) Close();
        } else if (op < 19) {
            ASSERT_EQ(zar3DAPI_InvalidatePrimitives(), 0);
            // Invalidation drops only the buffers: members, bases and totals stay until the next
            // layout.
            for (ModelContainer& c : containers) c.built = false;
        } else {
            ASSERT_EQ(zar3DAPI_RestorePrimitives(), 0);
            for (ModelContainer& c : containers)
                if (!c.built) Layout(c);  // a container that kept its buffers keeps its layout
        }
    }

    // Every observable of every primitive and container against the model.
    void Check(int step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(PrimitiveContainerCount(), (int)containers.size());
        std::map<int, void*> bufferOf;
        std::set<void*> buffers;
        for (auto& [id, p] : prims) {
            void* data = nullptr;
            // The start value 1 would read as base -1, which no primitive has, so an offset left
            // unwritten is noticed.
            LONG offset = 1;
            ASSERT_EQ(zar3DAPI_GetPrimitiveIndexBuffer(p.handle, &data, &offset, nullptr, nullptr), 0);
            const auto* stored = static_cast<const unsigned short*>(data);
            // The offset is the negated base. With base 7 a relative index 1 is stored as 8, and 8
            // - 7 gives 1 again. This holds for pending and invalidated primitives too.
            EXPECT_EQ(-offset, (LONG)p.base) << "primitive " << id;
            for (size_t i = 0; i < p.relative.size(); ++i)
                ASSERT_EQ((unsigned short)(stored[i] + offset), p.relative[i]) << "primitive " << id;
            ULONG fvf = 0;
            void* vb = zar3DAPI_GetPrimitiveVertexBuffer(p.handle, &fvf, nullptr);
            if (p.container < 0) {
                EXPECT_EQ(vb, nullptr);
                continue;
            }
            ModelContainer* c = ContainerOf(p.container);
            ASSERT_NE(c, nullptr);
            if (!c->built) {
                EXPECT_EQ(vb, nullptr);
                continue;
            }
            ASSERT_NE(vb, nullptr);
            EXPECT_EQ(fvf, c->fvf);
            // The first member seen records its container's buffer and the later ones are compared
            // with it; the set catches one buffer serving two containers.
            auto [known, fresh] = bufferOf.emplace(c->id, vb);
            if (fresh) EXPECT_TRUE(buffers.insert(vb).second) << "two containers share a vertex buffer";
            else EXPECT_EQ(known->second, vb) << "members of one container in different buffers";
            CheckContents(p, *c);
        }
        CheckBatches();
        CheckReport();
    }

    // A built container's members in joining order are one run: one device draw.
    void CheckBatches() {
        for (const ModelContainer& c : containers) {
            if (!c.built) continue;
            std::vector<void*> handles;
            // Destroyed members may have left gaps between these handles, and one draw is still
            // expected.
            for (int id : c.members) handles.push_back(prims[id].handle);
            ASSERT_EQ(zar3DAPI_LoadBatch(handles.data(), (ULONG)handles.size()), 0);
            qzD3D_ResetCallCounts();
            ASSERT_EQ(zar3DAPI_DrawBatch(), 0) << "container " << c.name;
            EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u) << "container " << c.name;
        }
        // Empties the batch, so that it names no handle a later step may destroy.
        zar3DAPI_LoadBatch(nullptr, 0);
    }

    // The member's vertices and its container-absolute indices where the model puts them.
    void CheckContents(ModelPrimitive& p, const ModelContainer& c) {
        const ULONG stride = zar3DAPI_VertexSize(p.fvf);
        void* bits = nullptr;
        // The lock counts from the start of the container's buffer, so base 3 with a stride of 12
        // begins at byte 36.
        ASSERT_EQ(zar3DAPI_LockPrimitiveVertexBuffer(p.handle, p.base * stride, p.vertices * stride, &bits), 0);
        const auto* v = static_cast<const float*>(bits);
        const ULONG last = p.vertices - 1;
        EXPECT_EQ(v[0], (float)p.id);
        EXPECT_EQ(v[last * stride / 4], (float)p.id);
        EXPECT_EQ(v[last * stride / 4 + 1], (float)last);
        zar3DAPI_UnlockPrimitiveVertexBuffer(p.handle);
        ASSERT_EQ(zar3DAPI_LockPrimitiveIndexBuffer(p.handle, 2 * p.baseIndex, 2 * (ULONG)p.relative.size(), &bits), 0);
        const auto* idx = static_cast<const unsigned short*>(bits);
        for (size_t i = 0; i < p.relative.size(); ++i) EXPECT_EQ(idx[i], p.relative[i] + p.base) << "container " << c.name;
        zar3DAPI_UnlockPrimitiveIndexBuffer(p.handle);
    }

    // Exactly 1024 bytes still prints as bytes, and 2047 prints as 1KB because the division
    // truncates. Both suffixes are five characters wide, which keeps the columns aligned.
    static std::string Size(ULONG bytes) {
        char out[32];
        if (bytes <= 1024) std::snprintf(out, sizeof out, "%4dbytes", (int)bytes);
        else std::snprintf(out, sizeof out, "%4dKB   ", (int)(bytes / 1024));
        return out;
    }

    // Containers in list order, with the names, counts and sizes of their last layout.
    void CheckReport() {
        std::string expected = "\n3DAPI Primitives:";
        ULONG total = 0;
        int number = 0;
        for (const ModelContainer& c : containers) {
            char line[512];
            std::snprintf(line, sizeof line, "\n    %4d %-25s [I....] (%3d) ", ++number, c.name.c_str(), (int)c.count);
            expected += line + Size(c.vertexBytes + c.indexBytes) + "(" + Size(c.vertexBytes) + "+" + Size(c.indexBytes) + ")";
            total += c.vertexBytes + c.indexBytes;
        }
        char tail[64];
        // The total is cut to KB once, from the byte sum, so it can exceed the sum of the
        // truncated sizes printed above it.
        std::snprintf(tail, sizeof tail, "\n-------------------------\nTotal:     %4d %4dKB", number, (int)(total / 1024));
        expected += tail;
        // Drops earlier console output so that the comparison sees this command alone.
        Printed().clear();
        zarConsole_ExecuteString("3DAPI:PrintPrimitives");
        ASSERT_EQ(Printed(), expected);
    }
};

TEST_F(PrimitiveModel, RandomSequencesMatchTheModel) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        for (int step = 0; step < 300; ++step) {
            Step(rng);
            // A failed ASSERT in a helper returns only from that helper, so the loop has to stop
            // by itself before Check compares states that have already parted.
            if (HasFatalFailure()) return;
            Check(step);
            if (HasFatalFailure()) return;
        }
        // Closing whatever is open and destroying everything leaves the manager empty.
        while (!queues.empty()) Close();
        while (!prims.empty()) Destroy(rng);
        Check(-1);
        ASSERT_EQ(PrimitiveContainerCount(), 0);
    }
}

}  // namespace
