/*
 * Builds geo file images in memory for tests, from small spec structs to a finished byte image.
 * The Add methods append byte blobs to m_Blobs and return their indices, and PointTo and its
 * variants record links between blobs as fixups, because no address is known yet. AddEntry and its
 * relatives list blobs in the sixteen code tables, and the setters that look an entry up by code
 * have an effect only after that entry was added. Build then lays out the parts, tables and blobs,
 * writes headers and entries, copies the blobs and turns the fixups into self-relative distances.
 * The script, map path, collision and bounds tree specs produce their own bytes or values first
 * and are added as ordinary blobs.
 */
#include "tests/support/GeoFileBuilder.h"

#include "Kordwell/anim/KWGeoScript.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

namespace {

// Bytes per entry record, indexed by table number. Build uses it both to reserve room and to step
// through the entries, so a size must cover the last word Build writes there: a skin entry takes
// five words from byte 16 and therefore needs 36 bytes, a texture entry three words and needs 28.
const uint32_t kEntrySize[16] = {16, 16, 20, 32, 36, 16, 16, 20, 20, 16, 16, 20, 16, 16, 16, 28};
// The bit that a table contributes to a part's flag word. Build ORs it in when at least one entry
// of that table refers to a blob of the part; index 0 contributes nothing.
const uint32_t kTableFlag[16] = {0, 1u << 12, 1u << 0, 1u << 4, 1u << 5, 1u << 3, 1u << 1, 1u << 7,
                                 1u << 8, 1u << 6, 1u << 11, 1u << 9, 1u << 10, 1u << 14, 1u << 15, 1u << 2};

// Works by integer division, so the alignment need not be a power of two, but it must not be zero.
// For example v = 201 and a = 16 give 216 / 16 = 13, hence 208.
size_t AlignUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Grows the buffer with zeros when the word ends past it, so callers may write beyond the current
// size. The copy goes through memcpy since the position may be unaligned, and it stores the word
// in the byte order of the host.
void Write32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    std::memcpy(b.data() + at, &v, 4);
}

// Produces a 16-bit count followed by the values. Build reserves 2 + 2 * size bytes for such a
// list during layout, so a change of this format has to be made there too.
std::vector<uint8_t> ListBytes(const std::vector<uint16_t>& list)
{
    std::vector<uint8_t> b(2 + 2 * list.size());
    const auto n = uint16_t(list.size());
    std::memcpy(b.data(), &n, 2);
    for (size_t i = 0; i < list.size(); ++i) std::memcpy(b.data() + 2 + 2 * i, &list[i], 2);
    return b;
}

}  // namespace

