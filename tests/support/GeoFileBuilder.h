#pragma once
// Fixture builder for geometry files: the 200-byte header with its sixteen hash-code
// tables, part headers with dependency and dependants lists, sub-files, entities with
// optional parts and detail levels, split entities with their trees, and navigation
// meshes (general or n x m grids). Objects are byte blobs placed in a part; words
// that point at other blobs or table entries are fixed up when the file is laid out.
//
// Layout: header at 0; the main part's header at 200; the main part's table entries,
// then its resident blobs (16-byte aligned), its resident end, then its non-resident
// blobs (animation key data). Each sub-file part follows, 16-byte aligned: its part
// header, its resident blobs, its resident end, its non-resident blobs.
//
// Choices where the format leaves a record's kind-specific fields open: a mesh
// mesh entity made by AddEntity has no arrays (its fields from byte 84 are zero; AddMesh
// makes full meshes); an animation entry keeps its key-data size at byte 24. Texture records carry their
// width, height and flag words, and their images the seven formats with levels, frame
// tables and scroll speeds.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Kordwell/core/HashCode.h"
#include "tests/support/GeoParticleSpec.h"
#include "tests/support/HashCodeTableBuilder.h"

namespace TestSupport {

// Table indices (header offset 64 + 8 x index), as the engine numbers them.
enum GeoTable : int {
    kGeoSubFiles = 0, kGeoSubZones, kGeoEntities, kGeoAnims, kGeoAnimSkins, kGeoScripts, kGeoMaps, kGeoType9,
    kGeoType10, kGeoParticles, kGeoSwooshes, kGeoType20, kGeoType7, kGeoForceFeedback, kGeoType37, kGeoTextures,
};

// A navigation mesh's contents.
struct NavMeshSpec {
    std::vector<float> vertices;                  // x, y, z each
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<std::array<int32_t, 3>> neighbours;  // -1: none
    std::vector<std::pair<uint32_t, uint32_t>> regions;  // {first, count}
    std::vector<uint8_t> regionKeys;
    int32_t regionCount = -1;                     // -1: all of `regions`; less: the rest stay in the file
    std::vector<float> centres;                   // empty: none
    std::vector<float> edgeCosts;                 // empty: none (3 per triangle)
    uint32_t surfaceCount = 1;
    uint32_t searchParam = 0;

    // An n x m grid of unit cells in the x-z plane, two triangles a cell: cell (i, j)
    // holds triangles 2(j n + i) (lower) and 2(j n + i) + 1 (upper). Neighbours are
    // packed in the order diagonal, x side, z side.
    static NavMeshSpec Grid(uint32_t n, uint32_t m);
    static uint32_t GridTriangle(uint32_t n, uint32_t i, uint32_t j, bool upper) { return 2 * (j * n + i) + (upper ? 1 : 0); }
};

// ----- Keyframe scripts -----
// A keyframe script object (class 0x300) in one blob: header, events, channel table,
// curve table and curve blocks with their records and keys, all offsets inside.
struct ScriptSpec {
    struct Track {
        uint32_t flag;                 // one curve flag bit
        int16_t count = 0;             // key count; negative: spline keys
        std::vector<float> keys;       // time, components, time, components, ...
        std::vector<uint8_t> record;   // the track's own record (self-contained bytes)
        bool noKeyOffset = false;      // store key offset 0 (a keyless time track)
    };
    struct Curve {
        uint32_t flags2 = 0;
        std::vector<Track> tracks;     // any order: written in flag-bit order
        uint32_t extraFlags = 0;       // flag bits set without a header (malformed tests)
    };

    uint8_t flags = 0;                 // byte 10
    uint32_t flags2 = 0;               // word 64 (bit 1: self channel)
    float frameRate = 30.0f;
    uint8_t counters = 0;
    std::vector<uint16_t> channelStates;  // one per channel record, self included
    int32_t stateTotal = -1;           // -1: the sum
    std::vector<std::vector<uint8_t>> events;
    std::vector<Curve> curves;
    float bounds[8] = {};
    bool autoLengths = true;           // fill each event's length and previous length