// Makes n by m unit cells in the plane y = 0, with (n + 1) * (m + 1) vertices and two triangles
// per cell. The neighbour lists rely on GridTriangle numbering the triangles in the order in which
// they are pushed here: cell by cell, row after row, lower before upper.
NavMeshSpec NavMeshSpec::Grid(uint32_t n, uint32_t m)
{
    NavMeshSpec s;
    for (uint32_t j = 0; j <= m; ++j)
        for (uint32_t i = 0; i <= n; ++i) s.vertices.insert(s.vertices.end(), {float(i), 0.0f, float(j)});
    // A row holds n + 1 vertices, one more than it has cells. With n = 2, v(1, 1) is 1 * 3 + 1 =
    // 4.
    auto v = [n](uint32_t i, uint32_t j) { return j * (n + 1) + i; };
    for (uint32_t j = 0; j < m; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            // The two triangles of a cell share the diagonal from v(i + 1, j) to v(i, j + 1). Both
            // are wound so that the cross product of their edges points to +y; swapping two
            // corners would turn a triangle's face down.
            s.triangles.push_back({v(i, j), v(i, j + 1), v(i + 1, j)});
            s.triangles.push_back({v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
            // A lower triangle borders upper ones only: that of its own cell across the diagonal,
            // that of the cell before it in x, and that of the cell before it in z. The upper
            // triangle mirrors this with the cells after it. The tests on i and j drop neighbours
            // outside the grid.
            std::vector<int32_t> lower{int32_t(GridTriangle(n, i, j, true))};
            if (i > 0) lower.push_back(int32_t(GridTriangle(n, i - 1, j, true)));
            if (j > 0) lower.push_back(int32_t(GridTriangle(n, i, j - 1, true)));
            std::vector<int32_t> upper{int32_t(GridTriangle(n, i, j, false))};
            if (i + 1 < n) upper.push_back(int32_t(GridTriangle(n, i + 1, j, false)));
            if (j + 1 < m) upper.push_back(int32_t(GridTriangle(n, i, j + 1, false)));
            for (auto* list : {&lower, &upper}) {
                // Neighbours are packed from the front, so a slot number does not tell which edge
                // is shared. In a grid of one cell the lower triangle gets {1, -1, -1}, given the
                // numbering above; AddNavMesh writes the -1 slots as its no-neighbour value.
                std::array<int32_t, 3> slots{-1, -1, -1};
                for (size_t k = 0; k < list->size(); ++k) slots[k] = (*list)[k];
                s.neighbours.push_back(slots);
            }
        }
    }
    s.surfaceCount = uint32_t(s.triangles.size());
    return s;
}

// Part 0 exists from the start, so methods without a part argument can put their blobs there and
// Build finds a part to hold the tables.
GeoFileBuilder::GeoFileBuilder(HashCode fileCode) : m_FileCode(fileCode) { m_Parts.push_back({0x08000000u, {}, {}}); }

// A code of 0 asks for one derived from the index: the first added part gets 0x08000001. The
// returned index is what the other methods take as their part argument.
int GeoFileBuilder::AddPart(HashCode code)
{
    const int index = int(m_Parts.size());
    m_Parts.push_back({code ? code : 0x08000000u + uint32_t(index), {}, {}});
    return index;
}

// The part must be 0 or an index returned by AddPart; it is not range-checked. A second call
// replaces the list, and an empty list makes Build leave the offset in the part header at zero.
void GeoFileBuilder::SetDependencies(int part, const std::vector<uint16_t>& parts) { m_Parts[size_t(part)].dependencies = parts; }
void GeoFileBuilder::SetDependants(int part, const std::vector<uint16_t>& parts) { m_Parts[size_t(part)].dependants = parts; }
// Replaces the flags that Build would collect from the entries. The separate flagsSet marker lets
// a test force the value 0, which could not be told from "not set" otherwise.
void GeoFileBuilder::SetTableFlags(int part, uint32_t flags)
{
    m_Parts[size_t(part)].flagsSet = true;
    m_Parts[size_t(part)].flags = flags;
}

// The returned index serves as the handle for fixups, entries and later writes, and it stays valid
// because blobs are only appended. A reference to a blob's bytes does not: this push may move the
// whole vector, so take such a reference after the last AddBlob that comes before its use.
int GeoFileBuilder::AddBlob(int part, std::vector<uint8_t> bytes, uint32_t align, bool resident)
{
    m_Blobs.push_back({part, std::move(bytes), align, resident, {}, {}});
    return int(m_Blobs.size() - 1);
}

// Pads the 16-bit indices to a multiple of four bytes: three indices take 6 bytes and get 8. Build
// writes the unpadded count and the distance to this blob into the file header. A further call
// makes the header refer to the new blob, while the older one still takes up room in the image.
int GeoFileBuilder::SetAnimatedTextures(const std::vector<uint16_t>& indices)
{
    std::vector<uint8_t> bytes((2 * indices.size() + 3) & ~size_t(3), 0);
    if (!indices.empty()) std::memcpy(bytes.data(), indices.data(), 2 * indices.size());
    m_AnimTextureBlob = AddBlob(0, std::move(bytes), 4);
    m_AnimTextureCount = uint32_t(indices.size());
    return m_AnimTextureBlob;
}

void GeoFileBuilder::Put32(int blob, size_t at, uint32_t value) { Write32(m_Blobs[size_t(blob)].bytes, at, value); }
// Matters for resident blobs alone. Build places them after the part's other resident blobs but
// before its non-resident ones, which ignore this mark.
void GeoFileBuilder::PlaceAtPartEnd(int blob) { m_Blobs[size_t(blob)].atPartEnd = true; }

void GeoFileBuilder::PutFloat(int blob, size_t at, float value)
{
    uint32_t w;
    std::memcpy(&w, &value, 4);
    Put32(blob, at, w);
}

// Records the link without writing anything. Build later stores the target's address minus the
// address of the field itself, so a field at 300 aimed at a blob at 340 gets 40. The target may
// lie in another part, and offset reaches a place inside it.
void GeoFileBuilder::PointTo(int blob, size_t at, int target, size_t offset)
{
    m_Blobs[size_t(blob)].fixups.push_back({at, target, offset, false});
}

// Like PointTo, but the distance goes into the upper 24 bits and the low byte keeps what the blob
// holds there, such as a mask or a kind. A signed 24-bit distance reaches about 8 MiB either way.
void GeoFileBuilder::PointToUpper24(int blob, size_t at, int target, size_t offset)
{
    m_Blobs[size_t(blob)].fixups.push_back({at, target, offset, true});
}

// A null box pointer selects the box from -1 to 1 on each axis. The bounding sphere is derived
// from the box: the default box gives centre 0 and radius sqrt(3), about 1.73. These common fields
// fill the first 64 bytes, so callers pass at least that size and put their own data behind.
int GeoFileBuilder::AddEntity(int part, uint32_t classCode, uint32_t size, float weight, const float boxMin[3],
                              const float boxMax[3])
{
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    if (!boxMin) boxMin = lo;
    if (!boxMax) boxMax = hi;
    const int b = AddBlob(part, std::vector<uint8_t>(size, 0));
    Put32(b, 0, classCode);
    PutFloat(b, 12, weight);
    float r2 = 0;
    for (int k = 0; k < 3; ++k) {
        PutFloat(b, 16 + 4 * size_t(k), boxMin[k]);
        PutFloat(b, 32 + 4 * size_t(k), boxMax[k]);
        // Half the extent per axis; the root of the summed squares is the distance from the centre
        // to a corner, so the sphere encloses the whole box.
        const float c = (boxMin[k] + boxMax[k]) / 2, h = (boxMax[k] - boxMin[k]) / 2;
        PutFloat(b, 48 + 4 * size_t(k), c);
        r2 += h * h;
    }
    PutFloat(b, 60, std::sqrt(r2));
    return b;
}

// Lays out a 32-byte header, then the points of the polylines, then the polygons, in records of 16
// bytes. An offset in the header counts from its own field and stays zero when the list is empty.
std::vector<uint8_t> CollisionMeshSpec::Bytes() const
{
    std::vector<uint8_t> b(32, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto putF = [&](size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    // Returns an offset and not a pointer, since the next resize may move the bytes. It has to run
    // before put32 or putF touch the record, as those do not grow the buffer.
    auto record = [&]() {
        b.resize(b.size() + 16, 0);
        return b.size() - 16;
    };
    put32(0, uint32_t(polylines.size()));
    put32(8, uint32_t(polygons.size()));
    std::memcpy(&b[16], &polylineSwitch, 2);
    // The records start at the present end, and the field is at byte 4. With the bare header of 32
    // bytes the distance is 28. This must be worked out before the first record is appended.
    if (!polylines.empty()) put32(4, uint32_t(b.size() - 4));
    for (const auto& line : polylines) {
        for (size_t i = 0; i < line.size(); ++i) {
            const size_t r = record();
            if (i == 0) {
                // The first record of a polyline carries its number of segments, one less than its
                // points: four points give 3. The later records carry end bits and flags instead,
                // so the flags and end bits of point 0 are not written. A polyline needs at least
                // one point to leave a record at all.
                b[r] = uint8_t(line.size() - 1);
            } else {
                b[r + 1] = line[i].endBits;
                std::memcpy(&b[r + 2], &line[i].flags, 2);
            }
            putF(r + 4, line[i].x);
            putF(r + 8, line[i].y);
            putF(r + 12, line[i].z);
        }
    }
    if (!polygons.empty()) put32(12, uint32_t(b.size() - 12));
    for (const auto& polygon : polygons) {
        const size_t h = record();
        // An override of zero or more replaces the true vertex count, so a test can write a
        // polygon whose record disagrees with its data. The vertex records below still follow
        // spec.vertices.
        b[h] = uint8_t(polygon.countOverride >= 0 ? polygon.countOverride : int(polygon.vertices.size()));
        b[h + 1] = polygon.edgeBits;
        std::memcpy(&b[h + 2], &polygon.flags, 2);
        for (int k = 0; k < 3; ++k) putF(h + 4 + 4 * size_t(k), polygon.normal[size_t(k)]);
        for (const auto& v : polygon.vertices) {
            const size_t r = record();
            for (int k = 0; k < 3; ++k) putF(r + 4 * size_t(k), v[size_t(k)]);
        }
    }
    return b;
}

int GeoFileBuilder::AddCollisionMesh(int part, const CollisionMeshSpec& spec)
{
    return AddBlob(part, spec.Bytes(), 16);
}

void GeoFileBuilder::SetOptionalParts(int entity, const std::vector<std::pair<int, int>>& parts)
{
    // Byte 64 is the first word behind the box and sphere that AddEntity fills.
    SetOptionalBlocks(entity, 64, parts);
}

// Stores a word whose low byte is a mask of the block numbers present and whose upper 24 bits lead
// to a table with one pointer per block. Block numbers must lie between 0 and 7 and differ from
// each other, because a repeated number would add a pointer without adding a mask bit.
void GeoFileBuilder::SetOptionalBlocks(int blob, size_t word, const std::vector<std::pair<int, int>>& parts)
{
    std::vector<std::pair<int, int>> sorted = parts;
    // Table position k belongs to the k-th set bit of the mask, hence the order by block number.
    // Blocks 5 and 1 give the mask 0x22, with block 1 in the first table word and block 5 in the
    // second.
    std::sort(sorted.begin(), sorted.end());
    uint8_t mask = 0;
    for (auto& p : sorted) mask |= uint8_t(1u << p.first);
    const int table = AddBlob(m_Blobs[size_t(blob)].part, std::vector<uint8_t>(4 * sorted.size(), 0), 4);
    Put32(blob, word, mask);
    PointToUpper24(blob, word, table);
    for (size_t k = 0; k < sorted.size(); ++k) PointToUpper24(table, 4 * k, sorted[k].second);
}

// Fills a fixed header of 152 bytes followed by one word per frame block, which stay zero. The
// streams, the locator block and the optional blocks become blobs of their own in the same part;
// where a stream is empty, its pointer stays zero.
int GeoFileBuilder::AddAnim(int part, const AnimSpec& a)
{
    // Division rounded up: 33 frames at 16 per block give 48 / 16 = 3 blocks. The divisor is
    // raised to at least 1 so that a spec with zero frames per block does not divide by zero.
    const uint32_t blocks = (uint32_t(a.frameCount) + a.framesPerBlock - 1) / std::max<uint32_t>(a.framesPerBlock, 1);
    const int b = AddBlob(part, std::vector<uint8_t>(152 + 4 * std::max<uint32_t>(blocks, 1), 0), 16);
    // Usable only until the next AddBlob, which may move the blobs. The writes through o therefore
    // end with the bone bits below, before the first stream is added; after that the index b is
    // used.
    std::vector<uint8_t>& o = m_Blobs[size_t(b)].bytes;
    auto put16 = [&](size_t at, uint32_t v) {
        const auto w = uint16_t(v);
        std::memcpy(o.data() + at, &w, 2);
    };
    Put32(b, 0, a.classCode);
    Put32(b, 4, a.key);
    o[12] = a.frameRate;
    o[13] = a.framesPerBlock;
    put16(14, a.frameCount);
    put16(16, a.rootAxes);
    o[20] = a.boneCount;
    // A translationCount of zero or more overrides the length of the list, so the header can claim
    // a number that differs from the bits set at byte 96.
    o[21] = uint8_t(a.translationCount >= 0 ? a.translationCount : int(a.translated.size()));
    put16(22, a.channelCount);
    put16(24, a.locatorCount);
    put16(26, a.number);
    Put32(b, 40, uint32_t(a.channelAnimFile));
    Put32(b, 44, uint32_t(a.channelAnim));
    Put32(b, 60, a.channelGroups);
    for (int k = 0; k < 3; ++k) {
        PutFloat(b, 64 + 4 * size_t(k), a.boundsMin[k]);
        PutFloat(b, 80 + 4 * size_t(k), a.boundsMax[k]);
        PutFloat(b, 128 + 4 * size_t(k), a.endTranslation[k]);
        PutFloat(b, 140 + 4 * size_t(k), a.rootOffset[k]);
    }
    for (int k = 0; k < 4; ++k) PutFloat(b, 112 + 4 * size_t(k), a.endRotation[k]);
    // A bit set over bone numbers: bone 10 sets bit 2 of byte 97. The set ends at byte 112, where
    // the end rotation starts, so bone numbers have to stay below 128.
    for (int bone : a.translated) o[96 + size_t(bone / 8)] |= uint8_t(1u << (bone % 8));
    if (!a.channelStream.empty()) PointTo(b, 52, AddBlob(part, a.channelStream, 4));
    // A locator stream alone is enough to create the block, even with a count of zero. The entry
    // array then still gets room for one entry, so that the pointer to it has real bytes behind
    // it.
    if (a.locatorCount || !a.locatorStream.empty()) {
        const int lb = AddBlob(part, std::vector<uint8_t>(28, 0), 4);
        PointTo(lb, 0, AddBlob(part, a.locatorStream, 4));
        std::vector<uint8_t> entries(24 * std::max<size_t>(a.locatorCount, 1), 0);
        for (uint32_t i = 0; i < a.locatorCount; ++i) {
            const uint32_t code = 0x0B000000u + i;
            std::memcpy(entries.data() + 24 * i, &code, 4);
        }
        PointTo(lb, 4, AddBlob(part, entries, 4));
        // Taken only now because the AddBlob calls above may have moved the blobs. Its last use
        // comes before the flags blob is added, for the same reason.
        std::vector<uint8_t>& l = m_Blobs[size_t(lb)].bytes;
        std::memcpy(l.data() + 8, &a.locatorValue16, 2);
        l[10] = a.locatorValue8;
        std::memcpy(l.data() + 12, a.locatorValues, 12);
        if (!a.locatorFlags.empty()) PointTo(lb, 24, AddBlob(part, a.locatorFlags, 4));
        PointTo(b, 48, lb);
    }
    if (!a.optionalBlocks.empty()) {
        std::vector<std::pair<int, int>> parts;
        for (const auto& [n, bytes] : a.optionalBlocks) {
            parts.push_back({n, AddBlob(part, bytes, 16)});
            // Marks the one block number chosen by the spec for the end of the part's resident
            // data; the other blocks keep their usual place.
            if (n == a.optionalBlockAtPartEnd) PlaceAtPartEnd(parts.back().second);
        }
        SetOptionalBlocks(b, 56, parts);
    }
    return b;
}

// The entity holds the pointers to its sub-entities from byte 92 on, and at byte 88 a pointer to
// the root of the tree. Without a tree that word stays zero. The subs are blob indices that must
// exist already.
int GeoFileBuilder::AddSplitEntity(int part, const std::vector<int>& subs, const std::vector<SplitNodeSpec>& tree,
                                   uint32_t flags)
{
    const int b = AddEntity(part, 0x603, uint32_t(92 + 4 * std::max<size_t>(subs.size(), 1)), 1.0f);
    Put32(b, 4, flags);
    Put32(b, 84, uint32_t(subs.size()));
    for (size_t i = 0; i < subs.size(); ++i) PointTo(b, 92 + 4 * i, subs[i]);
    if (tree.empty()) return b;
    // Node groups, children after their parents.
    auto addGroup = [&](auto& self, const std::vector<SplitNodeSpec>& group) -> int {
        // Adding the group before recursing gives it a lower blob index than its children, and
        // Build lays blobs out by index. The lambda receives itself as an argument because it
        // cannot name itself. Since g is an index, it survives the blobs added by the recursion.
        const int g = AddBlob(part, std::vector<uint8_t>(48 * group.size(), 0), 16);
        for (size_t k = 0; k < group.size(); ++k) {
            const SplitNodeSpec& node = group[k];
            for (int a = 0; a < 3; ++a) {
                PutFloat(g, 48 * k + 4 * size_t(a), node.min[a]);
                PutFloat(g, 48 * k + 16 + 4 * size_t(a), node.max[a]);
            }
            const bool inner = !node.children.empty();
            // One word encodes two things. Its size is the number of nodes in the group for the
            // first node and 1 for the others; its sign is positive for an inner node and negative
            // for a leaf. A group of three that starts with a leaf stores -3 there, and an inner
            // second node stores 1.
            const int32_t magnitude = k == 0 ? int32_t(group.size()) : 1;
            Put32(g, 48 * k + 12, uint32_t(inner ? magnitude : -magnitude));
            if (inner) {
                const int child = self(self, node.children);
                PointTo(g, 48 * k + 28, child);
            } else {
                // A leaf names its sub-entity by position in subs, not by blob index. The position
                // is not checked, so a leaf in the tree needs a matching sub.
                PointTo(g, 48 * k + 28, subs[size_t(node.subEntity)]);
            }
        }
        return g;
    };
    const int root = addGroup(addGroup, tree);
    PointTo(b, 88, root);
    return b;
}

// The length of s.parents is the bone count that sizes the tables here. The 144-byte object comes
// first, and bones, ids, locators, morph sets and model records are hung on it as separate blobs.
int GeoFileBuilder::AddSkin(int part, const SkinSpec& s)
{
    const size_t n = s.parents.size();
    const int o = AddBlob(part, std::vector<uint8_t>(144, 0), 16);
    Put32(o, 0, s.classCode);
    Put32(o, 4, uint32_t(n));
    std::memcpy(m_Blobs[size_t(o)].bytes.data() + 48, s.signature, 16);
    // Gives one group of four floats per bone. Bones beyond the end of the given list get {0, 0,
    // 0, 1}, and surplus values are ignored, so a test can leave the list short or empty.
    auto floats = [&](const std::vector<std::array<float, 4>>& v) {
        std::vector<uint8_t> b(16 * std::max<size_t>(n, 1), 0);
        for (size_t i = 0; i < n; ++i) {
            std::array<float, 4> f = i < v.size() ? v[i] : std::array<float, 4>{0, 0, 0, 1};
            std::memcpy(b.data() + 16 * i, f.data(), 16);
        }
        return b;
    };
    PointTo(o, 64, AddBlob(part, floats(s.bindPositions), 16));
    PointTo(o, 68, AddBlob(part, floats(s.bindLocal), 16));
    std::vector<uint8_t> table(8 * std::max<size_t>(n, 1), 0);
    for (size_t i = 0; i < n; ++i) {
        uint16_t end = uint16_t(i + 1);
        // A given end is taken as it stands, which lets a test store one that does not fit the
        // hierarchy. Bones past the end of that list get the computed value.
        if (i < s.subtreeEnds.size()) {
            end = s.subtreeEnds[i];
        } else {
            // One past the last descendant: bones are stored depth first.
            while (end < n) {
                // Climbs from the candidate bone towards the root and stops at bone i or at
                // 0xFFFF; a parent number outside the table also ends the climb. With parents
                // {0xFFFF, 0, 1, 0}, bone 1 accepts bone 2 and rejects bone 3, so its end is 3,
                // while bone 0 gets 4.
                uint16_t a = s.parents[end];
                while (a != 0xFFFF && a != i) a = a < n ? s.parents[a] : uint16_t(0xFFFF);
                if (a != i) break;
                ++end;
            }
        }
        std::memcpy(table.data() + 8 * i, &s.parents[i], 2);
        std::memcpy(table.data() + 8 * i + 2, &end, 2);
    }
    PointTo(o, 72, AddBlob(part, table, 4));
    std::vector<std::pair<uint16_t, uint16_t>> ids = s.ids;
    // Without ids, bone i gets the id 100 + i, so ids and bone numbers cannot be mistaken for each
    // other in a small skeleton.
    if (ids.empty())
        for (size_t i = 0; i < n; ++i) ids.push_back({uint16_t(i), uint16_t(100 + i)});
    // Takes the pairs by value, so sorting leaves the caller's list alone. It is used twice:
    // sorted by id for the word at 88 and in the given order for the word at 92. The closing pair
    // with id 0xFFFF is added after the sort, which keeps it last.
    auto idList = [&](std::vector<std::pair<uint16_t, uint16_t>> v, bool sorted) {
        if (sorted) std::sort(v.begin(), v.end(), [](auto& a, auto& b) { return a.second < b.second; });
        if (s.terminateIds) v.push_back({0, 0xFFFF});
        std::vector<uint8_t> b(4 * std::max<size_t>(v.size(), 1), 0);
        for (size_t i = 0; i < v.size(); ++i) {
            std::memcpy(b.data() + 4 * i, &v[i].first, 2);
            std::memcpy(b.data() + 4 * i + 2, &v[i].second, 2);
        }
        return b;
    };
    PointTo(o, 88, AddBlob(part, idList(ids, true), 4));
    PointTo(o, 92, AddBlob(part, idList(ids, false), 4));
    if (!s.locators.empty()) {
        // One blob: the block header (8 bytes), the 8-byte entries, then the definitions
        // (48-byte placement, bone, chain length, chain; 4-byte aligned).
        const size_t count = s.locators.size();
        // The definitions vary in length with their chains, so their places are fixed in a first
        // pass. A chain of three bones needs 53 bytes and is rounded up to 56.
        std::vector<size_t> defAt;
        size_t at = 8 + 8 * count;
        for (const SkinLocatorSpec& l : s.locators) {
            defAt.push_back(at);
            at += (50 + l.chain.size() + 3) / 4 * 4;
        }
        std::vector<uint8_t> b(at, 0);
        b[5] = uint8_t(count);
        // Distance from the field at byte 6 to the first entry at byte 8, which is 2.
        const int16_t entries = int16_t(8 - 6);
        std::memcpy(b.data() + 6, &entries, 2);
        for (size_t i = 0; i < count; ++i) {
            const SkinLocatorSpec& l = s.locators[i];
            const size_t e = 8 + 8 * i;
            std::memcpy(b.data() + e, &l.hash, 4);
            std::memcpy(b.data() + e + 4, &l.following, 2);
            // Counts from the field itself, at byte 6 of the entry. For a single locator the field
            // is at 14 and its definition at 16, which gives 2. The value is 16 bits wide and
            // signed, so the definitions must lie within 32767 bytes of their entries.
            const int16_t def = int16_t(int32_t(defAt[i]) - int32_t(e + 6));
            std::memcpy(b.data() + e + 6, &def, 2);
            // The buffer already has its final size, so this pointer stays valid while the
            // definition is filled in.
            uint8_t* d = b.data() + defAt[i];
            std::memcpy(d + 4, &l.id, 2);
            d[6] = l.flagByte;
            std::memcpy(d + 8, l.extent, 12);
            std::memcpy(d + 20, l.position, 12);
            std::memcpy(d + 32, l.rotation, 16);
            d[48] = l.bone;
            d[49] = uint8_t(l.chain.size());
            if (!l.chain.empty()) std::memcpy(d + 50, l.chain.data(), l.chain.size());
        }
        PointTo(o, 100, AddBlob(part, b, 4));
    }
    Put32(o, 128, s.channelCount);
    for (int k = 0; k < 4; ++k) {
        PutFloat(o, 16 + 4 * size_t(k), s.boxMin[k]);
        PutFloat(o, 32 + 4 * size_t(k), s.boxMax[k]);
    }
    if (!s.morphSets.empty()) {
        // The morph sets are the channel groups; the sequence lists follow them.
        const size_t count = s.morphSets.size();
        std::vector<uint8_t> g(16 * count, 0);
        std::vector<size_t> seqAt(count, 0);
        for (size_t i = 0; i < count; ++i) {
            const SkinSpec::MorphSet& m = s.morphSets[i];
            std::memcpy(g.data() + 16 * i + 6, &m.targets, 2);
            std::memcpy(g.data() + 16 * i + 8, &m.firstChannel, 2);
            std::memcpy(g.data() + 16 * i + 10, &m.mode, 2);
            // A sequence belongs to mode 1 alone. For another mode the word at byte 12 of the
            // record stays zero.
            if (m.mode != 1) continue;
            seqAt[i] = g.size();
            // Length of this set's sequence; inside the loop it hides the bone count of the same
            // name. The list is the count, the values and two zero bytes.
            const uint16_t n = uint16_t(m.sequence.size());
            g.resize(g.size() + 2 + 2 * n + 2, 0);
            std::memcpy(g.data() + seqAt[i], &n, 2);
            if (n) std::memcpy(g.data() + seqAt[i] + 2, m.sequence.data(), 2 * size_t(n));
            // Counts from byte 12 of the record. With one set the record ends at 16, where the
            // sequence starts, so the distance is 4.
            const int32_t rel = int32_t(seqAt[i]) - int32_t(16 * i + 12);
            std::memcpy(g.data() + 16 * i + 12, &rel, 4);
        }
        Put32(o, 132, uint32_t(count));
        PointTo(o, 136, AddBlob(part, g, 4));
    }
    // The three lists are joined in this order into one array, while the object keeps a separate
    // count for each. The pointer to the attachments below depends on this order, because it skips
    // the records of the first two lists.
    std::vector<const SkinSpec::ModelEntity*> records;
    for (const auto* list : {&s.entities, &s.entitiesB, &s.attachments})
        for (const SkinSpec::ModelEntity& m : *list) records.push_back(&m);
    Put32(o, 104, uint32_t(s.entities.size()));
    Put32(o, 112, uint32_t(s.entitiesB.size()));
    Put32(o, 120, uint32_t(s.attachments.size()));
    if (!records.empty()) {
        // One blob: the records, then per record its bone-list table, bone lists, bone
        // numbers and weights.
        std::vector<uint8_t> b(20 * records.size(), 0);
        std::vector<IndexFixup> indexFixups;
        // Does not grow the buffer, so the space has to be added with resize first. Places in b
        // are kept as offsets throughout, since the buffer moves as it grows.
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
        auto align4 = [&]() { b.resize((b.size() + 3) & ~size_t(3), 0); };
        for (size_t i = 0; i < records.size(); ++i) {
            const SkinSpec::ModelEntity& m = *records[i];
            const size_t r = 20 * i;
            put32(r + 4, m.partCount);
            put32(r + 8, m.bone);
            put32(r + 12, m.entityIndex);
            // An entity code cannot be turned into an index yet, because the index depends on the
            // sorted table. The fixup makes Build overwrite the entityIndex written just before;
            // with a code of zero that number stands.
            if (m.entityCode) indexFixups.push_back({r + 12, kGeoEntities, m.entityCode, 4});
            put32(r + 16, uint32_t(m.morphSet));
            // Leaves the first word of the record at zero, so a model without bone lists has no
            // table.
            if (m.boneLists.empty()) continue;
            align4();
            const size_t table = b.size();
            b.resize(table + 4 * m.boneLists.size(), 0);
            // Offsets in this blob count from their own field. With one record the table starts at
            // 20 and the field is at 0, which gives 20; the three offsets further down follow the
            // same rule.
            put32(r, uint32_t(int32_t(table) - int32_t(r)));
            for (size_t leaf = 0; leaf < m.boneLists.size(); ++leaf) {
                const SkinSpec::BoneList& l = m.boneLists[leaf];
                align4();
                const size_t list = b.size();
                b.resize(list + 12, 0);
                put32(table + 4 * leaf, uint32_t(int32_t(list) - int32_t(table + 4 * leaf)));
                // An override replaces the stored count only; the bones written below still come
                // from the list.
                put32(list, uint32_t(l.countOverride >= 0 ? l.countOverride : int32_t(l.bones.size())));
                const size_t bones = b.size();
                b.insert(b.end(), l.bones.begin(), l.bones.end());
                put32(list + 4, uint32_t(int32_t(bones) - int32_t(list + 4)));
                align4();
                const size_t weights = b.size();
                // A weight record takes 20 bytes: four slot bytes and four floats. The number of
                // records is not stored, so a reader must know it from elsewhere.
                for (const SkinSpec::Weight& w : l.weights) {
                    const size_t at = b.size();
                    b.resize(at + 20, 0);
                    std::memcpy(b.data() + at, w.slots.data(), 4);
                    std::memcpy(b.data() + at + 4, w.weights.data(), 16);
                }
                put32(list + 8, uint32_t(int32_t(weights) - int32_t(list + 8)));
            }
        }
        const int blob = AddBlob(part, b, 4);
        // The fixup positions count from the start of this blob, so they can be attached only once
        // it has an index.
        m_Blobs[size_t(blob)].indexFixups = std::move(indexFixups);
        PointTo(o, 108, blob);
        if (!s.attachments.empty())
            PointTo(o, 124, blob, 20 * (s.entities.size() + s.entitiesB.size()));
    }
    // Morph sets and plain channel groups share the words at 132 and 136. The plain groups are
    // written only when there are no morph sets, which would otherwise lose their count and
    // pointer.
    if (s.morphSets.empty()) {
        Put32(o, 132, uint32_t(s.channelGroups.size()));
        if (!s.channelGroups.empty()) {
            std::vector<uint8_t> g(16 * s.channelGroups.size(), 0);
            for (size_t i = 0; i < s.channelGroups.size(); ++i)
                std::memcpy(g.data() + 16 * i + 6, &s.channelGroups[i], 2);
            PointTo(o, 136, AddBlob(part, g, 4));
        }
    }
    return o;
}

// The fixed part is a 184-byte entity with counts and pointers; vertices, triangles and neighbours
// are separate blobs. Regions, centres and edge costs are optional, and their pointers stay zero
// when the lists are empty.
int GeoFileBuilder::AddNavMesh(int part, const NavMeshSpec& s)
{
    const int b = AddEntity(part, 0x607, 184, 1.0f);
    const uint32_t tris = uint32_t(s.triangles.size());
    Put32(b, 100, s.searchParam);
    Put32(b, 108, s.surfaceCount);
    Put32(b, 112, tris);
    // A negative regionCount means the true number. Another value is written as given, so the
    // header can disagree with the regions stored.
    Put32(b, 116, s.regionCount < 0 ? uint32_t(s.regions.size()) : uint32_t(s.regionCount));
    std::vector<uint8_t> v(s.vertices.size() * 4);
    std::memcpy(v.data(), s.vertices.data(), v.size());
    PointTo(b, 120, AddBlob(part, v, 4));
    std::vector<uint8_t> t(16 * std::max<uint32_t>(tris, 1), 0), n(12 * std::max<uint32_t>(tris, 1), 0);
    for (uint32_t i = 0; i < tris; ++i) {
        for (int k = 0; k < 3; ++k) {
            Write32(t, 16 * i + 4 * size_t(k), s.triangles[i][size_t(k)]);
            // Triangles without a neighbour record are treated as having none. A negative number
            // becomes 0xFFFFF in the file, so a test may supply a short list or use -1 freely.
            const int32_t nb = i < s.neighbours.size() ? s.neighbours[i][size_t(k)] : -1;
            Write32(n, 12 * i + 4 * size_t(k), nb < 0 ? 0xFFFFFu : uint32_t(nb));
        }
    }
    PointTo(b, 124, AddBlob(part, t, 16));
    PointTo(b, 128, AddBlob(part, n, 4));
    if (!s.regions.empty()) {
        std::vector<uint8_t> r(8 * s.regions.size());
        for (size_t i = 0; i < s.regions.size(); ++i) {
            // The key defaults to the region's position. It fills the top byte of the word and the
            // second number of the pair the rest, so that number must fit in 24 bits.
            const uint8_t key = i < s.regionKeys.size() ? s.regionKeys[i] : uint8_t(i);
            Write32(r, 8 * i, (uint32_t(key) << 24) | s.regions[i].second);
            Write32(r, 8 * i + 4, s.regions[i].first);
        }
        PointTo(b, 132, AddBlob(part, r, 4));
    }
    if (!s.centres.empty()) {
        std::vector<uint8_t> c(s.centres.size() * 4);
        std::memcpy(c.data(), s.centres.data(), c.size());
        PointTo(b, 136, AddBlob(part, c, 4));
    }
    if (!s.edgeCosts.empty()) {
        std::vector<uint8_t> c(s.edgeCosts.size() * 4);
        std::memcpy(c.data(), s.edgeCosts.data(), c.size());
        PointTo(b, 144, AddBlob(part, c, 4));
    }
    return b;
}

// Writes records of 24 bytes and one zero record more than there are levels, which closes the
// list. A level refers to an entity's entry in the table and not to its blob.
int GeoFileBuilder::AddLevelList(const std::vector<Level>& levels)
{
    const int b = AddBlob(0, std::vector<uint8_t>(24 * (levels.size() + 1), 0), 4);
    for (size_t i = 0; i < levels.size(); ++i) {
        const Level& l = levels[i];
        m_LevelTargets.push_back({kGeoEntities, l.entity});
        // A negative target selects an item of m_LevelTargets: the first one registered is stored
        // as -1, and Build turns it back into index 0. This route is needed because the address of
        // an entry is known only after the tables are sorted.
        m_Blobs[size_t(b)].fixups.push_back({24 * i, -int(m_LevelTargets.size()), 0, false});
        PutFloat(b, 24 * i + 4, l.a);
        PutFloat(b, 24 * i + 8, l.b);
        PutFloat(b, 24 * i + 12, l.d);
        PutFloat(b, 24 * i + 16, l.c);
        m_Blobs[size_t(b)].bytes[24 * i + 22] = l.flags;
        m_Blobs[size_t(b)].bytes[24 * i + 23] = l.fadeKind;
    }
    return b;
}

// The offset lets an entry refer to a place inside a blob, and the companion goes into the upper
// half of the word that holds the part number. The two -1 values mean no level list and no key
// blob.
void GeoFileBuilder::AddEntry(int table, HashCode code, int blob, size_t offset, uint16_t companion)
{
    m_Entries.push_back({table, code, blob, offset, companion, -1, -1, 0});
}

// Half a byte per pixel for formats 2 and 3, one for 4, four for 6 and two for the others. An 8 by
// 8 level takes 32 bytes in format 2 and 256 in format 6.
uint32_t GeoFileBuilder::Texture::LevelBytes(uint8_t format, uint32_t w, uint32_t h)
{
    switch (format) {
    case 2:
    case 3: return w * h / 2;
    case 4: return w * h;
    case 6: return w * h * 4;
    default: return w * h * 2;
    }
}

// Adds up the levels, halving each side but never going below 1. A level count of 0 means the full
// chain down to 1 by 1. For 8 by 4 that is four levels; in format 4 they take 32 + 8 + 2 + 1 = 43
// bytes.
uint32_t GeoFileBuilder::Texture::ImageBytes() const
{
    uint32_t n = levels;
    if (!n)
        for (uint32_t m = std::max(width, height), k = 1; ; m >>= 1, ++k)
            if (m <= 1) {
                n = k;
                break;
            }
    uint32_t bytes = 0;
    for (uint32_t l = 0; l < n; ++l)
        bytes += LevelBytes(format, std::max<uint32_t>(width >> l, 1), std::max<uint32_t>(height >> l, 1));
    return bytes;
}

// Puts a 40-byte header, one offset slot per image, the frame table and the image data into one
// blob. There is at least one slot, even for a texture without images.
int GeoFileBuilder::AddTextureImage(int part, const Texture& t)
{
    const size_t slots = std::max<size_t>(t.images.size(), 1);
    const size_t tableAt = 40 + 4 * slots;
    size_t dataAt = AlignUp(tableAt + t.frameTable.size(), 4);
    std::vector<uint8_t> b(dataAt, 0);
    auto put16 = [&b](size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    put16(0, t.width);
    put16(2, t.height);
    put16(4, 1);
    put16(8, uint16_t(t.scrollU));
    put16(10, uint16_t(t.scrollV));
    b[12] = t.frameCount;
    b[13] = 1;
    b[14] = t.rate;
    b[18] = t.levels;
    b[19] = t.format;
    std::memcpy(b.data() + 20, &t.largestLevel, 4);
    if (!t.frameTable.empty()) {
        // The offset counts from byte 28. With one image slot the table starts at 44, which gives
        // 16.
        put16(28, uint16_t(int16_t(tableAt - 28)));
        std::memcpy(b.data() + tableAt, t.frameTable.data(), t.frameTable.size());
    }
    for (size_t i = 0; i < t.images.size(); ++i) {
        // An empty image keeps its slot at zero, so the numbering of the later images does not
        // shift.
        if (t.images[i].empty()) continue;
        // The image starts at the present end, so the offset has to be stored before the bytes are
        // inserted. With one slot and no frame table the data begins at 44 and the slot is at 40,
        // which gives 4.
        Write32(b, 40 + 4 * i, uint32_t(int32_t(b.size() - (40 + 4 * i))));
        b.insert(b.end(), t.images[i].begin(), t.images[i].end());
        b.resize(AlignUp(b.size(), 4), 0);
    }
    return AddBlob(part, std::move(b), 16);
}

int GeoFileBuilder::AddTexture(HashCode code, const Texture& t, int part)
{
    const int blob = AddTextureImage(part, t);
    Entry e{kGeoTextures, code, blob, 0, 0, -1, -1, 0};
    e.recordWords[0] = uint32_t(t.width) | (uint32_t(t.height) << 16);
    e.recordWords[1] = t.colourWord;
    // The texture flags keep their low 24 bits and the animation flags take the top byte; flag
    // bits above 24 are dropped. Build copies the three words to bytes 16 to 27 of the entry.
    e.recordWords[2] = (t.flags & 0xFFFFFFu) | (uint32_t(t.animFlags) << 24);
    m_Entries.push_back(e);
    return blob;
}

// The list starts with the number of items, absent ones included, followed by one pointer per
// item. An absent item keeps a zero pointer, so positions stay the same. The count in front of an
// item's bytes comes from the spec and is not compared with them.
int GeoFileBuilder::AddItemList(int part, const std::vector<DataItem>& items)
{
    std::vector<uint8_t> list(4 + 4 * items.size(), 0);
    Write32(list, 0, uint32_t(items.size()));
    const int blob = AddBlob(part, std::move(list), 4);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].present) continue;
        std::vector<uint8_t> bytes(4, 0);
        Write32(bytes, 0, items[i].count);
        bytes.insert(bytes.end(), items[i].bytes.begin(), items[i].bytes.end());
        PointTo(blob, 4 + 4 * i, AddBlob(part, std::move(bytes), 4));
    }
    return blob;
}

// An 8-byte header with the count, then rows of 8 bytes. The index fills the first word of a row
// and the second stays zero.
int GeoFileBuilder::AddKeyedTable(int part, const std::vector<uint32_t>& subZoneIndices)
{
    std::vector<uint8_t> table(8 + 8 * subZoneIndices.size(), 0);
    Write32(table, 0, uint32_t(subZoneIndices.size()));
    for (size_t i = 0; i < subZoneIndices.size(); ++i) Write32(table, 8 + 8 * i, subZoneIndices[i]);
    return AddBlob(part, std::move(table), 4);
}

// The entries are taken by value, as they are sorted by code here; entries with equal codes keep
// their order. Pointers to text and data stay zero when the entry has none, and an empty string
// with hasText set still gets its terminator.
int GeoFileBuilder::AddTextTable(int part, HashCode code, std::vector<TextEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const TextEntry& a, const TextEntry& b) { return a.code < b.code; });
    std::vector<uint8_t> object(8 + 16 * entries.size(), 0);
    Write32(object, 0, 0);  // class code 0: a plain common object
    Write32(object, 4, uint32_t(entries.size()));
    const int blob = AddBlob(part, std::move(object), 16);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 8 + 16 * i;
        Put32(blob, at, entries[i].code);
        if (entries[i].hasText) {
            // One 16-bit unit more than the text, left at zero as the terminator.
            std::vector<uint8_t> text(2 * (entries[i].text.size() + 1), 0);
            std::memcpy(text.data(), entries[i].text.data(), 2 * entries[i].text.size());
            PointTo(blob, at + 4, AddBlob(part, std::move(text), 2));
        }
        if (!entries[i].data.empty()) {
            const int data = AddBlob(part, entries[i].data, 4);
            m_Blobs[size_t(data)].atPartEnd = entries[i].dataAtPartEnd;
            PointTo(blob, at + 8, data);
        }
    }
    AddEntry(kGeoSubZones, code, blob);
    return blob;
}

// Changes the entry that AddEntry made for this code, so it must come after it; with no match it
// does nothing. The floats are copied bit by bit into the word array that Build writes from byte
// 16 on.
void GeoFileBuilder::SetSkinEntry(HashCode code, const SkinEntrySpec& s)
{
    for (Entry& e : m_Entries) {
        if (e.table != kGeoAnimSkins || e.code != code) continue;
        std::memcpy(&e.skinWords[0], &s.skeleton, 4);
        e.skinWords[1] = s.next;
        std::memcpy(&e.skinWords[2], &s.switchDistance, 4);
        std::memcpy(&e.skinWords[3], &s.fadeDistance, 4);
        e.skinWords[4] = s.fadeMode;
    }
}

// Build writes this value to byte 16 of the entry for textures and for the tables kGeoType9,
// kGeoType10 and kGeoType20. For an animation the same word ends up at byte 28, so use
// SetAnimModel there.
void GeoFileBuilder::SetEntryWord16(int table, HashCode code, uint32_t value)
{
    for (Entry& e : m_Entries)
        if (e.table == table && e.code == code) e.recordWords[0] = value;
}

// Writes the groups back to back: 8 bytes of head, then 12 bytes per entry. The blob does not hold
// the number of groups; it goes into the table entry.
int GeoFileBuilder::AddPlayList(int part, HashCode code, const std::vector<PlayGroup>& groups)
{
    std::vector<uint8_t> bytes;
    auto put = [&bytes](const void* v, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + n);
    };
    for (const PlayGroup& g : groups) {
        const uint16_t count = uint16_t(g.entries.size());
        put(&g.layer, 2);
        put(&count, 2);
        put(&g.weight, 4);
        for (const PlayEntry& e : g.entries) {
            put(&e.anim, 4);
            put(&e.flags, 2);
            put(&e.fade, 2);
            put(e.ease, 4);
        }
    }
    // Keeps four bytes in the blob for an empty list.
    if (bytes.empty()) bytes.resize(4, 0);
    const int blob = AddBlob(part, bytes, 4);
    AddEntry(kGeoType10, code, blob);
    // Has to follow AddEntry, because it looks the entry up by table and code.
    SetEntryWord16(kGeoType10, code, uint32_t(groups.size()));
    return blob;
}

int GeoFileBuilder::AddCommandSet(int part, HashCode code,
                                  const std::vector<std::pair<uint32_t, std::vector<AnimCommand>>>& blocks)
{
    // Pairs first, then each block: its count, its offsets, its records.
    std::vector<uint32_t> w(2 * blocks.size(), 0);
    std::vector<size_t> pairOffsets;
    for (size_t k = 0; k < blocks.size(); ++k) {
        w[2 * k] = blocks[k].first;
        const size_t block = w.size();
        // Distances are in bytes and count from the word that holds them, while positions in w are
        // counted in words. With one block its pair fills words 0 and 1 and the block starts at
        // word 2, so the distance is 4 * (2 - 1) = 4.
        w[2 * k + 1] = uint32_t(4 * (block - (2 * k + 1)));
        const auto& commands = blocks[k].second;
        w.push_back(uint32_t(commands.size()));
        const size_t offsets = w.size();
        w.resize(w.size() + commands.size(), 0);
        for (size_t i = 0; i < commands.size(); ++i) {
            // The record starts at the present end, so its distance is taken before its words are
            // pushed. A block with two commands whose offsets are words 3 and 4 starts its first
            // record at word 5 and stores 4 * (5 - 3) = 8.
            w[offsets + i] = uint32_t(4 * (w.size() - (offsets + i)));
            const AnimCommand& c = commands[i];
            w.push_back(c.code);
            w.push_back(c.hash);
            w.push_back(uint32_t(c.argument) | uint32_t(c.mask) << 16);
            w.insert(w.end(), c.params.begin(), c.params.end());
        }
    }
    if (w.empty()) w.push_back(0);
    std::vector<uint8_t> bytes(4 * w.size());
    std::memcpy(bytes.data(), w.data(), bytes.size());
    const int blob = AddBlob(part, bytes, 4);
    AddEntry(kGeoType9, code, blob);
    SetEntryWord16(kGeoType9, code, uint32_t(blocks.size()));
    return blob;
}

// The level list is a blob index from AddLevelList, or a negative number for none. Build stores
// its distance in the upper 24 bits of the word at byte 16 of the entry.
void GeoFileBuilder::AddEntityEntry(HashCode code, int entity, int levelList)
{
    m_Entries.push_back({kGeoEntities, code, entity, 0, 0, levelList, -1, 0});
}

// With a negative keyBlob, Build leaves the words for the key data at zero. Otherwise the entry
// gets the blob's offset in the image and keySize, which is not checked against the blob.
void GeoFileBuilder::AddAnimEntry(HashCode code, int object, int keyBlob, uint32_t keySize)
{
    m_Entries.push_back({kGeoAnims, code, object, 0, 0, -1, keyBlob, keySize});
}

// Needs the animation's entry to exist. A model of 0 amounts to no model, since Build then skips
// the word.
void GeoFileBuilder::SetAnimModel(HashCode anim, HashCode model)
{
    for (Entry& e : m_Entries)
        if (e.table == kGeoAnims && e.code == anim) e.recordWords[0] = model;
}