    // An event record: 16 bytes {type, length, previous, 0, frame, duration, curve,
    // channel, parent, name hash} followed by `data` (the kind's bytes from 16).
    static std::vector<uint8_t> Event(uint8_t type, int16_t frame, uint16_t duration = 0, uint16_t curve = 0,
                                      uint8_t channel = 0, uint8_t parent = 255, uint32_t name = 0,
                                      const std::vector<uint8_t>& data = {});
    // A 12-byte event (handler, end and other records without channel data).
    static std::vector<uint8_t> Short(uint8_t type, int16_t frame, uint16_t duration = 0);
    // A script the link checks accept, for their cases to break: one channel record of
    // two track states, one curve of a position track (x from 0 to 10 over frames 0-10)
    // and an alpha track (1 to 0 over frames 0-5), a transform channel (type 9) started
    // on channel 0 at frame 0 for 10 frames, and the end record at frame 9.
    static ScriptSpec Linkable();
    // Type 16: mode, counter, repeat count, target frame.
    static std::vector<uint8_t> Loop(int16_t frame, uint8_t mode, uint8_t counter, int32_t repeat, uint32_t target);
    // Type 17: the channels to stop.
    static std::vector<uint8_t> Stop(int16_t frame, const std::vector<uint8_t>& channels);
    // Resource (types 3, 4, 6, 15): file hash (-1: the script's), code; name hash at 12.
    static std::vector<uint8_t> Resource(uint8_t type, int16_t frame, uint16_t duration, uint16_t curve,
                                         uint8_t channel, int32_t file, uint32_t code, uint8_t parent = 255,
                                         uint32_t name = 0);
    // Sound (type 5): play flags, volume, distances, sample codes.
    static std::vector<uint8_t> Sound(int16_t frame, uint16_t duration, uint8_t channel, uint32_t flags,
                                      int8_t volume, float inner, float outer, const std::vector<uint32_t>& codes);
    // Dynamic light (type 7): directed flag, flags byte (bit 1: zone only), packed
    // colour, first range and range.
    static std::vector<uint8_t> Light(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel,
                                      int16_t directed, uint8_t flags, uint32_t colour, float firstRange,
                                      float range);
    // Collision (type 13) and camera (type 10).
    static std::vector<uint8_t> Collision(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel,
                                          uint32_t code, uint8_t kind, float x, float y, float z);
    static std::vector<uint8_t> Camera(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel, float pairA,
                                       float pairB, float value1, float value2);
    // HUD binding (type 3 model, type 4 object): start frame, length, channel index,
    // id at 12, geometry-file id at 16, model hash at 20.
    static std::vector<uint8_t> HudBinding(uint8_t type, int16_t start, uint16_t length, uint8_t channel, uint32_t id,
                                           int32_t file, uint32_t model);
    // HUD event (type 11): event id at 12 and the event's bytes from 16.
    static std::vector<uint8_t> HudEvent(int16_t frame, uint32_t eventId, const std::vector<uint8_t>& data = {});
    // Item handler event (type 11): event id at 12, arguments a0.. from 20 (a label is
    // HandlerEvent(frame, 0x1600000D, {label id})).
    static std::vector<uint8_t> HandlerEvent(int16_t frame, uint32_t eventId, const std::vector<uint32_t>& args = {});
    // Animation channel (type 2): a step definition with one main step that plays the anim
    // whole, from step 0; the anim's file hash (-1: the script's) and the bind resource's
    // file hash (-1: the anim's file) with its code -1 (the anim's own).
    static std::vector<uint8_t> AnimChannel(int16_t frame, uint16_t duration, uint8_t channel, uint32_t anim,
                                            int32_t animFile = -1, int32_t bindFile = -1);
    // Animation step record (type 2, channel 0, curve 0): one main step that plays the
    // anim of the file `file` (-1: the controller's own) whole, from step 0, blended.
    static std::vector<uint8_t> AnimStep(int16_t frame, uint32_t anim, int32_t file = -1);
    // The same with several main steps of the controller's own file, each an anim played
    // whole at its blend value (the step-blend input picks between them).
    struct BlendStep {
        uint32_t anim;
        float blend;
    };
    static std::vector<uint8_t> AnimSteps(int16_t frame, const std::vector<BlendStep>& steps);
    // HUD key events: a key opens at the frame {flags at 20, id at 28, value at 32} (36
    // bytes); the last key ends at the frame (16 bytes).
    static std::vector<uint8_t> HudKey(int16_t frame, uint32_t flags = 0, int32_t id = 0, float value = 0.0f);
    static std::vector<uint8_t> HudKeyEnd(int16_t frame);
    // A menu item's key: a selectable key (flag 0x4) named by its item event, with the
    // item's value.
    static std::vector<uint8_t> MenuKey(int16_t frame, uint32_t itemEvent, float value = 0.0f)
    {
        return HudKey(frame, 0x4, int32_t(itemEvent), value);
    }
    // HUD texts: a plain text channel (type 12: start, length, text id at 12; 16 bytes)
    // and a text event (type 11, event 0x16000042; start, length and the settings from
    // 20; 76 bytes).
    static std::vector<uint8_t> HudText(int16_t start, uint16_t length, uint32_t textId);
    struct HudTextSettings {
        int32_t textId = 0x45000001, replacementId = -1;
        uint32_t flags = 0;
        int32_t posAnchor = -1, clipAnchor = -1;
        int32_t font = -1, fontFile = -1;
        int32_t posAnchorSub = 0, clipAnchorSub = 0;
        float colour[4] = {128.0f, 128.0f, 128.0f, 128.0f};
        float scale = 1.0f;
    };
    static std::vector<uint8_t> HudTextEvent(int16_t start, uint16_t length, const HudTextSettings& settings);
    // Records: time {mode, start, end}; blend pair {frames per step, table mode, wrap,
    // indices}; texture swaps {texture, table, keys of its index track}; frames.
    static std::vector<uint8_t> TimeRecord(uint16_t mode, float start, float end);
    static std::vector<uint8_t> BlendRecord(uint16_t framesPerStep, int8_t mode, uint8_t wrap,
                                            const std::vector<uint16_t>& table);
    // A blend-pair record that writes map values (negative table mode): one value
    // record {map code, slots} per entry.
    struct MapValues {
        uint32_t map;
        std::vector<uint32_t> slots;
    };
    static std::vector<uint8_t> MapValueRecord(uint16_t framesPerStep, const std::vector<MapValues>& maps);
    struct Swap {
        uint32_t texture;
        std::vector<uint32_t> table;
        std::vector<float> keys;  // time, index
    };
    static std::vector<uint8_t> SwapRecord(const std::vector<Swap>& swaps);
    struct FrameEntry {
        uint32_t texture;
        uint16_t wrap;
        uint16_t first;
        float speed;
    };
    static std::vector<uint8_t> FrameRecord(const std::vector<FrameEntry>& entries);