// Works in two phases: it first gives an offset to everything without writing a byte, then fills
// the image from those offsets. Whatever the writing phase stores must have been reserved in the
// layout phase, so a change of format touches both. It is const, so a test can add more and build
// again.
GeoFileBuilder::Built GeoFileBuilder::Build() const
{
    Built out;
    ByteImage& img = out.image;
    const size_t partCount = m_Parts.size();

    // Entries of each table, sorted by code (sub-file entries are the parts, in order).
    std::vector<const Entry*> tables[16];
    // The pointers refer to m_Entries, which does not change during the build. The sort by code
    // that follows is stable, so entries with equal codes stay in the order they were added.
    for (const Entry& e : m_Entries) tables[e.table].push_back(&e);
    for (auto& t : tables)
        std::stable_sort(t.begin(), t.end(), [](const Entry* a, const Entry* b) { return a->code < b->code; });

    // ----- Layout -----
    std::vector<size_t> blobAt(m_Blobs.size(), 0);
    // The file header ends here: sixteen table descriptors of 8 bytes run from 64 to 191, and the
    // animated texture words take 192 to 199. The first part is then aligned up to 208.
    size_t pos = 200;
    out.parts.assign(partCount, {0, 0});
    out.residentEnds.assign(partCount, 0);
    std::vector<size_t> depListAt(partCount, 0), dependantsAt(partCount, 0);
    for (size_t p = 0; p < partCount; ++p) {
        pos = AlignUp(pos, 16);
        const size_t start = pos;
        pos += 16;  // part header
        // The tables for the whole file sit in part 0, directly behind its header. Their sizes
        // have to be final here, since blobs follow them.
        if (p == 0) {
            for (int t = 0; t < 16; ++t) {
                const size_t n = t == kGeoSubFiles ? partCount : tables[t].size();
                pos = AlignUp(pos, 4);
                out.tableEntries[t] = pos;
                pos += n * kEntrySize[t];
            }
        }
        for (const auto* list : {&m_Parts[p].dependencies, &m_Parts[p].dependants}) {
            // The offset stays 0 for an empty list, and the writing phase reads 0 as "no list". No
            // real list can start at 0, because the file header is there.
            if (list->empty()) continue;
            pos = AlignUp(pos, 4);
            (list == &m_Parts[p].dependencies ? depListAt : dependantsAt)[p] = pos;
            pos += 2 + 2 * list->size();
        }
        // Resident blobs (those placed at the part's end last), then the others.
        for (int pass = 0; pass < 3; ++pass) {
            for (size_t b = 0; b < m_Blobs.size(); ++b) {
                const Blob& blob = m_Blobs[b];
                // Pass 0 takes the ordinary resident blobs, pass 1 the resident ones marked for
                // the end and pass 2 the non-resident ones. The three cases exclude each other, so
                // a blob is placed exactly once, in the pass that matches it.
                const bool inPass = pass == 2 ? !blob.resident : blob.resident && blob.atPartEnd == (pass == 1);
                if (size_t(blob.part) != p || !inPass) continue;
                pos = AlignUp(pos, blob.align);
                blobAt[b] = pos;
                // An empty blob still takes one byte, so two blobs cannot share an offset.
                pos += std::max<size_t>(blob.bytes.size(), 1);
            }
            if (pass == 1) {
                pos = AlignUp(pos, 4);
                // Recorded between the resident and the other blobs, so it marks where the part's
                // resident data stops. The writing phase stores it in the first word of the part
                // header.
                out.residentEnds[p] = int32_t(pos);
            }
        }
        pos = AlignUp(pos, 4);
        out.parts[p] = {int32_t(start), int32_t(pos)};
    }
    out.size = AlignUp(pos, 16);
    // The image must have its full size before the copies below, which write straight through
    // Data().
    img.Reserve(out.size);
    for (size_t b = 0; b < m_Blobs.size(); ++b) out.blobOffsets[int(b)] = blobAt[b];

    // ----- Header -----
    img.Put32(4, m_FileCode);
    img.Data()[12] = m_HeaderFlags;
    if (m_AnimTextureBlob >= 0) {
        img.Put32(192, m_AnimTextureCount);
        img.Put32(196, uint32_t(int32_t(blobAt[size_t(m_AnimTextureBlob)]) - 196));
    }
    for (int t = 0; t < 16; ++t) {
        const size_t n = t == kGeoSubFiles ? partCount : tables[t].size();
        const size_t tablePos = 64 + 8 * size_t(t);
        img.Put32(tablePos, uint32_t(n) | (uint32_t(n) << 16));  // count, mode = count (all sorted)
        // The distance counts from the second word of the descriptor, and an empty table gets 0.
        // The first table starts at 208 + 16 = 224 and its field is at 68, which gives 156.
        img.Put32(tablePos + 4, n ? uint32_t(int32_t(out.tableEntries[t]) - int32_t(tablePos + 4)) : 0u);
    }

    // ----- Parts -----
    for (size_t p = 0; p < partCount; ++p) {
        const size_t h = size_t(out.parts[p].first);
        img.Put32(h, uint32_t(out.residentEnds[p]));
        uint32_t flags = 0;
        for (const Entry& e : m_Entries)
            if (size_t(m_Blobs[size_t(e.blob)].part) == p) flags |= kTableFlag[e.table];
        // A value set with SetTableFlags wins over the collected bits, even when it is 0.
        img.Put32(h + 4, m_Parts[p].flagsSet ? m_Parts[p].flags : flags);
        const size_t listAt[2] = {depListAt[p], dependantsAt[p]};
        const std::vector<uint16_t>* lists[2] = {&m_Parts[p].dependencies, &m_Parts[p].dependants};
        for (int k = 0; k < 2; ++k) {
            if (!listAt[k]) continue;
            img.Put32(h + 8 + 4 * size_t(k), uint32_t(int32_t(listAt[k]) - int32_t(h + 8 + 4 * size_t(k))));
            const std::vector<uint8_t> bytes = ListBytes(*lists[k]);
            std::memcpy(img.Data() + listAt[k], bytes.data(), bytes.size());
        }
        const size_t se = out.tableEntries[kGeoSubFiles] + 16 * p;
        img.Put32(se, m_Parts[p].code);
        // Start and end of the part are offsets from the start of the image, unlike most pointers
        // in the file, which count from their own field.
        img.Put32(se + 4, uint32_t(out.parts[p].first));
        img.Put32(se + 8, uint32_t(out.parts[p].second));
    }

    // ----- Entries -----
    for (int t = 1; t < 16; ++t) {
        for (size_t i = 0; i < tables[t].size(); ++i) {
            const Entry& e = *tables[t][i];
            const size_t at = out.tableEntries[t] + i * kEntrySize[t];
            // Lets level lists and tests find an entry by table and code. When a code occurs twice
            // in a table, the later entry replaces the earlier one here, though both are written.
            out.entryOffsets[{t, e.code}] = at;
            img.Put32(at, e.code);
            // The part number takes the low half of the word and the companion the upper half. The
            // next word is an offset from the start of the image, not from the field.
            img.Put32(at + 4, uint32_t(m_Blobs[size_t(e.blob)].part) | (uint32_t(e.companion) << 16));
            img.Put32(at + 8, uint32_t(blobAt[size_t(e.blob)] + e.offset));
            if (t == kGeoTextures)
                for (int k = 0; k < 3; ++k) img.Put32(at + 16 + 4 * size_t(k), e.recordWords[k]);
            if (t == kGeoType9 || t == kGeoType10 || t == kGeoType20) img.Put32(at + 16, e.recordWords[0]);
            if (t == kGeoAnimSkins)
                for (int k = 0; k < 5; ++k) img.Put32(at + 16 + 4 * size_t(k), e.skinWords[k]);
            if (t == kGeoAnims && e.keyBlob >= 0) {
                img.Put32(at + 16, uint32_t(blobAt[size_t(e.keyBlob)]));
                img.Put32(at + 24, e.keySize);
            }
            if (t == kGeoAnims && e.recordWords[0]) img.Put32(at + 28, e.recordWords[0]);
        }
    }
    for (int t = 1; t < 16; ++t) {
        for (size_t i = 0; i < tables[t].size(); ++i) {
            const Entry& e = *tables[t][i];
            if (e.levelList < 0) continue;
            // Done after the loop above, so the distance replaces whatever that loop put at byte
            // 16. The low byte of the word becomes zero.
            const size_t word = out.tableEntries[t] + i * kEntrySize[t] + 16;
            const int32_t d = int32_t(blobAt[size_t(e.levelList)]) - int32_t(word);
            img.Put32(word, uint32_t(d) << 8);
        }
    }

    // ----- Blobs and fixups -----
    for (size_t b = 0; b < m_Blobs.size(); ++b) {
        const Blob& blob = m_Blobs[b];
        if (!blob.bytes.empty()) std::memcpy(img.Data() + blobAt[b], blob.bytes.data(), blob.bytes.size());
    }
    // Runs once the blob bytes are in the image and the entry offsets are known. The fixups
    // overwrite words of the copied blobs, and the 24-bit kind reads its low byte back from the
    // image, so doing this earlier would lose data.
    for (size_t b = 0; b < m_Blobs.size(); ++b) {
        for (const Fixup& f : m_Blobs[b].fixups) {
            const size_t field = blobAt[b] + f.at;
            size_t target;
            if (f.target >= 0) {
                target = blobAt[size_t(f.target)] + f.offset;
            } else {
                const auto& key = m_LevelTargets[size_t(-f.target - 1)];
                // Throws std::out_of_range when a level names an entity for which no entry was
                // added.
                target = out.entryOffsets.at(key);
            }
            // May be negative when the target comes before the field; the conversion to unsigned
            // keeps the two's complement bits.
            const int32_t d = int32_t(target) - int32_t(field);
            if (f.upper24) img.Put32(field, (img.Get32(field) & 0xFFu) | (uint32_t(d) << 8));
            else img.Put32(field, uint32_t(d));
        }
        for (const IndexFixup& f : m_Blobs[b].indexFixups) {
            const auto& table = tables[f.table];
            // The index is the position in the table as sorted for this build, which is why it
            // could not be stored earlier. Among entries with equal codes the first is taken.
            const auto found = std::find_if(table.begin(), table.end(), [&f](const Entry* e) { return e->code == f.code; });
            if (found == table.end()) throw std::logic_error("a model names an entry that the file lacks");
            const auto index = uint32_t(found - table.begin());
            // Copies two or four bytes from the start of the index. For two bytes this is the low
            // half on a little-endian host, so the index must fit in 16 bits.
            std::memcpy(img.Data() + blobAt[b] + f.at, &index, f.bytes);
        }
    }
    return out;
}

// The header takes 16 bytes and the vertices follow exactly as they lie in memory. The assertion
// guards this: padding or a new member in FaceVertex would change the file format.
int GeoFileBuilder::AddFace(int part, HashCode texture, const std::vector<FaceVertex>& vertices)
{
    static_assert(sizeof(FaceVertex) == 32);
    std::vector<uint8_t> bytes(16 + vertices.size() * sizeof(FaceVertex), 0);
    if (!vertices.empty()) std::memcpy(bytes.data() + 16, vertices.data(), vertices.size() * sizeof(FaceVertex));
    const int blob = AddBlob(part, std::move(bytes));
    Put32(blob, 0, 0x800);
    Put32(blob, 4, texture);
    Put32(blob, 8, uint32_t(vertices.size()));
    return blob;
}

// Hooks the block into an existing mesh at byte 104, the word that AddMesh uses for its own faces.
// The group counts and the total are stored as given and not compared with groups, so a test can
// make them disagree.
int GeoFileBuilder::AddFacesBlock(int mesh, uint16_t rayGroups, uint16_t cacheGroups, int32_t total,
                                  const std::vector<std::vector<FaceSpec>>& groups)
{
    std::vector<uint8_t> bytes(8, 0);
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    put16(0, rayGroups);
    put16(2, cacheGroups);
    std::memcpy(&bytes[4], &total, 4);
    for (const auto& g : groups) {
        const size_t head = bytes.size();
        // A group has a 4-byte head and 10 bytes per face. Four 16-bit values are filled per face;
        // the fifth and the first half of the head stay zero.
        bytes.resize(head + 4 + 10 * g.size(), 0);
        put16(head + 2, uint16_t(g.size()));
        for (size_t i = 0; i < g.size(); ++i)
            for (int k = 0; k < 4; ++k) put16(head + 4 + 10 * i + 2 * size_t(k), g[i][size_t(k)]);
    }
    const int blob = AddBlob(0, std::move(bytes), 4);
    PointTo(mesh, 104, blob);
    return blob;
}

// Fills a fixed record of 100 bytes and points it at two arrays, one of locators and one of
// colours. Both arrays have room for one element even when the spec lists none, so the two
// pointers lead to real bytes.
int GeoFileBuilder::AddSwoosh(HashCode code, const SwooshSpec& spec)
{
    const int r = AddBlob(0, std::vector<uint8_t>(100, 0));
    PutFloat(r, 8, spec.duration);
    PutFloat(r, 12, spec.uStep);
    PutFloat(r, 16, spec.vExtent);
    Put32(r, 20, spec.ringSize);
    Put32(r, 24, spec.blendFlags);
    Put32(r, 28, spec.taper);
    PutFloat(r, 32, spec.headWidth);
    PutFloat(r, 36, spec.tailWidth);
    PutFloat(r, 40, spec.centre);
    Put32(r, 44, spec.alphaRamp);
    PutFloat(r, 48, spec.alphaA);
    PutFloat(r, 52, spec.alphaB);
    Put32(r, 56, spec.colourRamp);
    for (int k = 0; k < 3; ++k) {
        PutFloat(r, 60 + 4 * size_t(k), spec.colourA[k]);
        PutFloat(r, 72 + 4 * size_t(k), spec.colourB[k]);
    }
    // A negative edgeCount stands for the number of locators; another value is stored unchanged.
    Put32(r, 84, spec.edgeCount >= 0 ? uint32_t(spec.edgeCount) : uint32_t(spec.locators.size()));
    std::vector<uint8_t> locators(4 * std::max<size_t>(spec.locators.size(), 1), 0);
    if (!spec.locators.empty()) std::memcpy(locators.data(), spec.locators.data(), 4 * spec.locators.size());
    std::vector<uint8_t> colours(16 * std::max<size_t>(spec.colours.size(), 1), 0);
    if (!spec.colours.empty()) std::memcpy(colours.data(), spec.colours.data(), 16 * spec.colours.size());
    PointTo(r, 88, AddBlob(0, std::move(locators), 4));
    PointTo(r, 92, AddBlob(0, std::move(colours), 4));
    Put32(r, 96, spec.texture);
    AddEntry(kGeoSwooshes, code, r);
    return r;
}

// The vertices follow the 96-byte head inside the same blob and are copied raw, hence the
// assertion on their size.
int GeoFileBuilder::AddInstanceEntity(int part, const std::vector<InstanceVertex>& vertices, uint32_t texture,
                                      int16_t blendMode, int64_t primitiveCount)
{
    static_assert(sizeof(InstanceVertex) == 36);
    const int b = AddEntity(part, 0x606, uint32_t(96 + 36 * std::max<size_t>(vertices.size(), 1)));
    // By default the count is that of a triangle strip, two less than the vertices: four vertices
    // make 2. The subtraction is unsigned, so with fewer than two vertices pass the count
    // explicitly.
    Put32(b, 84, primitiveCount >= 0 ? uint32_t(primitiveCount) : uint32_t(vertices.size() - 2));
    Put32(b, 88, texture);
    Put32(b, 92, uint32_t(uint16_t(blendMode)) << 16);
    auto& bytes = m_Blobs[size_t(b)].bytes;
    if (!vertices.empty()) std::memcpy(bytes.data() + 96, vertices.data(), vertices.size() * 36);
    return b;
}

// The corners come in strip order, left bottom, left top, right bottom, right top, so that
// AddInstanceEntity's default count of 2 covers the square. The texture's v runs downwards: it is
// 1 at the bottom.
std::vector<GeoFileBuilder::InstanceVertex> GeoFileBuilder::InstanceQuad(float s)
{
    return {{-s, -s, 0, 0, 0, 1, 0xFFFFFFFFu, 0, 1},
            {-s, s, 0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
            {s, -s, 0, 0, 0, 1, 0xFFFFFFFFu, 1, 1},
            {s, s, 0, 0, 0, 1, 0xFFFFFFFFu, 1, 0}};
}

// The short form: a 16-byte record with the texture index and no glyph pages. The overload that
// takes a FontSpec writes a full font.
void GeoFileBuilder::AddFont(HashCode code, uint32_t textureIndex)
{
    const int record = AddBlob(0, std::vector<uint8_t>(16, 0));
    Put32(record, 0, textureIndex);
    AddEntry(kGeoType7, code, record);
}

GeoFileBuilder::FontSpec GeoFileBuilder::FontSpec::Ascii(uint16_t width, uint16_t height, uint16_t trim)
{
    FontSpec spec;
    // Covers 0x20 to 0x7E, which makes 95 glyphs.
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        FontGlyph g{c, width, height, trim};
        // Each glyph its own cell of a 16 x 8 grid of the texture.
        g.u0 = float(c % 16) / 16.0f;
        // The division is on integers and yields the row of the cell. For 'A', code 65, the column
        // is 1 and the row 4, so the cell starts at u = 0.0625 and v = 0.5.
        g.v0 = float(c / 16) / 8.0f;
        g.u1 = g.u0 + 1.0f / 16.0f;
        g.v1 = g.v0 + 1.0f / 8.0f;
        spec.glyphs.push_back(g);
    }
    return spec;
}

// Builds a lookup in two steps: the high byte of a character picks one of 256 page slots, the low
// byte one of the 256 slots of that page, and this leads to a 22-byte glyph record. Slots hold
// distances from themselves, and 0 where there is nothing. Pages exist just for the high bytes in
// use.
int GeoFileBuilder::AddFont(HashCode code, const FontSpec& spec, int part)
{
    constexpr size_t kHeader = 4 + 4 * 256, kPage = 4 * 256, kGlyph = 22;
    std::vector<uint8_t> pages;  // high bytes in use, in order
    for (const FontGlyph& g : spec.glyphs)
        if (std::find(pages.begin(), pages.end(), uint8_t(g.code >> 8)) == pages.end()) pages.push_back(uint8_t(g.code >> 8));
    std::sort(pages.begin(), pages.end());
    const size_t glyphStart = kHeader + pages.size() * kPage;
    std::vector<uint8_t> bytes((glyphStart + spec.glyphs.size() * kGlyph + 15) / 16 * 16, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    auto slotTo = [&](size_t slot, size_t target) { put32(slot, uint32_t(int32_t(target) - int32_t(slot))); };
    put32(0, spec.textureIndex);
    // With a single page for high byte 0, the slot is at 4 and the page at 4 + 4 * 256 = 1028, so
    // the slot holds 1024.
    for (size_t p = 0; p < pages.size(); ++p) slotTo(4 + 4 * size_t(pages[p]), kHeader + p * kPage);
    for (size_t i = 0; i < spec.glyphs.size(); ++i) {
        const FontGlyph& g = spec.glyphs[i];
        const size_t page = size_t(std::find(pages.begin(), pages.end(), uint8_t(g.code >> 8)) - pages.begin());
        const size_t record = glyphStart + i * kGlyph;
        // When a character occurs twice, both records are written but the slot leads to the later
        // one.
        slotTo(kHeader + page * kPage + 4 * size_t(g.code & 0xFF), record);
        const float uv[4] = {g.u0, g.v0, g.u1, g.v1};
        std::memcpy(bytes.data() + record, uv, 16);
        const uint16_t sizes[3] = {g.width, g.height, g.trim};
        std::memcpy(bytes.data() + record + 16, sizes, 6);
    }
    // The overrides come last, so they replace the distances computed above and let a test plant a
    // slot value of its own choice. A glyph override for a page that does not exist is ignored, as
    // there is no slot to write.
    for (const auto& [high, word] : spec.pageSlots) put32(4 + 4 * size_t(high), uint32_t(word));
    for (const auto& [c, word] : spec.glyphSlots) {
        const size_t page = size_t(std::find(pages.begin(), pages.end(), uint8_t(c >> 8)) - pages.begin());
        if (page < pages.size()) put32(kHeader + page * kPage + 4 * size_t(c & 0xFF), uint32_t(word));
    }
    const int blob = AddBlob(part, std::move(bytes));
    AddEntry(kGeoType7, code, blob);
    return blob;
}

// The faces block: {u16 group count, u16 shadow group count, i32 face count}, then
// each group {u16 texture, u16 face count, faces of 10 bytes}. Empty without groups.
static std::vector<uint8_t> MeshFacesBlock(const MeshSpec& spec)
{
    std::vector<uint8_t> b;
    if (spec.faceGroups.empty()) return b;
    // Appends the low byte first, so the result does not depend on the byte order of the host.
    auto put16 = [&](uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    uint32_t total = 0;
    for (const MeshFaceGroupSpec& g : spec.faceGroups) total += uint32_t(g.faces.size());
    put16(uint16_t(spec.faceGroups.size()));
    // A negative shadowGroupCount means that all groups count as shadow groups; another value is
    // stored as given.
    put16(uint16_t(spec.shadowGroupCount < 0 ? spec.faceGroups.size() : size_t(spec.shadowGroupCount)));
    // The 32-bit total is written as two halves, the lower one first.
    put16(uint16_t(total));
    put16(uint16_t(total >> 16));
    for (const MeshFaceGroupSpec& g : spec.faceGroups) {
        put16(g.texture);
        put16(uint16_t(g.faces.size()));
        for (const MeshFaceSpec& f : g.faces) {
            for (uint16_t v : f.vertices) put16(v);
            put16(f.material);
            put16(f.indexOffset);
        }
    }
    return b;
}

}  // namespace TestSupport

namespace TestSupport {

// Splits the quad into the triangles 0 1 2 and 0 2 3, so the corners must be given in order around
// its edge. The four vertices share the given normal and zero texture coordinates, and the box is
// taken from the corners.
MeshSpec MeshSpec::QueryQuad(const std::array<std::array<float, 3>, 4>& corners, const std::array<float, 3>& normal)
{
    MeshSpec m;
    for (int k = 0; k < 3; ++k) {
        m.boxMin[k] = std::min({corners[0][k], corners[1][k], corners[2][k], corners[3][k]});
        m.boxMax[k] = std::max({corners[0][k], corners[1][k], corners[2][k], corners[3][k]});
    }
    for (const auto& c : corners) m.vertices.push_back({c[0], c[1], c[2], normal[0], normal[1], normal[2], 0, 0});
    m.flags = 0x101;  // answers queries; materials name texture-list entries
    m.indices = {0, 1, 2, 0, 2, 3};
    // The last number of a face is where its triangle starts in the index list: 0 for the first
    // and 3 for the second.
    m.faceGroups = {{0, {{{0, 1, 2}, 0, 0}, {{0, 2, 3}, 0, 3}}}};
    return m;
}

MeshSpec MeshSpec::Floor(const FloorSpec& f)
{
    MeshSpec m;
    const float* c = f.corner.data();
    m.boxMin[0] = c[0];
    // The floor itself is flat; the box reaches 0.1 below and above it and so has a height of 0.2.
    m.boxMin[1] = c[1] - 0.1f;
    m.boxMin[2] = c[2];
    m.boxMax[0] = c[0] + f.cell * float(f.columns);
    m.boxMax[1] = c[1] + 0.1f;
    m.boxMax[2] = c[2] + f.cell * float(f.rows);
    for (int r = 0; r <= f.rows; ++r)
        for (int k = 0; k <= f.columns; ++k)
            m.vertices.push_back(
                {c[0] + f.cell * float(k), c[1], c[2] + f.cell * float(r), 0, 1, 0, float(k), float(r)});
    m.flags = 0x101;  // answers queries; materials name texture-list entries
    uint16_t textureCount = 1;
    // The number of textures is the highest one used plus one. Cells with textures 0 and 2 give
    // three, and the group for texture 1 stays without faces.
    for (uint16_t t : f.cellTextures) textureCount = std::max<uint16_t>(textureCount, uint16_t(t + 1));
    // Starts from empty lists, so that a group's position equals its texture number. The code
    // below relies on this when it picks m.faceGroups[texture].
    m.textures.clear();
    m.faceGroups.clear();
    for (uint16_t t = 0; t < textureCount; ++t) {
        m.textures.push_back(t);
        m.faceGroups.push_back({t, {}});
    }
    const auto at = [&](int k, int r) { return uint16_t(r * (f.columns + 1) + k); };
    // Cells beyond the end of the list use texture 0, so an empty list gives a floor of one
    // texture.
    const auto cellTexture = [&](size_t cell) { return cell < f.cellTextures.size() ? f.cellTextures[cell] : uint16_t(0); };
    // Each row is drawn as triangle strips, one per run of cells of one texture: the
    // strip a0 b0 a1 b1 ... with a k = (k, r) and b k = (k, r + 1). Cell k is then the
    // strip's triangles {a, b, d} and {d, b, c} (corners a (k, r), b (k, r + 1),
    // c (k + 1, r + 1), d (k + 1, r)), both facing up, and each face names its
    // triangle's place in the index list.
    m.groups.clear();
    for (int r = 0; r < f.rows; ++r) {
        for (int k = 0; k < f.columns;) {
            const uint16_t texture = cellTexture(size_t(r * f.columns + k));
            int end = k + 1;
            while (end < f.columns && cellTexture(size_t(r * f.columns + end)) == texture) ++end;
            const uint16_t first = uint16_t(m.indices.size());
            // The loop includes end, because a run of cells has one more column of vertices than
            // cells. Three cells give four columns, 8 indices and 6 triangles, which matches 2 *
            // (end - k).
            for (int i = k; i <= end; ++i) m.indices.insert(m.indices.end(), {at(i, r), at(i, r + 1)});
            MeshGroupSpec group;
            group.primitives = 2 * (end - k);
            group.material = int16_t(texture);
            m.groups.push_back(group);
            for (int i = k; i < end; ++i) {
                const size_t cell = size_t(r * f.columns + i);
                const uint16_t flags = cell < f.faceFlags.size() ? f.faceFlags[cell] : 0;
                const uint16_t a = at(i, r), b = at(i, r + 1), cc = at(i + 1, r + 1), d = at(i + 1, r);
                // In a strip, triangle t starts t indices after the first, and a cell owns two
                // triangles. The second cell of a run starts at first + 2; its indices there are
                // a, b, d, and one further on b, d, c. The second face lists its corners as d, b,
                // c to make up for the strip's alternating winding.
                const uint16_t tri = uint16_t(first + 2 * (i - k));
                m.faceGroups[texture].faces.push_back({{a, b, d}, flags, tri});
                m.faceGroups[texture].faces.push_back({{d, b, cc}, flags, uint16_t(tri + 1)});
            }
            // Goes on at the cell that ended the run; the loop header has no step of its own.
            k = end;
        }
    }
    return m;
}

// Makes n zones in a row along x, each 10 wide, with y from 0 to 10 and z from -5 to 5.
// Neighbouring zones are joined by a portal that fills their common side, and a tree of planes
// sorts points into zones.
MapSpec MapSpec::Row(int n)
{
    MapSpec m;
    m.tree.push_back({{0, -1, 0, 100}, int16_t(n > 1 ? 1 : 0), -255});
    for (int k = 0; k + 1 < n; ++k) {
        // A positive link is a node number; zero or a negative one names a zone by its negated
        // number. For n = 3, node 1 splits at x = 10 with zone 0 behind and node 2 in front, and
        // node 2 splits at x = 20 with -1 behind and -2 in front.
        const int16_t front = k + 2 < n ? int16_t(k + 2) : int16_t(-(n - 1));
        m.tree.push_back({{1, 0, 0, -10.0f * float(k + 1)}, front, int16_t(-k)});
    }
    for (int k = 0; k + 1 < n; ++k) {
        Portal p;
        p.a = int16_t(k);
        p.b = int16_t(k + 1);
        // The common side of zones k and k + 1, and also where the plane of tree node k + 1 lies.
        const float x = 10.0f * float(k + 1);
        const float c[4][3] = {{x, 0, -5}, {x, 10, -5}, {x, 10, 5}, {x, 0, 5}};
        std::memcpy(p.corners, c, sizeof c);
        m.portals.push_back(p);
    }
    for (int i = 0; i < n; ++i) {
        Zone z;
        const float b[6] = {10.0f * float(i), 0, -5, 10.0f * float(i + 1), 10, 5};
        std::memcpy(z.bounds, b, sizeof b);
        // Seen from zone i, portal i faces away (0), portal i - 1 towards the camera (1).
        if (i + 1 < n) z.entries.push_back({int16_t(i), int16_t(i + 1), int16_t(i), 0, 0});
        if (i > 0) z.entries.push_back({int16_t(i), int16_t(i - 1), int16_t(i - 1), 0, 1});
        m.zones.push_back(z);
    }
    // The map reaches up to y = 100, the height of the root plane, although the zones end at 10.
    m.min[0] = 0, m.min[1] = 0, m.min[2] = -5;
    m.max[0] = 10.0f * float(n), m.max[1] = 100, m.max[2] = 5;
    return m;
}

// Writes one word with the distance to the records, then the nodes, then the records on a 16-byte
// boundary. The node offsets are collected in a first pass, because a child may come later in the
// list than its parent.
std::vector<uint8_t> BoundsTreeSpec::Encode(std::vector<size_t>* nodeOffsets) const
{
    std::vector<size_t> at;
    size_t end = 4;
    for (const Node& n : nodes) {
        at.push_back(end);
        end += 4 + 2 * n.children.size();
    }
    const size_t recordsAt = (end + 15) & ~size_t(15);
    std::vector<uint8_t> out(recordsAt + 16 * records.size(), 0);
    auto put16 = [&](size_t o, uint16_t v) { std::memcpy(&out[o], &v, 2); };
    const int32_t rel = int32_t(recordsAt);
    std::memcpy(&out[0], &rel, 4);
    for (size_t i = 0; i < nodes.size(); ++i) {
        put16(at[i], uint16_t(nodes[i].children.size()));
        put16(at[i] + 2, nodes[i].first);
        for (size_t k = 0; k < nodes[i].children.size(); ++k) {
            // A child link counts from its own 16-bit field. If node 0 has node 1 as its one
            // child, node 0 is at 4, the field at 8 and node 1 at 10, so the link is 2. Child
            // numbers are not checked, and distances have to fit in 16 signed bits.
            const size_t field = at[i] + 4 + 2 * k;
            put16(field, uint16_t(int16_t(int64_t(at[size_t(nodes[i].children[k])]) - int64_t(field))));
        }
    }
    for (size_t r = 0; r < records.size(); ++r) std::memcpy(&out[recordsAt + 16 * r], records[r].data(), 16);
    // Optional result for callers that want to find or patch a node in the returned bytes.
    if (nodeOffsets) *nodeOffsets = at;
    return out;
}

// Adds a zone entity in part 0 with one 20-byte record per streamed part. Each such part also gets
// a small entity of its own, listed under the code that the record names. The result gives the
// part number for every item, 0 for those kept in the main part.
std::vector<int> MapSpec::AddStreamedZone(GeoFileBuilder& b, HashCode zoneCode, const std::vector<StreamedPart>& parts)
{
    std::vector<int> out;
    // The records start at byte 88, so 728 bytes hold (728 - 88) / 20 = 32 of them. More parts
    // would make the blob grow.
    const int zone = b.AddEntity(0, 0x608, 728);
    b.Put32(zone, 84, uint32_t(parts.size()));
    for (size_t k = 0; k < parts.size(); ++k) {
        const int part = parts[k].inMainPart ? 0 : b.AddPart(0x23000000u + uint32_t(k) + 1);
        const HashCode code = 0x23000101u + HashCode(k);
        b.AddEntry(kGeoSubZones, code, b.AddEntity(part, 0x600, 84));
        const size_t at = 88 + 20 * k;
        b.Put32(zone, at, code);
        for (int i = 0; i < 3; ++i) b.PutFloat(zone, at + 4 + 4 * size_t(i), parts[k].position[i]);
        b.PutFloat(zone, at + 16, parts[k].radius);
        out.push_back(part);
    }
    b.AddEntry(kGeoSubZones, zoneCode, zone);
    return out;
}

namespace {

std::vector<uint8_t> Bytes(size_t n) { return std::vector<uint8_t>(n, 0); }

void PutF(std::vector<uint8_t>& v, size_t at, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Write32(v, at, w);
}

// Unlike Write32 this does not grow the buffer, so both bytes must exist already. The low byte
// goes first.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}

}  // namespace

// Turns a tree into blobs, one per node. A child takes 28 bytes, a pointer and six box values, and
// a leaf takes 4. Give a node either children or leaves, as both kinds of record start at byte 4
// and the size is taken from the children when there are some.
int GeoFileBuilder::AddObjectNode(int part, const MapSpec::ObjectNode& node, std::vector<int>* trees)
{
    const size_t n = node.children.empty() ? node.leaves.size() : node.children.size();
    std::vector<uint8_t> b = Bytes(4 + (node.children.empty() ? 4 : 28) * std::max<size_t>(n, 1));
    b[0] = uint8_t(node.children.size());
    b[1] = node.flags;
    Put16(b, 2, uint16_t(node.leaves.size()));
    for (size_t k = 0; k < node.leaves.size(); ++k) {
        Put16(b, 4 + 4 * k, node.leaves[k].first);
        b[4 + 4 * k + 3] = node.leaves[k].second;
    }
    for (size_t k = 0; k < node.children.size(); ++k)
        for (int i = 0; i < 6; ++i) PutF(b, 4 + 28 * k + 4 + 4 * size_t(i), node.children[k].box[size_t(i)]);
    const int blob = AddBlob(part, b, 4);
    // Added before the recursion below, so trees lists a parent ahead of its children.
    if (trees) trees->push_back(blob);
    for (size_t k = 0; k < node.children.size(); ++k)
        PointTo(blob, 4 + 28 * k, AddObjectNode(part, node.children[k].node, trees));
    return blob;
}

// Works out the path's box from its positions. The first position seeds the box, so coordinates
// that are all negative or all positive come out right; without positions the box is zero.
MapSpec::Path MapSpec::Path::Through(HashCode code, const std::vector<std::array<float, 3>>& positions, uint32_t flags)
{
    Path p(code);
    p.flags = flags;
    for (int k = 0; k < 3; ++k) {
        p.min[k] = positions.empty() ? 0.0f : positions[0][size_t(k)];
        p.max[k] = p.min[k];
    }
    for (const auto& at : positions) {
        PathPoint point;
        for (int k = 0; k < 3; ++k) {
            point.position[k] = at[size_t(k)];
            p.min[k] = std::min(p.min[k], at[size_t(k)]);
            p.max[k] = std::max(p.max[k], at[size_t(k)]);
        }
        p.points.push_back(point);
    }
    return p;
}

// Shares the points and the box with Through and adds the kind and the links. The links are pairs
// of numbers that are not compared with the points.
MapSpec::Path MapSpec::Path::Network(HashCode code, const std::vector<std::array<float, 3>>& positions,
                                     const std::vector<std::pair<uint16_t, uint16_t>>& links)
{
    Path p = Through(code, positions);
    p.kind = 1;
    p.links = links;
    return p;
}

// The path table of a map: the 80-byte records, each pointing at its points and links.
void GeoFileBuilder::AddMapPaths(int part, int map, const std::vector<MapSpec::Path>& paths, MapBlobs* o)
{
    std::vector<uint8_t> p = Bytes(80 * paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const MapSpec::Path& x = paths[i];
        const size_t at = 80 * i;
        Write32(p, at, x.id);
        Write32(p, at + 16, x.flags);
        Put16(p, at + 28, x.kind);
        for (int k = 0; k < 3; ++k) {
            PutF(p, at + 32 + 4 * size_t(k), x.min[k]);
            PutF(p, at + 48 + 4 * size_t(k), x.max[k]);
        }
        Put16(p, at + 64, uint16_t(x.links.size()));
        Write32(p, at + 72, uint32_t(x.points.size()));
    }
    // The records need a blob index before points and links can be tied to them. The index is also
    // handed out through o, which therefore must not be null.
    const int records = o->paths = AddBlob(part, p, 16);
    PointTo(map, 12, records);
    for (size_t i = 0; i < paths.size(); ++i) {
        const MapSpec::Path& x = paths[i];
        if (!x.points.empty()) {
            // Each point takes 40 bytes, of which the last 8 stay zero. A path without points
            // keeps its zero pointer next to a count of zero.
            std::vector<uint8_t> q = Bytes(40 * x.points.size());
            for (size_t j = 0; j < x.points.size(); ++j) {
                const MapSpec::PathPoint& pt = x.points[j];
                const size_t at = 40 * j;
                for (int k = 0; k < 3; ++k) PutF(q, at + 4 * size_t(k), pt.position[k]);
                PutF(q, at + 12, pt.radius);
                PutF(q, at + 16, pt.height);
                Put16(q, at + 20, pt.dataKind);
                Put16(q, at + 22, pt.dataValue);
                q[at + 24] = pt.dataMask;
                for (size_t k = 0; k < 3; ++k) q[at + 25 + k] = pt.dataRest[k];
                Write32(q, at + 28, pt.flags);
            }
            PointTo(records, 80 * i + 76, AddBlob(part, q, 4));
        }
        if (!x.links.empty()) {
            // A link record is 28 bytes long, but just the two 16-bit numbers at its start are
            // filled.
            std::vector<uint8_t> l = Bytes(28 * x.links.size());
            for (size_t j = 0; j < x.links.size(); ++j) {
                Put16(l, 28 * j, x.links[j].first);
                Put16(l, 28 * j + 2, x.links[j].second);
            }
            PointTo(records, 80 * i + 68, AddBlob(part, l, 4));
        }
    }
}

// One blob holds the 136-byte map header and the zone records of 132 bytes each; the arrays are
// blobs of their own. Counts go into the bytes at once, pointers are added once the map has an
// index, and an empty array keeps a zero pointer. The optional out receives the blob indices so
// that a test can patch them before Build.
int GeoFileBuilder::AddMap(int part, const MapSpec& s, MapBlobs* out)
{
    MapBlobs local;
    // Falls back to a local object, so the code below can record indices without testing for null.
    MapBlobs& o = out ? *out : local;
    const size_t zones = s.zones.size();
    std::vector<uint8_t> m = Bytes(136 + 132 * std::max<size_t>(zones, 1));
    Write32(m, 0, 0x500);
    Write32(m, 16, uint32_t(s.lights.size()));
    Put16(m, 48, uint16_t(s.emitters.size()));
    Write32(m, 56, uint32_t(s.portals.size()));
    Write32(m, 64, uint32_t(s.backdrops.size()));
    Write32(m, 72, uint32_t(s.placements.size()));
    Write32(m, 80, uint32_t(s.textureAnims));
    Write32(m, 40, s.auxRecords);
    for (int k = 0; k < 3; ++k) {
        PutF(m, 108 + 4 * size_t(k), s.min[k]);
        PutF(m, 120 + 4 * size_t(k), s.max[k]);
    }
    Write32(m, 132, uint32_t(zones));
    Put16(m, 8, uint16_t(s.paths.size()));
    Put16(m, 10, uint16_t(s.paths.size()));
    for (size_t z = 0; z < zones; ++z) {
        const MapSpec::Zone& zone = s.zones[z];
        const size_t at = 136 + 132 * z;
        Write32(m, at, zone.subZone);
        Put16(m, at + 8, uint16_t(zone.lights.size()));
        Write32(m, at + 24, uint32_t(zone.entries.size()));
        Write32(m, at + 44, zone.ownSubZone);
        for (int k = 0; k < 4; ++k) Write32(m, at + 48 + 4 * size_t(k), zone.needed[k]);
        for (int k = 0; k < 8; ++k) Write32(m, at + 64 + 4 * size_t(k), zone.hidden[k]);
        for (int k = 0; k < 6; ++k) PutF(m, at + 96 + 4 * size_t(k), zone.bounds[k]);
        Write32(m, at + 120, zone.soundMask);
        Write32(m, at + 124, uint32_t(zone.soundRefs.size()));
    }
    // From here on the map is reached through this index; a later change to the local bytes m
    // would not show in the blob.
    const int map = o.map = AddBlob(part, m, 16);
    if (!s.triggerTable.empty()) PointTo(map, 88, AddBlob(part, s.triggerTable, 16));

    if (!s.tree.empty()) {
        std::vector<uint8_t> t = Bytes(32 * s.tree.size());
        for (size_t i = 0; i < s.tree.size(); ++i) {
            for (int k = 0; k < 4; ++k) PutF(t, 32 * i + 4 * size_t(k), s.tree[i].plane[k]);
            // Keeps the bits of a negative link: zone 2, given as -2, is stored as 0xFFFE.
            Put16(t, 32 * i + 16, uint16_t(s.tree[i].front));
            Put16(t, 32 * i + 18, uint16_t(s.tree[i].back));
        }
        PointTo(map, 4, AddBlob(part, t, 16));
    }
    if (!s.paths.empty()) AddMapPaths(part, map, s.paths, &o);
    if (!s.lights.empty()) {
        std::vector<uint8_t> l = Bytes(48 * s.lights.size());
        for (size_t i = 0; i < s.lights.size(); ++i) {
            const MapSpec::Light& x = s.lights[i];
            const size_t at = 48 * i;
            Write32(l, at, x.word);
            for (int k = 0; k < 3; ++k) {
                PutF(l, at + 4 + 4 * size_t(k), x.position[k]);
                PutF(l, at + 20 + 4 * size_t(k), x.direction[k]);
            }
            l[at + 16] = x.flags;
            Put16(l, at + 32, x.kind);
            Put16(l, at + 34, x.cone);
            Write32(l, at + 36, x.colour);
            PutF(l, at + 40, x.range);
            PutF(l, at + 44, x.inner);
        }
        PointTo(map, 20, AddBlob(part, l, 16));
    }
    if (!s.emitters.empty()) {
        std::vector<uint8_t> e = Bytes(44 * s.emitters.size());
        for (size_t i = 0; i < s.emitters.size(); ++i) {
            const MapSpec::Emitter& x = s.emitters[i];
            const size_t at = 44 * i;
            Write32(e, at, x.id);
            for (int k = 0; k < 3; ++k) PutF(e, at + 4 + 4 * size_t(k), x.position[k]);
            Write32(e, at + 16, x.flags);
            Write32(e, at + 20, x.code);
            e[at + 28] = x.volume;
            e[at + 29] = x.music[0];
            e[at + 30] = x.music[1];
            PutF(e, at + 32, x.inner);
            PutF(e, at + 36, x.outer);
            Write32(e, at + 40, x.zone);
        }
        o.emitters = AddBlob(part, e, 16);
        PointTo(map, 52, o.emitters);
    }
    if (!s.portals.empty()) {
        std::vector<uint8_t> p = Bytes(68 * s.portals.size());
        for (size_t i = 0; i < s.portals.size(); ++i) {
            const MapSpec::Portal& x = s.portals[i];
            const size_t at = 68 * i;
            Put16(p, at, uint16_t(x.a));
            Put16(p, at + 2, uint16_t(x.b));
            p[at + 4] = x.flags;
            PutF(p, at + 12, x.range);
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 3; ++k) PutF(p, at + 20 + 12 * size_t(c) + 4 * size_t(k), x.corners[c][k]);
        }
        const int portals = AddBlob(part, p, 16);
        PointTo(map, 60, portals);
        // The outlines need a second loop, because their pointers start in the portal blob, which
        // has just been added.
        for (size_t i = 0; i < s.portals.size(); ++i) {
            const MapSpec::Portal& x = s.portals[i];
            if (x.outline.empty()) continue;
            // At least 144 bytes, which is the 16-byte head and four points of 32 bytes, even when
            // the outline has fewer points. The count at byte 8 gives the true number.
            std::vector<uint8_t> f = Bytes(std::max<size_t>(144, 16 + 32 * x.outline.size()));
            Write32(f, 0, 0x800);
            Write32(f, 4, x.outlineTexture);
            Write32(f, 8, uint32_t(x.outline.size()));
            f[14] = x.outlineFlags;
            for (size_t k = 0; k < x.outline.size(); ++k) {
                const MapSpec::OutlinePoint& q = x.outline[k];
                const float v[6] = {q.x, q.y, q.z, q.w, q.u, q.v};
                // Six floats fill the first 24 bytes of a point. The word after them stays zero,
                // and the colour takes the last one.
                for (int j = 0; j < 6; ++j) PutF(f, 16 + 32 * k + 4 * size_t(j), v[j]);
                Write32(f, 16 + 32 * k + 28, q.colour);
            }
            const int outline = AddBlob(part, f, 16);
            o.outlines.push_back(outline);
            PointTo(portals, 68 * i + 16, outline);
        }
    }
    if (!s.backdrops.empty()) {
        std::vector<uint8_t> b = Bytes(4 * s.backdrops.size());
        for (size_t i = 0; i < s.backdrops.size(); ++i) Write32(b, 4 * i, s.backdrops[i]);
        PointTo(map, 68, AddBlob(part, b, 4));
    }
    if (!s.placements.empty()) {
        std::vector<uint8_t> p = Bytes(60 * s.placements.size());
        for (size_t i = 0; i < s.placements.size(); ++i) {
            const MapSpec::Placement& x = s.placements[i];
            const size_t at = 60 * i;
            Write32(p, at, x.code);
            for (int k = 0; k < 3; ++k) {
                PutF(p, at + 4 + 4 * size_t(k), x.position[k]);
                PutF(p, at + 20 + 4 * size_t(k), x.rotation[k]);
                PutF(p, at + 32 + 4 * size_t(k), x.scale[k]);
            }
            Put16(p, at + 44, x.flags);
            Write32(p, at + 48, x.entity);
            Put16(p, at + 52, x.textureFrame);
            Put16(p, at + 54, uint16_t(x.textureAnim));
            // The low byte says that block 0 is present, in the same mask form as
            // SetOptionalBlocks writes. The 24-bit link added below keeps this byte.
            if (!x.frames.empty()) Write32(p, at + 56, 1);
        }
        const int placements = o.placements = AddBlob(part, p, 16);
        PointTo(map, 76, placements);
        for (size_t i = 0; i < s.placements.size(); ++i) {
            const MapSpec::Placement& x = s.placements[i];
            if (x.frames.empty()) continue;
            std::vector<uint8_t> t = Bytes(8 + 2 * x.frames.size() + 2);
            Put16(t, 0, uint16_t(x.frames.size()));
            t[2] = x.wrap;
            t[3] = x.blend;
            PutF(t, 4, x.rate);
            for (size_t k = 0; k < x.frames.size(); ++k) Put16(t, 8 + 2 * k, uint16_t(x.frames[k]));
            const int track = AddBlob(part, t, 4);
            o.frameTracks.push_back(track);
            // The placement does not lead to the track directly: its word leads to a table with a
            // single pointer, and that pointer leads to the track.
            const int slot = AddBlob(part, Bytes(4), 4);
            PointToUpper24(slot, 0, track);
            PointToUpper24(placements, 60 * i + 56, slot);
        }
    }
    for (size_t z = 0; z < zones; ++z) {
        const MapSpec::Zone& zone = s.zones[z];
        const size_t at = 136 + 132 * z;
        // Without zone info the pointer in the zone record stays zero, which differs from having
        // an info block full of zeros.
        if (zone.hasInfo) {
            std::vector<uint8_t> i = Bytes(68);
            Put16(i, 32, zone.info.flags32);
            Put16(i, 34, zone.info.flags34);
            Write32(i, 40, zone.info.viewValue);
            Write32(i, 56, uint32_t(zone.info.backdrop));
            PutF(i, 60, zone.info.backdropHeight);
            Write32(i, 64, uint32_t(zone.info.textureAnim));
            PutF(i, 24, zone.info.cameraDistancePercent);
            PutF(i, 28, zone.info.cameraAnglePercent);
            Put16(i, 38, zone.info.cameraModifiers);
            const int info = AddBlob(part, i, 4);
            o.infos.push_back(info);
            PointTo(map, at + 4, info);
        }
        if (!zone.lights.empty()) {
            std::vector<uint8_t> l = Bytes(2 * zone.lights.size() + 2);
            for (size_t k = 0; k < zone.lights.size(); ++k) Put16(l, 2 * k, uint16_t(zone.lights[k]));
            PointTo(map, at + 12, AddBlob(part, l, 4));
        }
        if (!zone.entries.empty()) {
            std::vector<uint8_t> e = Bytes(8 * zone.entries.size());
            for (size_t k = 0; k < zone.entries.size(); ++k) {
                const MapSpec::Entry& x = zone.entries[k];
                Put16(e, 8 * k, uint16_t(x.zone));
                Put16(e, 8 * k + 2, uint16_t(x.target));
                Put16(e, 8 * k + 4, uint16_t(x.portal));
                e[8 * k + 6] = x.extra;
                e[8 * k + 7] = x.facing;
            }
            PointTo(map, at + 28, AddBlob(part, e, 4));
        }
        // hasObjects creates the list even when it is empty, so a test can tell a zone with no
        // objects from a zone with no list. The 12 bytes hold the count, a pointer to the indices
        // and a pointer to the tree; both pointers stay zero when unused.
        if (zone.hasObjects || zone.hasTree || !zone.objects.empty()) {
            std::vector<uint8_t> l = Bytes(12);
            Write32(l, 0, uint32_t(zone.objects.size()));
            const int list = AddBlob(part, l, 4);
            PointTo(map, at + 32, list);
            if (!zone.objects.empty()) {
                std::vector<uint8_t> ix = Bytes(2 * zone.objects.size() + 2);
                for (size_t k = 0; k < zone.objects.size(); ++k) Put16(ix, 2 * k, zone.objects[k]);
                PointTo(list, 4, AddBlob(part, ix, 4));
            }
            // The node blobs of the zones are collected in one list, in the order of the zones and
            // with parents before children.
            if (zone.hasTree) PointTo(list, 8, AddObjectNode(part, zone.tree, &o.trees));
        }
        if (!zone.soundRefs.empty()) {
            std::vector<uint8_t> r = Bytes(4 * zone.soundRefs.size());
            for (size_t k = 0; k < zone.soundRefs.size(); ++k) {
                r[4 * k] = zone.soundRefs[k].first;
                Put16(r, 4 * k + 2, zone.soundRefs[k].second);
            }
            PointTo(map, at + 128, AddBlob(part, r, 4));
        }
    }
    return map;
}

// Puts the entity, its cells, pairs and vertices into a single blob. The distances between them do
// not depend on where the blob ends up, so they are written at once instead of as fixups.
int GeoFileBuilder::AddFluidMesh(int part, const FluidMeshSpec& spec)
{
    const uint32_t cells = spec.columns * spec.rows;
    const size_t pairsAt = FluidMeshSpec::kCells + size_t(cells) * 4;
    // The pairs take a 16-bit count and 4 bytes each; the vertices then start on the next multiple
    // of 16.
    const size_t verticesAt = (pairsAt + 2 + spec.pairs.size() * 4 + 15) & ~size_t(15);
    const uint32_t vertices = spec.VertexCount();
    const float lo[3] = {0, spec.y, 0};
    const float hi[3] = {float(spec.columns), spec.y, float(spec.rows)};
    const int b = AddEntity(part, 0x601, uint32_t(verticesAt + size_t(vertices) * 32), 1.0f, lo, hi);
    std::vector<uint8_t>& bytes = m_Blobs[size_t(b)].bytes;
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    Put32(b, 4, spec.flags);
    Put32(b, 92, uint32_t(verticesAt - 92));
    Put32(b, FluidMeshSpec::kVertexCount, vertices);
    put16(FluidMeshSpec::kBlockMask, 1u << 3);
    // The low byte is the block kind 3, the bit also set in the mask above, and the upper 24 bits
    // are the distance from this word to the block. AddMesh writes its block table in the same
    // form.
    Put32(b, FluidMeshSpec::kTableEntry, 3u | uint32_t(FluidMeshSpec::kBlock - FluidMeshSpec::kTableEntry) << 8);
    put16(FluidMeshSpec::kBlock, uint16_t(cells));
    Put32(b, FluidMeshSpec::kBlock + 4, uint32_t(FluidMeshSpec::kCells - (FluidMeshSpec::kBlock + 4)));
    Put32(b, FluidMeshSpec::kBlock + 8, uint32_t(pairsAt - (FluidMeshSpec::kBlock + 8)));
    // The cell number goes into the upper half of the word; the lower half stays zero.
    for (uint32_t i = 0; i < cells; ++i) Put32(b, FluidMeshSpec::kCells + 4 * size_t(i), i << 16);
    put16(pairsAt, uint16_t(spec.pairs.size()));
    for (size_t i = 0; i < spec.pairs.size(); ++i) {
        put16(pairsAt + 2 + 4 * i, spec.pairs[i].first);
        put16(pairsAt + 4 + 4 * i, spec.pairs[i].second);
    }
    for (uint32_t v = 0; v < vertices; ++v) {
        const size_t at = verticesAt + size_t(v) * 32;
        // The first vertices stand on the cell grid; with 4 columns, vertex 5 gets x = 1 and z =
        // 1. Vertices beyond the number of cells are put at the position of cell 0. The divisions
        // need at least one column.
        const uint32_t c = v < cells ? v : 0;
        PutFloat(b, at, float(c % spec.columns));
        PutFloat(b, at + 4, spec.y);
        PutFloat(b, at + 8, float(c / spec.columns));
        PutFloat(b, at + 16, 1.0f);
    }
    return b;
}

// Works in two steps: place() first gives an offset to every block, then the entity is created at
// its final size and filled. Offsets count from the start of the entity, and an offset of 0 in the
// layout means that the block is absent. A caller that passes layout gets these offsets for
// patching.
int GeoFileBuilder::AddMesh(int part, const MeshSpec& spec, MeshLayout* layout)
{
    MeshLayout l;
    std::vector<std::array<float, 8>> vertices = spec.vertices;
    if (vertices.empty()) vertices = {{{0, 0, 0, 0, 0, 1, 0, 0}}, {{1, 0, 0, 0, 0, 1, 1, 0}}, {{0, 1, 0, 0, 0, 1, 0, 1}}};
    std::vector<uint16_t> indices = spec.indices;
    // Without indices, each group gets as many as a strip of its primitives needs, which is two
    // more than their number. Groups of 2 and 1 primitives give 4 + 3 = 7 indices; with three
    // vertices they run 0 1 2 0 1 2 0.
    if (indices.empty()) {
        size_t n = 0;
        for (const MeshGroupSpec& g : spec.groups) n += size_t(std::max(g.primitives, 0)) + 2;
        for (size_t i = 0; i < n; ++i) indices.push_back(uint16_t(i % vertices.size()));
    }
    const uint32_t vertexCount = uint32_t(vertices.size());
    // The block table: one entry per present block kind.
    std::vector<int> kinds;
    // The kinds are added in rising order, so the table entries follow the order of the bits in
    // the mask at byte 136.
    if (!spec.stripBounds.empty()) kinds.push_back(1);
    if (!spec.morphs.empty()) kinds.push_back(2);
    if (!spec.deformers.empty()) kinds.push_back(4);
    if (!spec.colourSets.empty()) kinds.push_back(5);
    // The block table starts at 144 and has room for one entry even when no optional block is
    // present.
    size_t at = std::max<size_t>(148, 144 + kinds.size() * 4);
    auto place = [&](size_t bytes) {
        // Rounds up to 16 first, so each block starts on a 16-byte boundary, counted from the
        // entity.
        at = (at + 15) & ~size_t(15);
        const size_t where = at;
        at += bytes;
        return where;
    };
    // Room for the count and one 16-bit value per texture. The list comes either from the indices
    // or from the codes, so the longer one decides.
    l.textures = place(2 + std::max(spec.textures.size(), spec.textureCodes.size()) * 2);
    l.groups = place(spec.groups.size() * 16);
    l.vertices = place(size_t(vertexCount) * 32);
    if (!spec.colours.empty()) l.colours = place(spec.colours.size() * 4);
    l.indices = place(indices.size() * 2);
    std::vector<size_t> morphAt, deformerAt, colourSetAt;
    if (!spec.morphs.empty()) {
        l.morphs = place(spec.morphs.size() * 4);
        for (const auto& m : spec.morphs) morphAt.push_back(place(m.size() * 16));
    }
    if (!spec.deformers.empty()) {
        l.deformers = place(4 + spec.deformers.size() * 4);
        for (const auto& d : spec.deformers) deformerAt.push_back(place(d.size() * 16));
    }
    if (!spec.colourSets.empty()) {
        l.colourSets = place(4 + (spec.colourSets.size() + 1) * 4);
        for (const auto& c : spec.colourSets) colourSetAt.push_back(place(c.size() * 4));
    }
    if (!spec.stripBounds.empty()) l.strips = place(spec.stripBounds.size() * 8);  // offsets, then bounds
    if (!spec.stripFlags.empty()) l.stripFlags = place(spec.stripFlags.size() * 2);
    const std::vector<uint8_t> faces = MeshFacesBlock(spec);
    if (!faces.empty()) l.faces = place(faces.size());
    // The size is final, which matters because put16 and the memcpy of the faces do not grow the
    // bytes. No blob is added after this, so the reference below stays valid to the end.
    const int b = AddEntity(part, 0x601, uint32_t((at + 15) & ~size_t(15)), spec.weight, spec.boxMin, spec.boxMax);
    std::vector<uint8_t>& bytes = m_Blobs[size_t(b)].bytes;
    auto put16 = [&](size_t where, uint16_t v) { std::memcpy(&bytes[where], &v, 2); };
    auto rel = [&](size_t field, size_t target) { Put32(b, field, uint32_t(int32_t(target) - int32_t(field))); };
    Put32(b, 4, spec.flags);
    // The bias passes through 16 bits first. Otherwise a negative bias would fill the upper half
    // with ones and spoil the blend mode stored there.
    Put32(b, 8, uint32_t(uint16_t(spec.sortBias)) | uint32_t(spec.blendMode) << 16);
    if (spec.textureCodes.empty()) {
        put16(l.textures, uint16_t(spec.textures.size()));
        for (size_t i = 0; i < spec.textures.size(); ++i) put16(l.textures + 2 + 2 * i, spec.textures[i]);
    } else {
        put16(l.textures, uint16_t(spec.textureCodes.size()));
        // Codes are left to Build, which replaces each two-byte slot with the position of that
        // code in the sorted texture table and throws if it is missing.
        for (size_t i = 0; i < spec.textureCodes.size(); ++i)
            m_Blobs[size_t(b)].indexFixups.push_back({l.textures + 2 + 2 * i, kGeoTextures, spec.textureCodes[i], 2});
    }
    for (size_t i = 0; i < spec.groups.size(); ++i) {
        const MeshGroupSpec& g = spec.groups[i];
        const size_t r = l.groups + 16 * i;
        Put32(b, r, uint32_t(g.primitives));
        put16(r + 4, uint16_t(g.material));
        bytes[r + 12] = g.flags;
        bytes[r + 13] = g.flags2;
        bytes[r + 14] = g.blendMode;
        bytes[r + 15] = g.fadeSet;
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (size_t k = 0; k < 8; ++k) PutFloat(b, l.vertices + 32 * size_t(v) + 4 * k, vertices[v][k]);
    for (size_t i = 0; i < spec.colours.size(); ++i) Put32(b, l.colours + 4 * i, spec.colours[i]);
    for (size_t i = 0; i < indices.size(); ++i) put16(l.indices + 2 * i, indices[i]);
    rel(84, l.textures);
    if (!spec.groups.empty()) rel(88, l.groups);
    rel(92, l.vertices);
    if (l.colours) rel(96, l.colours);
    rel(108, l.indices);
    for (size_t g = 0; g < spec.stripBounds.size(); ++g) {
        // The offsets come first and the bounds behind them, so each offset equals the size of the
        // offset list: with three bounds each one is 12.
        const size_t bound = l.strips + 4 * spec.stripBounds.size() + 4 * g;
        rel(l.strips + 4 * g, bound);
        Put32(b, bound, spec.stripBounds[g]);
    }
    if (l.stripFlags) {
        rel(100, l.stripFlags);
        for (size_t i = 0; i < spec.stripFlags.size(); ++i) put16(l.stripFlags + 2 * i, spec.stripFlags[i]);
    }
    if (l.faces) {
        rel(104, l.faces);
        std::memcpy(&bytes[l.faces], faces.data(), faces.size());
    }
    Put32(b, 116, uint32_t(spec.groups.size()));
    Put32(b, 120, vertexCount);
    Put32(b, 124, spec.statisticSubtract);
    Put32(b, 128, uint32_t(indices.size()));
    Put32(b, 132, uint32_t(spec.morphs.size()));
    uint16_t mask = 0;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const size_t entry = 144 + 4 * k;
        const size_t head = kinds[k] == 1   ? l.strips
                            : kinds[k] == 2 ? l.morphs
                            : kinds[k] == 4 ? l.deformers
                                            : l.colourSets;
        // The low byte names the kind and the upper 24 bits hold the distance from the entry to
        // the block. Kinds 2 and 5 give entries at 144 and 148 and the mask 0x24.
        Put32(b, entry, uint32_t(kinds[k]) | uint32_t(int32_t(head) - int32_t(entry)) << 8);
        mask = uint16_t(mask | 1u << kinds[k]);
    }
    put16(136, mask);
    auto putVectors = [&](size_t where, const std::vector<std::array<float, 4>>& vs) {
        for (size_t i = 0; i < vs.size(); ++i)
            for (size_t k = 0; k < 4; ++k) PutFloat(b, where + 16 * i + 4 * k, vs[i][k]);
    };
    // The morphs are a bare list of distances, as their number is in the entity at byte 132. The
    // deformers and colour sets below carry a count of their own in front.
    for (size_t i = 0; i < spec.morphs.size(); ++i) {
        rel(l.morphs + 4 * i, morphAt[i]);
        putVectors(morphAt[i], spec.morphs[i]);
    }
    if (!spec.deformers.empty()) {
        Put32(b, l.deformers, uint32_t(spec.deformers.size()));
        for (size_t i = 0; i < spec.deformers.size(); ++i) {
            rel(l.deformers + 4 + 4 * i, deformerAt[i]);
            putVectors(deformerAt[i], spec.deformers[i]);
        }
    }
    if (!spec.colourSets.empty()) {
        // The count includes one slot more than there are sets. The first slot stays zero and the
        // sets start at the second, which is why their distances are written from byte 8 on.
        Put32(b, l.colourSets, uint32_t(spec.colourSets.size() + 1));
        for (size_t i = 0; i < spec.colourSets.size(); ++i) {
            rel(l.colourSets + 8 + 4 * i, colourSetAt[i]);
            for (size_t v = 0; v < spec.colourSets[i].size(); ++v) Put32(b, colourSetAt[i] + 4 * v, spec.colourSets[i][v]);
        }
    }
    if (layout) *layout = l;
    return b;
}

}  // namespace TestSupport