    std::vector<uint8_t> Encode() const;
    // Byte offset of event k inside the encoded object.
    size_t EventOffset(size_t k) const;
};

class GeoFileBuilder;

// A bounds tree (sphere tree over faces): node 0 is the root; an inner node lists its
// children (node indices), a leaf has none; `first` names a node's first record.
struct BoundsTreeSpec {
    struct Node {
        uint16_t first = 0;
        std::vector<int> children;
    };
    std::vector<Node> nodes;
    std::vector<std::array<float, 4>> records;
    // The face-tree block: {int32 self-relative offset to the records, the nodes from
    // the root on}, then the records at the next 16-byte boundary. `nodeOffsets`, when
    // given, gets each node's offset in the block.
    std::vector<uint8_t> Encode(std::vector<size_t>* nodeOffsets = nullptr) const;
};

// A map's contents (the map object of class 0x500 and the records it points at).
struct MapSpec {
    struct TreeNode {
        float plane[4];
        int16_t front, back;  // >= 1 node index; <= 0 leaf of zone -value
    };
    struct OutlinePoint {
        float x, y, z, w, u, v;
        uint32_t colour;
    };
    struct Portal {
        int16_t a = 0, b = -1;
        uint8_t flags = 0;
        float range = 0.0f;
        float corners[4][3] = {};
        std::vector<OutlinePoint> outline;  // empty: none
        uint8_t outlineFlags = 0;
        uint32_t outlineTexture = 0;
    };
    struct Entry {
        int16_t zone, target, portal;
        uint8_t extra, facing;
    };
    struct Light {
        uint32_t word = 0;
        float position[3] = {};
        uint8_t flags = 1;
        float direction[3] = {};
        uint16_t kind = 1;
        uint16_t cone = 0;
        uint32_t colour = 0;
        float range = 10.0f;
        float inner = 0.0f;
    };
    struct ObjectChild;
    struct ObjectNode {
        uint8_t flags = 8;
        std::vector<ObjectChild> children;                 // inner node
        std::vector<std::pair<uint16_t, uint8_t>> leaves;  // {object, flags}
    };
    // A child node and its box (a pair of a type still incomplete does not build with
    // clang's library checks).
    struct ObjectChild {
        ObjectNode node;
        std::array<float, 6> box;
    };
    struct Placement {
        HashCode code = 0;
        float position[3] = {};
        float rotation[3] = {};
        float scale[3] = {1, 1, 1};
        uint16_t flags = 0;
        HashCode entity = 0;
        uint16_t textureFrame = 0;
        int16_t textureAnim = -1;
        std::vector<int16_t> frames;  // a frame track when not empty
        uint8_t wrap = 1, blend = 0;
        float rate = 1.0f;
    };
    struct Info {
        uint16_t flags32 = 0, flags34 = 0;
        uint32_t viewValue = 0;
        int32_t backdrop = -1;
        float backdropHeight = 0.0f;
        int32_t textureAnim = -1;
        // The game camera's settings of the zone.
        float cameraDistancePercent = 0.0f, cameraAnglePercent = 0.0f;
        uint16_t cameraModifiers = 0;
    };
    // A sound emitter (44 bytes): a sample (type 0x1a), music (0x1b) or sound
    // environment (0x1c) code at a position; the default one has no sound (id -1).
    struct Emitter {
        uint32_t id = 0xFFFFFFFFu;
        float position[3] = {};
        uint32_t flags = 0;
        HashCode code = 0;
        uint8_t volume = 0;
        uint8_t music[2] = {};  // the two values passed with music
        float inner = 0.0f, outer = 0.0f;
        uint32_t zone = 0;
    };
    struct Zone {
        HashCode subZone = 0;
        bool hasInfo = true;
        Info info;
        std::vector<int16_t> lights;
        std::vector<Entry> entries;
        bool hasObjects = false;
        std::vector<uint16_t> objects;
        bool hasTree = false;
        ObjectNode tree;
        uint32_t ownSubZone = 128;
        uint32_t needed[4] = {};
        uint32_t hidden[8] = {};
        float bounds[6] = {};
        uint32_t soundMask = 0;
        std::vector<std::pair<uint8_t, uint16_t>> soundRefs;  // {group bit, emitter}
    };
    std::vector<TreeNode> tree;          // empty: no lookup tree
    // A path record (80 bytes) with its points (40 bytes each) and, for a network (kind
    // 1), its link records (28 bytes each). A bare code makes a record without points.
    struct PathPoint {
        float position[3] = {};
        float radius = 0.0f, height = 0.0f;
        uint16_t dataKind = 0, dataValue = 0;
        uint8_t dataMask = 0;
        uint32_t flags = 0;
        uint8_t dataRest[3] = {};  // the data block's last three bytes
        // The data block's last four bytes (mask and rest) as one float (the AI paths'
        // time).
        void SetDataTime(float seconds)
        {
            uint8_t b[4];
            std::memcpy(b, &seconds, 4);
            dataMask = b[0];
            for (int i = 0; i < 3; ++i) dataRest[i] = b[i + 1];
        }
    };
    struct Path {
        static constexpr uint32_t kLooped = 0x40000000u, kSpline = 0x20000000u;
        HashCode id = 0;
        uint32_t flags = 0;
        uint16_t kind = 0;  // 1: network
        float min[3] = {}, max[3] = {};
        std::vector<PathPoint> points;
        std::vector<std::pair<uint16_t, uint16_t>> links;
        Path(HashCode code = 0) : id(code) {}  // NOLINT: a bare code is a record without points
        // A path through the positions (flags: kLooped, kSpline, list bits).
        static Path Through(HashCode code, const std::vector<std::array<float, 3>>& positions, uint32_t flags = 0);
        // A network through the positions joined by the links.
        static Path Network(HashCode code, const std::vector<std::array<float, 3>>& positions,
                            const std::vector<std::pair<uint16_t, uint16_t>>& links);
    };
    std::vector<Path> paths;             // sorted by code
    std::vector<Light> lights;
    std::vector<Emitter> emitters;
    std::vector<Portal> portals;
    std::vector<HashCode> backdrops;
    std::vector<Placement> placements;
    int32_t textureAnims = 0;
    uint32_t auxRecords = 0;             // the auxiliary record count (map offset 40)
    float min[3] = {-1000, -1000, -1000}, max[3] = {1000, 1000, 1000};
    std::vector<Zone> zones;
    std::vector<uint8_t> triggerTable;   // a built trigger table (TriggerTableBuilder) at word +88; empty: none

    // Zone i covers x in [10 i, 10 i + 10) (y below 100; above: outside every zone),
    // joined to its neighbours by portal i (between zones i and i + 1, the quad x =
    // 10 (i + 1), y 0..10, z -5..5).
    static MapSpec Row(int zones);
    // A streamed zone's contents: sub-zone parts, each a small entity in a part of
    // its own listed in the sub-zone table, and the zone object (class 0x608, in the
    // main part, listed under `zoneCode`) whose records give each part's code,
    // position and radius. Returns the builder parts that hold the streamed parts
    // (0 for a part whose entity lies in the main part).
    struct StreamedPart {
        float position[3];
        float radius;
        bool inMainPart = false;  // its entity in the main part, not in a sub-zone sub-file
    };
    static std::vector<int> AddStreamedZone(GeoFileBuilder& b, HashCode zoneCode,
                                            const std::vector<StreamedPart>& parts);
};

// A split-tree node of the builder: a leaf names a sub-entity (its index in the
// split's list), an inner node a child group.
struct SplitNodeSpec {
    float min[3] = {-1, -1, -1};
    float max[3] = {1, 1, 1};
    int subEntity = -1;                     // leaf: index into the split's list
    std::vector<SplitNodeSpec> children;    // inner node: its child group
};

// A collision mesh (an entity's optional part 6): polylines and convex polygons.
struct CollisionMeshSpec {
    struct Point {
        float x, y, z;
        uint8_t endBits = 0;   // segment ending here: bit 0 open start, bit 1 open end
        uint16_t flags = 0;    // surface flags of the segment ending here
    };
    struct Polygon {
        std::vector<std::array<float, 3>> vertices;
        uint8_t edgeBits = 0;
        uint16_t flags = 0;
        std::array<float, 3> normal = {0, 1, 0};
        int countOverride = -1;  // >= 0: written as the vertex count instead
    };
    std::vector<std::vector<Point>> polylines;  // each: point 0 (the head), then one point per segment
    std::vector<Polygon> polygons;
    uint16_t polylineSwitch = 1;

    // The part's bytes: an 18-byte header padded to 32, the polylines, the polygons.
    std::vector<uint8_t> Bytes() const;
};

// A deformable mesh entity driven by a fluid grid (see KWGeoFluidBlock.h): one vertex
// per cell (cell i is vertex i, at x = column, z = row, height y, normal up), then
// `extraVertices` more; its block table names one fluid block. Everything lies in one
// blob at the fixed positions below, so a test can corrupt a field with Put32.
struct FluidMeshSpec {
    uint32_t columns = 4, rows = 4;
    float y = 0.0f;
    uint32_t extraVertices = 0;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;  // {source, destination}
    uint32_t flags = 0x08;                              // entity flags (0x08: deformable)

    static constexpr size_t kVertexCount = 120;  // u32
    static constexpr size_t kBlockMask = 136;    // u16
    static constexpr size_t kTableEntry = 144;   // u32 {kind 3, offset << 8}
    static constexpr size_t kBlock = 160;        // the fluid block
    static constexpr size_t kCells = 176;        // the cell table
    uint32_t VertexCount() const { return columns * rows + extraVertices; }
};

// The faces block of a mesh (entity word 104): the ray, shadow and collision faces,
// in groups. A face's index-list offset names three consecutive entries of the
// triangle index list (its render vertices).
struct MeshFaceSpec {
    std::array<uint16_t, 3> vertices = {0, 1, 2};
    uint16_t material = 0;
    uint16_t indexOffset = 0;
};
struct MeshFaceGroupSpec {
    uint16_t texture = 0;  // texture-table index
    std::vector<MeshFaceSpec> faces;
};

// A mesh entity (class 0x601) with its arrays, all in one blob: the 148-byte object
// with its optional-block table inline from byte 144, then each array 16-byte aligned.
// `MeshLayout` gives where each array landed, so a test can corrupt a field with Put32.
struct MeshGroupSpec {
    int32_t primitives = 1;
    int16_t material = 0;
    uint8_t flags = 0, flags2 = 0, blendMode = 0, fadeSet = 0;
};
struct MeshSpec {
    uint32_t flags = 0x1;  // entity flags (0x1: materials name texture-list entries)
    int16_t sortBias = 0;
    uint8_t blendMode = 0;
    float weight = 1.0f;  // emission weight
    float boxMin[3] = {-1, -1, -1}, boxMax[3] = {1, 1, 1};
    std::vector<uint16_t> textures = {0};
    // When given, the texture list names these textures instead, each by its place in
    // the file's texture table once the file is built (entries added later move it).
    std::vector<HashCode> textureCodes;
    std::vector<MeshGroupSpec> groups = {MeshGroupSpec{}};
    // {x, y, z, nx, ny, nz, u, v}; empty: three vertices of a triangle in z = 0.
    std::vector<std::array<float, 8>> vertices;
    std::vector<uint32_t> colours;                         // colour set 0; empty: none
    std::vector<uint16_t> indices;                         // empty: 0, 1, 2, ... (mod vertices)
    std::vector<std::vector<std::array<float, 4>>> morphs;         // block 2, one per target
    std::vector<std::vector<std::array<float, 4>>> deformers;      // block 4
    std::vector<std::vector<uint32_t>> colourSets;         // block 5, sets 1, 2, ... (set 0 is `colours`)
    uint32_t statisticSubtract = 0;
    std::vector<MeshFaceGroupSpec> faceGroups;  // the faces block (word 104); empty: none
    std::vector<uint16_t> stripFlags;          // word 100, one per index; empty: none
    std::vector<uint32_t> stripBounds;         // block 1, one per group; empty: none
    int shadowGroupCount = -1;                  // the block's second group count; -1: as the first