namespace TestSupport {

// ----- Keyframe scripts -----

namespace {

// Grows the buffer with zeros to the end of the write, so a gap between the old end and the
// position is filled too.
void PutBytes(std::vector<uint8_t>& v, size_t at, const void* p, size_t n)
{
    if (v.size() < at + n) v.resize(at + n);
    std::memcpy(v.data() + at, p, n);
}
// The type of the value decides how many bytes are written. Callers cast where the width matters,
// and changing the type of a spec member changes the format.
template <typename T>
void PutAt(std::vector<uint8_t>& v, size_t at, T value)
{
    PutBytes(v, at, &value, sizeof value);
}
template <typename T>
void Append(std::vector<uint8_t>& v, T value)
{
    PutAt(v, v.size(), value);
}
void Align4(std::vector<uint8_t>& v) { v.resize((v.size() + 3) & ~size_t(3)); }

// Gives the number of floats that a key of this track has besides its time. The lowest set bit of
// the flag is the index, so the flag must not be zero; bits from 19 up count as one value.
int ScriptComponents(uint32_t flag)
{
    static const int kComponents[19] = {1, 1, 3, 4, 3, 0, 3, 1, 1, 1, 1, 0, 0, 3, 1, 1, 2, 1, 4};
    const int bit = __builtin_ctz(flag);
    return bit < 19 ? kComponents[bit] : 1;
}

}  // namespace

// The arguments start after one zero word, so argument i is at byte 20 + 4 * i of the finished
// event. The event id goes into the name field.
std::vector<uint8_t> ScriptSpec::HandlerEvent(int16_t frame, uint32_t eventId, const std::vector<uint32_t>& args)
{
    std::vector<uint8_t> data(4 + 4 * args.size(), 0);
    for (size_t i = 0; i < args.size(); ++i) PutAt(data, 4 + 4 * i, args[i]);
    return Event(11, frame, 0, 0, 0, 255, eventId, data);
}

std::vector<uint8_t> ScriptSpec::AnimStep(int16_t frame, uint32_t anim, int32_t file)
{
    // {main count 1, flags 0, initial step 0, overlay count 0, 8 bytes}, then the step
    // {file, anim, blend value 0, start 0, end 0}: the whole anim.
    std::vector<uint8_t> def(28, 0);
    def[0] = 1;
    PutAt(def, 12, file);
    PutAt(def, 16, anim);
    return Event(2, frame, 0, 0, 0, 255, 0, def);
}

// Differs from AnimStep in that it takes a duration and a channel, and fills the two bind words
// that AnimStep leaves at zero.
std::vector<uint8_t> ScriptSpec::AnimChannel(int16_t frame, uint16_t duration, uint8_t channel, uint32_t anim,
                                             int32_t animFile, int32_t bindFile)
{
    // {main count 1, flags 0, initial step 0, overlay count 0, bind file, bind code -1},
    // then the step {file, anim, blend value 0, start 0, end 0}.
    std::vector<uint8_t> def(28, 0);
    def[0] = 1;
    PutAt(def, 4, bindFile);
    PutAt(def, 8, int32_t(-1));
    PutAt(def, 12, animFile);
    PutAt(def, 16, anim);
    return Event(2, frame, duration, 0, channel, 255, 0, def);
}

// Puts several steps into one event: a 12-byte head followed by 16 bytes per step. The number of
// steps is stored in one byte.
std::vector<uint8_t> ScriptSpec::AnimSteps(int16_t frame, const std::vector<BlendStep>& steps)
{
    std::vector<uint8_t> def(12, 0);
    def[0] = uint8_t(steps.size());
    for (const BlendStep& step : steps) {
        // {file -1 (the controller's), anim, blend value, start 0, end 0}: the whole anim.
        std::vector<uint8_t> record(16, 0);
        PutAt(record, 0, int32_t(-1));
        PutAt(record, 4, step.anim);
        PutAt(record, 8, step.blend);
        def.insert(def.end(), record.begin(), record.end());
    }
    return Event(2, frame, 0, 0, 0, 255, 0, def);
}

// Writes the 16-byte header that the longer events share, then the data, padded to a multiple of
// four. Bytes 1 and 2 stay zero here; Encode fills in the lengths, since it alone knows the event
// before.
std::vector<uint8_t> ScriptSpec::Event(uint8_t type, int16_t frame, uint16_t duration, uint16_t curve,
                                       uint8_t channel, uint8_t parent, uint32_t name,
                                       const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> e(16, 0);
    e[0] = type;
    PutAt(e, 4, frame);
    PutAt(e, 6, duration);
    PutAt(e, 8, curve);
    e[10] = channel;
    e[11] = parent;
    PutAt(e, 12, name);
    e.insert(e.end(), data.begin(), data.end());
    Align4(e);
    return e;
}

// The 12-byte form without a name. The parent byte is 255, the same value that the helpers pass to
// Event when they take no parent.
std::vector<uint8_t> ScriptSpec::Short(uint8_t type, int16_t frame, uint16_t duration)
{
    std::vector<uint8_t> e(12, 0);
    e[0] = type;
    PutAt(e, 4, frame);
    PutAt(e, 6, duration);
    e[11] = 255;
    return e;
}

// A small complete script: one channel with two states, visible for ten frames. The keys are a
// time followed by the values, so the position goes from x = 0 to x = 10 over ten frames, and
// alpha falls from 1 at time 0 to 0 at time 5. The counts are left at 0 for Encode to work out.
ScriptSpec ScriptSpec::Linkable()
{
    ScriptSpec s;
    s.channelStates = {2};
    s.curves = {{0, {{KW_CURVE_POSITION, 0, {0, 0, 0, 0, 10, 10, 0, 0}, {}}, {KW_CURVE_ALPHA, 0, {0, 1, 5, 0}, {}}}}};
    s.events = {Event(9, 0, 10, 0, 0), Short(18, 9)};
    return s;
}

// Extends the short form to 24 bytes and puts the loop's data where a long event would have its
// name.
std::vector<uint8_t> ScriptSpec::Loop(int16_t frame, uint8_t mode, uint8_t counter, int32_t repeat, uint32_t target)
{
    std::vector<uint8_t> e = Short(16, frame);
    e.resize(24, 0);
    e[12] = mode;
    e[13] = counter;
    PutAt(e, 16, repeat);
    PutAt(e, 20, target);
    return e;
}

// The channel list starts at byte 9, inside the short form, so a third channel overwrites the
// parent byte. Five channels need 14 bytes, which are padded to 16.
std::vector<uint8_t> ScriptSpec::Stop(int16_t frame, const std::vector<uint8_t>& channels)
{
    std::vector<uint8_t> e = Short(17, frame);
    e.resize(std::max<size_t>(12, 9 + channels.size()), 0);
    e[8] = uint8_t(channels.size());
    std::copy(channels.begin(), channels.end(), e.begin() + 9);
    Align4(e);
    return e;
}

std::vector<uint8_t> ScriptSpec::Resource(uint8_t type, int16_t frame, uint16_t duration, uint16_t curve,
                                          uint8_t channel, int32_t file, uint32_t code, uint8_t parent, uint32_t name)
{
    std::vector<uint8_t> data(8);
    std::memcpy(data.data(), &file, 4);
    std::memcpy(data.data() + 4, &code, 4);
    return Event(type, frame, duration, curve, channel, parent, name, data);
}

// The codes follow a 16-byte head, and their number is kept in one byte of it.
std::vector<uint8_t> ScriptSpec::Sound(int16_t frame, uint16_t duration, uint8_t channel, uint32_t flags,
                                       int8_t volume, float inner, float outer, const std::vector<uint32_t>& codes)
{
    std::vector<uint8_t> data(16 + 4 * codes.size(), 0);
    std::memcpy(data.data(), &flags, 4);
    data[4] = uint8_t(codes.size());
    data[5] = uint8_t(volume);
    std::memcpy(data.data() + 8, &inner, 4);
    std::memcpy(data.data() + 12, &outer, 4);
    for (size_t i = 0; i < codes.size(); ++i) std::memcpy(data.data() + 16 + 4 * i, &codes[i], 4);
    return Event(5, frame, duration, 0, channel, 255, 0, data);
}

std::vector<uint8_t> ScriptSpec::Light(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel,
                                       int16_t directed, uint8_t flags, uint32_t colour, float firstRange, float range)
{
    std::vector<uint8_t> data(20, 0);
    std::memcpy(data.data(), &directed, 2);
    data[4] = flags;
    std::memcpy(data.data() + 8, &colour, 4);
    std::memcpy(data.data() + 12, &firstRange, 4);
    std::memcpy(data.data() + 16, &range, 4);
    return Event(7, frame, duration, curve, channel, 255, 0, data);
}

// The code goes into the event's name field and not into the data, which holds the kind and three
// floats.
std::vector<uint8_t> ScriptSpec::Collision(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel,
                                           uint32_t code, uint8_t kind, float x, float y, float z)
{
    std::vector<uint8_t> data(16, 0);
    data[0] = kind;
    std::memcpy(data.data() + 4, &x, 4);
    std::memcpy(data.data() + 8, &y, 4);
    std::memcpy(data.data() + 12, &z, 4);
    return Event(13, frame, duration, curve, channel, 255, code, data);
}

std::vector<uint8_t> ScriptSpec::Camera(int16_t frame, uint16_t duration, uint16_t curve, uint8_t channel,
                                        float pairA, float pairB, float value1, float value2)
{
    std::vector<uint8_t> data(20, 0);
    std::memcpy(data.data() + 4, &pairA, 4);
    std::memcpy(data.data() + 8, &pairB, 4);
    std::memcpy(data.data() + 12, &value1, 4);
    std::memcpy(data.data() + 16, &value2, 4);
    return Event(10, frame, duration, curve, channel, 255, 0, data);
}

// A Resource event in which the id takes the name field and the model takes the place of the
// resource code.
std::vector<uint8_t> ScriptSpec::HudBinding(uint8_t type, int16_t start, uint16_t length, uint8_t channel, uint32_t id,
                                            int32_t file, uint32_t model)
{
    return Resource(type, start, length, 0, channel, file, model, 255, id);
}

std::vector<uint8_t> ScriptSpec::HudEvent(int16_t frame, uint32_t eventId, const std::vector<uint8_t>& data)
{
    return Event(11, frame, 0, 0, 0, 255, eventId, data);
}

// The words at bytes 0 and 8 of the data stay zero. The type of value decides that four bytes are
// written at 16, which completes the 20.
std::vector<uint8_t> ScriptSpec::HudKey(int16_t frame, uint32_t flags, int32_t id, float value)
{
    std::vector<uint8_t> data(20, 0);
    PutAt(data, 4, flags);
    PutAt(data, 12, id);
    PutAt(data, 16, value);
    return HudEvent(frame, 0x16000008, data);
}

std::vector<uint8_t> ScriptSpec::HudKeyEnd(int16_t frame) { return HudEvent(frame, 0x16000009); }

std::vector<uint8_t> ScriptSpec::HudText(int16_t start, uint16_t length, uint32_t textId)
{
    return Event(12, start, length, 0, 0, 255, textId, {});
}

std::vector<uint8_t> ScriptSpec::HudTextEvent(int16_t start, uint16_t length, const HudTextSettings& s)
{
    std::vector<uint8_t> data(60, 0);
    const int32_t words[] = {s.textId,   s.replacementId, int32_t(s.flags), s.posAnchor,  s.clipAnchor,
                             s.font,     s.fontFile,      s.posAnchorSub,    s.clipAnchorSub};
    // Nine words fill bytes 4 to 39, the colour follows at 40 and the scale at 56, which makes 60
    // bytes. The order of the array above is the order in the file.
    for (size_t i = 0; i < 9; ++i) PutAt(data, 4 + 4 * i, words[i]);
    for (size_t i = 0; i < 4; ++i) PutAt(data, 40 + 4 * i, s.colour[i]);
    PutAt(data, 56, s.scale);
    return Event(11, start, length, 0, 0, 255, 0x16000042, data);
}

std::vector<uint8_t> ScriptSpec::TimeRecord(uint16_t mode, float start, float end)
{
    std::vector<uint8_t> r;
    Append(r, mode);
    Append(r, uint16_t(0));
    Append(r, start);
    Append(r, end);
    return r;
}

// A 4-byte head and then the table of 16-bit values. An odd number of values leaves two bytes of
// padding at the end.
std::vector<uint8_t> ScriptSpec::BlendRecord(uint16_t framesPerStep, int8_t mode, uint8_t wrap,
                                             const std::vector<uint16_t>& table)
{
    std::vector<uint8_t> r;
    Append(r, framesPerStep);
    Append(r, mode);
    Append(r, wrap);
    for (uint16_t v : table) Append(r, v);
    Align4(r);
    return r;
}

// The mode byte holds the number of maps as a negative value, so two maps give -2. After it come
// one 16-bit distance per map and then the map blocks.
std::vector<uint8_t> ScriptSpec::MapValueRecord(uint16_t framesPerStep, const std::vector<MapValues>& maps)
{
    std::vector<uint8_t> r;
    Append(r, framesPerStep);
    Append(r, int8_t(-int(maps.size())));
    Append(r, uint8_t(0));
    r.resize(4 + 2 * maps.size(), 0);
    Align4(r);
    for (size_t i = 0; i < maps.size(); ++i) {
        // Taken before the block is appended, because it starts at the present end. With one map
        // the distance field is at 4 and the block at 8 after padding, which gives 4.
        const int16_t rel = int16_t(r.size() - (4 + 2 * i));
        std::memcpy(r.data() + 4 + 2 * i, &rel, 2);
        Append(r, maps[i].map);
        Append(r, uint32_t(maps[i].slots.size()));
        Append(r, uint32_t(0));
        for (uint32_t slot : maps[i].slots) Append(r, slot);
    }
    return r;
}

// The fixed heads of 16 bytes come first, and the tables and keys of the swaps are added behind
// them. Each distance is stored just before its data is appended, since the present end is where
// that data will start.
std::vector<uint8_t> ScriptSpec::SwapRecord(const std::vector<Swap>& swaps)
{
    std::vector<uint8_t> r;
    Append(r, int32_t(swaps.size()));
    r.resize(4 + 16 * swaps.size(), 0);
    for (size_t i = 0; i < swaps.size(); ++i) {
        const size_t at = 4 + 16 * i;
        PutAt(r, at, swaps[i].texture);
        PutAt(r, at + 4, int32_t(r.size() - (at + 4)));
        for (uint32_t v : swaps[i].table) Append(r, v);
        // Keys are stored flat with two floats per key, so the count is half the number of floats.
        PutAt(r, at + 8, int16_t(swaps[i].keys.size() / 2));
        PutAt(r, at + 10, int16_t(0));
        PutAt(r, at + 12, int32_t(r.size() - (at + 12)));
        for (float k : swaps[i].keys) Append(r, k);
    }
    return r;
}

std::vector<uint8_t> ScriptSpec::FrameRecord(const std::vector<FrameEntry>& entries)
{
    std::vector<uint8_t> r;
    Append(r, uint32_t(entries.size()));
    for (const FrameEntry& e : entries) {
        Append(r, e.texture);
        Append(r, e.wrap);
        Append(r, e.first);
        Append(r, e.speed);
    }
    return r;
}

// Gives the place of event k in the bytes from Encode, where the events start at 68 and follow
// each other without gaps. With k equal to the number of events it gives their end.
size_t ScriptSpec::EventOffset(size_t k) const
{
    size_t at = 68;
    for (size_t i = 0; i < k; ++i) at += events[i].size();
    return at;
}

// Writes the 68-byte header, the events, the channel records, a table of curve distances and then
// the curve blocks. The header's distances to the channel records and to the curve table are
// filled in as those places become known, and they count from their own fields.
std::vector<uint8_t> ScriptSpec::Encode() const
{
    std::vector<uint8_t> o(68, 0);
    PutAt(o, 0, uint32_t(0x300));
    o[8] = uint8_t(channelStates.size());
    o[9] = counters;
    o[10] = flags;
    PutAt(o, 12, frameRate);
    PutBytes(o, 16, bounds, sizeof bounds);
    uint32_t sum = 0;
    for (uint16_t n : channelStates) sum += n;
    // A stateTotal of zero or more is written instead of the sum over the channels, so a test can
    // store a total that disagrees with the records.
    PutAt(o, 62, uint16_t(stateTotal < 0 ? sum : uint32_t(stateTotal)));
    PutAt(o, 64, flags2);
    uint8_t previous = 0;
    for (const auto& e : events) {
        std::vector<uint8_t> bytes = e;
        // Stores the event's own length and that of the event before it, so the list can be walked
        // both ways. A 16-byte event followed by a 12-byte one gives 16 and 0, then 12 and 16.
        // Both are single bytes, so an event must stay below 256 bytes. Switched off, the bytes
        // from the caller remain.
        if (autoLengths) {
            bytes[1] = uint8_t(bytes.size());
            bytes[2] = previous;
        }
        previous = uint8_t(bytes.size());
        o.insert(o.end(), bytes.begin(), bytes.end());
    }
    Align4(o);
    PutAt(o, 56, int32_t(o.size() - 56));
    for (uint16_t n : channelStates) {
        Append(o, n);
        Append(o, uint16_t(0));
    }
    const size_t table = o.size();
    PutAt(o, 52, int32_t(table - 52));
    o.resize(table + 4 * curves.size(), 0);
    for (size_t c = 0; c < curves.size(); ++c) {
        const Curve& curve = curves[c];
        const size_t block = o.size();
        PutAt(o, table + 4 * c, int32_t(block - (table + 4 * c)));
        std::vector<Track> tracks = curve.tracks;
        // Sorted so that the track headers follow the order of the bits in the flag word. A spec
        // may therefore list its tracks in any order.
        std::sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.flag < b.flag; });
        // The extra flags can announce tracks for which no header is written.
        uint32_t flagWord = curve.extraFlags;
        for (const Track& t : tracks) flagWord |= t.flag;
        Append(o, uint32_t(0));
        Append(o, flagWord);
        Append(o, curve.flags2);
        const size_t headers = o.size();
        // The headers of a curve are reserved together, since records and keys are appended behind
        // them and the headers must stay side by side.
        o.resize(headers + 8 * tracks.size(), 0);
        for (size_t i = 0; i < tracks.size(); ++i) {
            const Track& t = tracks[i];
            const size_t h = headers + 8 * i;
            const int components = ScriptComponents(t.flag);
            // A count of 0 asks for the true number: the floats divided by one time plus the
            // values per key. Eight floats for a track with three values per key give 8 / 4 = 2.
            // Another count is stored as it stands.
            const int16_t count = t.count ? t.count : int16_t(t.keys.size() / size_t(1 + components));
            PutAt(o, h, count);
            if (!t.record.empty()) {
                // The record starts on a 4-byte boundary, and the padding comes first so that the
                // distance includes it. The distance has 16 signed bits, so the record must lie
                // close to its header.
                Align4(o);
                PutAt(o, h + 2, int16_t(o.size() - (h + 2)));
                o.insert(o.end(), t.record.begin(), t.record.end());
                Align4(o);
            }
            // With noKeyOffset set, neither the distance nor the keys are written, though the
            // count above still includes them.
            if (!t.keys.empty() && !t.noKeyOffset) {
                PutAt(o, h + 4, int32_t(o.size() - (h + 4)));
                for (float k : t.keys) Append(o, k);
            }
        }
    }
    return o;
}