    // A quad that answers collision queries: corners 0-3 as two faces {0, 1, 2} and
    // {0, 2, 3}, every vertex with the normal, the box around the corners.
    static MeshSpec QueryQuad(const std::array<std::array<float, 3>, 4>& corners, const std::array<float, 3>& normal);
    // A flat floor that answers collision queries: columns x rows square cells of the
    // size from the corner (x, y, z) toward +x and +z, on shared grid vertices with the
    // normal up and texture coordinates u = column, v = row. Cell c (row-major, x
    // first) is two faces carrying faceFlags[c] (0 past its end) in the face group of
    // texture-table entry cellTextures[c] (0 past its end); groups are in texture order.
    // It draws as one triangle strip per run of cells of one texture along a row.
    struct FloorSpec {
        int columns = 4, rows = 4;
        float cell = 5.0f;
        std::array<float, 3> corner = {0, 0, 0};
        std::vector<uint16_t> faceFlags;
        std::vector<uint16_t> cellTextures;
    };
    static MeshSpec Floor(const FloorSpec& floor);
};
struct MeshLayout {
    size_t textures = 0, groups = 0, vertices = 0, colours = 0, indices = 0;
    size_t blockTable = 144, morphs = 0, deformers = 0, colourSets = 0, strips = 0;  // the blocks' heads
    size_t stripFlags = 0;
    size_t faces = 0;  // the faces block
};

class GeoFileBuilder {
public:
    explicit GeoFileBuilder(HashCode fileCode = 0x01000001u);

    // ----- Parts -----
    // A new sub-file part (index 1, 2, ...); code 0 gives 0x08000000 + index.
    int AddPart(HashCode code = 0);
    void SetDependencies(int part, const std::vector<uint16_t>& parts);
    void SetDependants(int part, const std::vector<uint16_t>& parts);
    // Replaces the computed table flags of a part.
    void SetTableFlags(int part, uint32_t flags);
    void SetHeaderFlags(uint8_t flags) { m_HeaderFlags = flags; }
    // The header's animated texture list (count at 192, self-relative offset at 196):
    // the texture-table indices as a blob of the main part; returns the blob.
    int SetAnimatedTextures(const std::vector<uint16_t>& indices);

    // ----- Blobs -----
    // A blob of bytes in a part (resident unless told); returns its id.
    int AddBlob(int part, std::vector<uint8_t> bytes, uint32_t align = 16, bool resident = true);
    void Put32(int blob, size_t at, uint32_t value);
    // Lays a resident blob out after the part's other resident blobs: it ends the part's
    // resident data.
    void PlaceAtPartEnd(int blob);
    void PutFloat(int blob, size_t at, float value);
    // The word at `at` in `blob` becomes the self-relative offset to (target, offset).
    void PointTo(int blob, size_t at, int target, size_t offset = 0);
    // The same, shifted into the upper 24 bits (low byte kept).
    void PointToUpper24(int blob, size_t at, int target, size_t offset = 0);

    // ----- Objects -----
    // An entity object: class code, size, box, sphere from the box, emission weight.
    int AddEntity(int part, uint32_t classCode = 0x601, uint32_t size = 148, float weight = 1.0f,
                  const float boxMin[3] = nullptr, const float boxMax[3] = nullptr);
    // A collision mesh blob (give it to an entity as optional part 6).
    int AddCollisionMesh(int part, const CollisionMeshSpec& spec);
    // Gives the entity the optional parts {n, blob}.
    void SetOptionalParts(int entity, const std::vector<std::pair<int, int>>& parts);
    // A split entity over the sub-entities (blobs), with a tree when `tree` has nodes
    // (the root group).
    int AddSplitEntity(int part, const std::vector<int>& subs, const std::vector<SplitNodeSpec>& tree = {},
                       uint32_t flags = 0);
    int AddNavMesh(int part, const NavMeshSpec& spec);
    // A face-tree block (BoundsTreeSpec::Encode) in the part; returns its blob. A mesh
    // entity points its word 68 at it (PointTo).
    int AddBoundsTree(int part, const BoundsTreeSpec& spec) { return AddBlob(part, spec.Encode(), 16); }
    // A map object and its records in the part; returns the map's blob. The blobs of
    // its object trees, outlines and zone descriptions are listed in `blobs` when given.
    struct MapBlobs {
        int map = -1;
        std::vector<int> outlines, trees, infos;
        int placements = -1, emitters = -1;
        int paths = -1;  // the path records
        std::vector<int> frameTracks;  // one per placement with frames, in placement order
    };
    int AddMap(int part, const MapSpec& spec, MapBlobs* blobs = nullptr);

    // ----- Animation objects -----
    // An anim object (class 0x102 or 0x100) in the part, laid out as the engine reads
    // it, with its decoded-block cells and the blobs it points at (locator block and
    // streams, float-channel stream, optional blocks).
    struct AnimSpec {
        uint32_t classCode = 0x102;
        uint32_t key = 0x1234;          // the in-file word at byte 4 (first cache key)
        uint8_t frameRate = 30;
        uint8_t framesPerBlock = 8;
        uint16_t frameCount = 10;
        uint16_t rootAxes = 0;
        uint8_t boneCount = 1;
        std::vector<int> translated = {0};  // bones of the translation set
        int translationCount = -1;          // -1: the set's size
        uint16_t channelCount = 0;
        std::vector<uint8_t> channelStream;  // float-channel key stream
        uint16_t locatorCount = 0;
        std::vector<uint8_t> locatorStream;
        std::vector<uint8_t> locatorFlags;   // one byte a frame; empty: none
        uint16_t locatorValue16 = 0;
        uint8_t locatorValue8 = 0;
        uint32_t locatorValues[3] = {0, 0, 0};
        uint16_t number = 0;
        int32_t channelAnimFile = -1, channelAnim = -1;
        uint32_t channelGroups = 0;
        float boundsMin[3] = {-1, -1, -1}, boundsMax[3] = {1, 1, 1};
        float endRotation[4] = {0, 0, 0, 1};
        float endTranslation[3] = {0, 0, 0};
        float rootOffset[3] = {0, 0, 0};
        std::map<int, std::vector<uint8_t>> optionalBlocks;  // by block number
        int optionalBlockAtPartEnd = -1;  // this optional block ends the part's resident data
    };
    int AddAnim(int part, const AnimSpec& spec);
    // An anim-skin object (class 0x200 or 0x201) of 144 bytes with its bind data, bone
    // table, bone-id lists, locator block and channel groups.
    struct SkinLocatorSpec {
        HashCode hash = 0x10000001u;
        uint16_t following = 0;  // entries after this one that belong to it
        uint16_t id = 0;
        uint8_t flagByte = 0;
        float extent[3] = {1, 1, 1};
        float position[3] = {0, 0, 0};
        float rotation[4] = {0, 0, 0, 1};
        uint8_t bone = 0;
        std::vector<uint8_t> chain;  // bones from the root down to `bone`
    };
    struct SkinSpec {
        uint32_t classCode = 0x200;
        std::vector<uint16_t> parents;      // one a bone, 0xffff for a root; bones depth first
        std::vector<uint16_t> subtreeEnds;  // empty: computed from the parents
        std::vector<std::array<float, 4>> bindPositions;  // model space; empty: zeros (w 1)
        std::vector<std::array<float, 4>> bindLocal;      // empty: zeros (w 1)
        std::vector<std::pair<uint16_t, uint16_t>> ids;   // {bone, id}; empty: id = 100 + bone
        bool terminateIds = true;                         // end both lists with id 0xffff
        std::vector<SkinLocatorSpec> locators;
        uint32_t channelCount = 0;
        std::vector<uint16_t> channelGroups;  // channels of each group
        uint8_t signature[16] = {};
        // ----- The skin as a render model -----
        float boxMin[4] = {-1, -1, -1, 0}, boxMax[4] = {1, 1, 1, 0};  // at byte 16
        // Morph sets: when given, they are the channel groups (channelGroups unused).
        struct MorphSet {
            uint16_t targets = 0;
            uint16_t firstChannel = 0;
            int16_t mode = 0;                 // 0 additive, 1 sequence
            std::vector<uint16_t> sequence;   // mode 1: the target numbers
        };
        std::vector<MorphSet> morphSets;
        // A vertex's weights: slot bytes (register offsets 0, 3, ..., 39) and weights.
        struct Weight {
            std::array<uint8_t, 4> slots = {0, 0, 0, 0};
            std::array<float, 4> weights = {1, 0, 0, 0};
        };
        struct BoneList {
            std::vector<uint8_t> bones;       // model bone numbers
            std::vector<Weight> weights;      // one a vertex of the entity
            int32_t countOverride = -1;       // >= 0: written as the bone count instead
        };
        // A model record: the entity (its index in the entity table), its part count,
        // the bone (attachments), the morph set and one bone list per leaf index (none:
        // no bone-list table).
        struct ModelEntity {
            uint32_t entityIndex = 0;
            HashCode entityCode = 0;  // when given: its place in the built entity table, not entityIndex
            uint32_t partCount = 1;
            uint32_t bone = 0;
            int32_t morphSet = -1;
            std::vector<BoneList> boneLists;
        };
        std::vector<ModelEntity> entities;     // count A
        std::vector<ModelEntity> entitiesB;    // count B
        std::vector<ModelEntity> attachments;  // count C
    };
    int AddSkin(int part, const SkinSpec& spec);
    // The fields of an anim-skin entry a skinned model reads.
    struct SkinEntrySpec {
        HashCode skeleton = 0;     // byte 16: the skeleton skin the model was built for
        uint32_t next = 0;         // byte 20: next lower-detail entry index (0: none)
        float switchDistance = 0;  // byte 24
        float fadeDistance = 0;    // byte 28
        uint8_t fadeMode = 0;      // byte 32
    };
    void SetSkinEntry(HashCode code, const SkinEntrySpec& spec);