int GeoFileBuilder::AddScript(HashCode code, const ScriptSpec& spec, int part)
{
    const int blob = AddBlob(part, spec.Encode(), 16);
    AddEntry(kGeoScripts, code, blob);
    return blob;
}

// Gives a whole file for script tests: the script and one texture, both in part 0 unless the
// defaults say otherwise.
GeoFileBuilder GeoFileBuilder::ScriptFile(HashCode code, const ScriptSpec& spec)
{
    GeoFileBuilder b;
    b.AddScript(code, spec);
    Texture texture;
    texture.images.resize(1);
    b.AddTexture(0x06000001u, texture);
    return b;
}

// Builds a script that plays an animation and sends events during it. The animation step comes
// first, then the posts by frame and last the closing event at spec.frames.
int GeoFileBuilder::AddEventAnim(HashCode script, const EventAnimSpec& spec, int part)
{
    ScriptSpec s;
    s.frameRate = spec.frameRate;
    // The step record is a channel event: one channel record and an empty curve block.
    s.channelStates = {0};
    s.curves = {{}};
    s.events.push_back(spec.steps.empty() ? ScriptSpec::AnimStep(0, spec.anim) : ScriptSpec::AnimSteps(0, spec.steps));
    std::vector<EventAnimSpec::Post> posts = spec.posts;
    // Sorts a copy by frame, as the events are stored in time order. Posts for the same frame keep
    // the order in which the spec lists them.
    std::stable_sort(posts.begin(), posts.end(),
                     [](const EventAnimSpec::Post& a, const EventAnimSpec::Post& b) { return a.frame < b.frame; });
    for (const EventAnimSpec::Post& p : posts) {
        std::vector<uint8_t> e = ScriptSpec::HandlerEvent(p.frame, p.id, p.args);
        // HandlerEvent writes a duration of 0; bytes 6 and 7 are the duration field of the event
        // header.
        PutAt(e, 6, p.duration);
        s.events.push_back(std::move(e));
    }
    s.events.push_back(ScriptSpec::Short(18, spec.frames));
    return AddScript(script, s, part);
}

// Returns the codes in rising order, which is the order Build gives the entries, so a position
// here is also the entry's index in the table. Codes that occur twice are kept twice. Parts do not
// appear, as they are not held in m_Entries.
std::vector<HashCode> GeoFileBuilder::TableCodes(int table) const
{
    std::vector<HashCode> codes;
    for (const Entry& e : m_Entries)
        if (e.table == table) codes.push_back(e.code);
    std::sort(codes.begin(), codes.end());
    return codes;
}

}  // namespace TestSupport