    // The optional-block word at `word` of a blob names the parts {n, blob}.
    void SetOptionalBlocks(int blob, size_t word, const std::vector<std::pair<int, int>>& parts);
    // A fluid mesh entity (class 0x601).
    int AddFluidMesh(int part, const FluidMeshSpec& spec);
    // A mesh entity with its arrays (see MeshSpec).
    int AddMesh(int part, const MeshSpec& spec, MeshLayout* layout = nullptr);
    // A faces block for a mesh (its word 104 points at it): the group counts the ray
    // cast (+0) and the plane cache and shadow cast (+2) walk, the total face count, and
    // the groups of faces {vertex 0, vertex 1, vertex 2, flags}.
    using FaceSpec = std::array<uint16_t, 4>;
    int AddFacesBlock(int mesh, uint16_t rayGroups, uint16_t cacheGroups, int32_t total,
                      const std::vector<std::vector<FaceSpec>>& groups);
    // A level list {entity entry code, A, B, D, C, flags, fade kind} per record, ended by
    // a zero record; returns the blob (in the main part).
    struct Level {
        HashCode entity;
        float a, b, d, c;
        uint8_t flags;
        uint8_t fadeKind;
    };
    int AddLevelList(const std::vector<Level>& levels);
    // A face (class 0x800): its 16-byte head {class, texture code, vertex count, 0} and
    // the vertices of 32 bytes each {x, y, z, w, u, v, unused, colour bytes R, G, B, A}.
    struct FaceVertex {
        float x, y, z, w, u, v;
        uint32_t unused;
        uint8_t r, g, b, a;
    };
    int AddFace(int part, HashCode texture, const std::vector<FaceVertex>& vertices);
    // A font entry (hash type 7) whose record's first word is the glyph texture's index
    // in the file's texture table (no glyph pages).
    void AddFont(HashCode code, uint32_t textureIndex);
    // A bitmap font with glyph pages: {texture index, 256 page slots}, then a page of 256
    // glyph slots for every high byte the glyphs use, then the 22-byte glyph records
    // {u0, v0, u1, v1, width, height, trim}; every slot a signed 32-bit offset from the
    // slot itself (0 = absent). The raw slot words given replace the computed ones (for
    // malformed fonts): page slots by high byte, glyph slots by code. The blob is padded
    // to a multiple of 16 bytes. Returns the blob.
    struct FontGlyph {
        char16_t code;
        uint16_t width = 8, height = 8, trim = 0;
        float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    };
    struct FontSpec {
        uint32_t textureIndex = 0;
        std::vector<FontGlyph> glyphs;
        std::map<uint8_t, int32_t> pageSlots;
        std::map<char16_t, int32_t> glyphSlots;
        // An ASCII page (0x20-0x7E) of glyphs of the given size, plus any further glyphs.
        static FontSpec Ascii(uint16_t width, uint16_t height, uint16_t trim = 0);
    };
    int AddFont(HashCode code, const FontSpec& spec, int part = 0);
    // An instance entity (class 0x606): primitive count at 84 (vertices - 2, or the
    // given count), texture index at 88, blend mode at 94, then its 36-byte vertices
    // {x, y, z, nx, ny, nz, colour (A, R, G, B from high to low), u, v}.
    struct InstanceVertex {
        float x, y, z, nx, ny, nz;
        uint32_t argb;
        float u, v;
    };
    // A swoosh definition record (100 bytes) and its locator and colour tables, with an
    // entry of the swoosh table for the code; returns the record's blob.
    struct SwooshSpec {
        float duration = 1.0f, uStep = 0.0f, vExtent = 0.0f;
        uint32_t ringSize = 8, blendFlags = 0, taper = 0;
        float headWidth = 1.0f, tailWidth = 1.0f, centre = 0.5f;
        uint32_t alphaRamp = 0;
        float alphaA = 255.0f, alphaB = 0.0f;
        uint32_t colourRamp = 0;
        float colourA[3] = {255, 255, 255}, colourB[3] = {0, 0, 0};
        std::vector<uint32_t> locators = {0x0B000001u, 0x0B000002u};
        std::vector<std::array<float, 4>> colours = {{128, 128, 128, 128}, {128, 128, 128, 128}};
        uint32_t texture = 0;
        int64_t edgeCount = -1;  // -1: the locator count
    };
    int AddSwoosh(HashCode code, const SwooshSpec& spec);
    int AddInstanceEntity(int part, const std::vector<InstanceVertex>& vertices, uint32_t texture = 0,
                          int16_t blendMode = 0, int64_t primitiveCount = -1);
    // Four vertices of a unit quad strip in the x-y plane ((-s, -s) to (s, s)), white.
    static std::vector<InstanceVertex> InstanceQuad(float s = 0.5f);

    // ----- Particle definitions -----
    // A particle definition (class 0x700) with its lists, listed in the particle table
    // under the code; returns the definition's blob (its lists are blobs of their own).
    int AddParticle(HashCode code, const ParticleSpec& spec, int part = 0);

    // ----- Keyframe scripts -----
    // A script object in the part and its entry in the script table; returns the blob.
    int AddScript(HashCode code, const ScriptSpec& spec, int part = 0);
    // A file of the script and one texture of one image (code 0x06000001: texture
    // index 0, the one a texture-swap track may name), as the script link checks load it.
    static GeoFileBuilder ScriptFile(HashCode code, const ScriptSpec& spec);

    // ----- Event-posting animations -----
    // An animation that posts events to its item's handler: a keyframe script (a
    // skeletal animator plays it through its script controller when a play list names
    // its code) whose step record at frame 0 plays one anim of this file, with item
    // handler events (type 11: event id at 12, duration at 6, arguments from 20) that
    // the controller posts as it crosses their frames, and its end record at `frames`.
    // The posts may come in any order; they are written in frame order.
    struct EventAnimSpec {
        struct Post {
            int16_t frame;
            uint32_t id;
            std::vector<uint32_t> args = {};
            uint16_t duration = 0;  // script frames (an attack record's length)
        };
        HashCode anim = 0;
        int16_t frames = 30;
        float frameRate = 30.0f;
        std::vector<Post> posts;
        // Steps chosen by the step-blend input in place of the one anim (empty: anim).
        std::vector<ScriptSpec::BlendStep> steps = {};
    };
    int AddEventAnim(HashCode script, const EventAnimSpec& spec, int part = 0);
    // The codes of a table's entries added so far, in code order (a type-0x09 entry's
    // position in it is the key index command sets use).
    std::vector<HashCode> TableCodes(int table) const;

    // ----- Game data objects -----
    // An item list (the data object of a type-0x14 entry): {u32 count, one
    // self-relative offset per item}; each present item is {u32 record count, bytes}.
    // An absent item stores the offset 0. Returns the list's blob.
    struct DataItem {
        bool present = true;
        uint32_t count = 0;
        std::vector<uint8_t> bytes;
    };
    int AddItemList(int part, const std::vector<DataItem>& items);
    // A keyed table: {u32 count, u32 0, count pairs {u32 sub-zone index, u32 0}}.
    int AddKeyedTable(int part, const std::vector<uint32_t>& subZoneIndices);
    // A sub-zone object of sorted texts under `code` in the sub-zone table: {class 0,
    // u32 n, n entries {code, self-relative offset to the 16-bit text (0: none),
    // self-relative offset to the data (0: none), 0}}, sorted by code. Returns the blob.
    struct TextEntry {
        HashCode code;
        std::u16string text;
        bool hasText = true;
        std::vector<uint8_t> data;  // empty: none
        bool dataAtPartEnd = false;  // the data record ends the part's resident data
    };
    int AddTextTable(int part, HashCode code, std::vector<TextEntry> entries);
    // Bytes 16-19 of a 20-byte entry of the type-0x09, 0x0a or 0x14 tables.
    void SetEntryWord16(int table, HashCode code, uint32_t value);

    // ----- Play lists and anim command sets -----
    struct PlayEntry {
        HashCode anim;
        uint16_t flags = 0, fade = 0;
        uint8_t ease[4] = {0, 0, 0, 0};
    };
    struct PlayGroup {
        uint16_t layer;
        float weight;
        std::vector<PlayEntry> entries;
    };
    // A play list entry (type 0x0a) in the part: its groups and their entries.
    int AddPlayList(int part, HashCode code, const std::vector<PlayGroup>& groups);
    struct AnimCommand {
        uint32_t code;
        HashCode hash = 0;
        uint16_t argument = 0, mask = 0;
        std::vector<uint32_t> params = {};  // the present ones, in bit order
    };
    // A command set entry (type 0x09) in the part: one command block per key index.
    int AddCommandSet(int part, HashCode code, const std::vector<std::pair<uint32_t, std::vector<AnimCommand>>>& blocks);

    // ----- Entries -----
    // An entry of `table` for code targeting (blob, offset) in the blob's part.
    void AddEntry(int table, HashCode code, int blob, size_t offset = 0, uint16_t companion = 0);
    void AddEntityEntry(HashCode code, int entity, int levelList = -1);
    void AddAnimEntry(HashCode code, int object, int keyBlob, uint32_t keySize);
    // The model an anim entry plays on (its byte 28: the anim-skin code a skeletal
    // animator bound to the anim builds its skeleton from).
    void SetAnimModel(HashCode anim, HashCode model);

    // ----- Textures -----
    // A texture image and the words of its record. Each image's data holds its levels
    // one after another (an empty vector stores the offset 0, "none"); the slots are
    // the images in order; a frame table of frame-count bytes follows them when given.
    struct Texture {
        uint16_t width = 4, height = 4;
        uint8_t format = 6;        // format index 0-6
        uint8_t levels = 1;        // level count (0: the whole chain)
        std::vector<std::vector<uint8_t>> images;
        std::vector<uint8_t> frameTable;
        uint8_t frameCount = 1;
        uint8_t rate = 0;          // frames a second (0: one per update)
        int16_t scrollU = 0, scrollV = 0;
        float largestLevel = 0.0f;
        uint32_t flags = 0;        // record flags (low 24 bits)
        uint8_t animFlags = 0;     // record byte 27: 1 hold at the first frame, 2 at the last
        uint32_t colourWord = 0;   // record bytes 20-23: the colour word face hits read
        // Bytes of a level as the format stores them (w x h / 2 for DXT1, w x h for DXT2).
        static uint32_t LevelBytes(uint8_t format, uint32_t w, uint32_t h);
        // Bytes of the levels of an image of this texture.
        uint32_t ImageBytes() const;
    };
    // The image blob of a texture in a part.
    int AddTextureImage(int part, const Texture& texture);
    // A texture record for the code whose image lies in the part; returns the image blob.
    int AddTexture(HashCode code, const Texture& texture, int part = 0);

    // ----- Result -----
    struct Built {
        ByteImage image;
        size_t size = 0;
        std::map<int, size_t> blobOffsets;    // file offsets
        std::vector<std::pair<int32_t, int32_t>> parts;  // {start, end}
        std::vector<int32_t> residentEnds;
        size_t tableEntries[16] = {};        // file offset of each table's first entry
        std::map<std::pair<int, HashCode>, size_t> entryOffsets;
        uint8_t* Data() { return image.Data(); }
        size_t EntryOffset(int table, HashCode code) const { return entryOffsets.at({table, code}); }
    };
    Built Build() const;

private:
    int AddObjectNode(int part, const MapSpec::ObjectNode& node, std::vector<int>* trees);
    void AddMapPaths(int part, int map, const std::vector<MapSpec::Path>& paths, MapBlobs* blobs);

    struct Fixup {
        size_t at;
        int target;           // blob id, or -(1 + entry key index) for table entries
        size_t offset;
        bool upper24;
    };
    // A field that holds an entry's place in its table, written at Build.
    struct IndexFixup {
        size_t at;
        int table;
        HashCode code;
        size_t bytes;  // 2 or 4
    };
    struct Blob {
        int part;
        std::vector<uint8_t> bytes;
        uint32_t align;
        bool resident;
        std::vector<Fixup> fixups;
        std::vector<IndexFixup> indexFixups;
        bool atPartEnd = false;  // laid out after the part's other resident blobs
    };
    struct Entry {
        int table;
        HashCode code;
        int blob;
        size_t offset;
        uint16_t companion;
        int levelList;        // entity entries
        int keyBlob;          // animation entries
        uint32_t keySize;
        uint32_t recordWords[3] = {0, 0, 0};  // texture records: bytes 16-27
        uint32_t skinWords[5] = {0, 0, 0, 0, 0};  // anim-skin entries: bytes 16-35
    };
    struct Part {
        HashCode code;
        std::vector<uint16_t> dependencies, dependants;
        bool flagsSet = false;
        uint32_t flags = 0;
    };

    HashCode m_FileCode;
    uint8_t m_HeaderFlags = 0;
    int m_AnimTextureBlob = -1;
    uint32_t m_AnimTextureCount = 0;
    std::vector<Part> m_Parts;
    std::vector<Blob> m_Blobs;
    std::vector<Entry> m_Entries;
    std::vector<std::pair<int, HashCode>> m_LevelTargets;  // fixup targets naming entity entries
};

}  // namespace TestSupport
