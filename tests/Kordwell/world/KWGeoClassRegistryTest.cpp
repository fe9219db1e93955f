/*
 * Checks the registry that turns a stored class code into a working object in place, and the class
 * records behind it. Installers are registered under codes and kept sorted; Construct picks one by
 * code and the installer puts the address of a class record in the object's first word, after
 * which Link, Draw and the other operations go through that record's table. The test installers
 * leave their traces in file-level variables, which the tests read back. The last part covers
 * ordinary C++ classes, whose records carry a create function instead of an operation table.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoCommonObject.h"
#include "Kordwell/core/KWMemory.h"

namespace {

// A kind derived from the common object, laid out as in-place kinds are: the base
// as the first member, its operation table starting with the common operations.
struct TestGeoThing {
    // Must stay first: the operations receive a KWGeoCommonObject* and cast it to TestGeoThing*,
    // which needs both to share one address.
    KWGeoCommonObject m_Base;
    uint32_t m_Value;
    uint32_t m_Links;
    // Brings the size to 32 bytes: 4 for the base, 4 + 4 for the two counters and 20 here.
    uint32_t m_Data[5];
};

struct TestGeoThingOps {
    KWGeoCommonOps m_Common;
    uint32_t (*GetValue)(KWGeoCommonObject* self);
};

KWGeoFileHeader* s_LastHeader;
KWGeoTableEntry* s_LastEntry;
uint32_t s_LastDrawFlags;

void ThingLink(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry)
{
    reinterpret_cast<TestGeoThing*>(self)->m_Links++;
    s_LastHeader = header;
    s_LastEntry = entry;
}
void ThingUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    reinterpret_cast<TestGeoThing*>(self)->m_Links--;
}
void ThingDraw(KWGeoCommonObject*, void*, uint32_t flags) { s_LastDrawFlags = flags; }
uint32_t ThingValue(KWGeoCommonObject* self) { return reinterpret_cast<TestGeoThing*>(self)->m_Value; }

// The first three operations are the test's own. The fourth comes from the common object and
// answers the address 16 bytes past the object's start.
const TestGeoThingOps kThingOps = {
    {&ThingLink, &ThingUnlink, &ThingDraw, &KWGeoCommonObject::DataAfterHeader},
    &ThingValue,
};
// The records below state 32 by hand, and installation compares the available space with that
// figure.
static_assert(sizeof(TestGeoThing) == 32);
// A record names its base, so the three form one chain, child to thing to common object, and one
// class outside it. The create function is null because these objects are installed over memory
// that already exists.
const KWClassRecord kThingClass = {&KWGeoCommonObject::s_Class, "TestGeoThing", 32, nullptr, &kThingOps};
const KWClassRecord kThingChildClass = {&kThingClass, "TestGeoThingChild", 32, nullptr, &kThingOps};
const KWClassRecord kOtherClass = {nullptr, "TestOther", 4, nullptr, &KWGeoCommonObject::s_Ops};

constexpr int32_t kThingCode = 0x7F01;

int32_t s_LastIndex;
bool InstallThing(void* object, uint32_t space, int32_t index)
{
    s_LastIndex = index;
    // The record goes in first, and a refusal ends the installer before it writes m_Value, since
    // the object may be too small or misaligned.
    if (!InstallGeoClassRecord(object, space, kThingClass)) return false;
    reinterpret_cast<TestGeoThing*>(object)->m_Value = 0xABCD;  // an embedded member the installer constructs
    return true;
}

// Installers that only tell which one ran.
std::vector<int> s_Ran;
// Every N gives a separate function, so the tests can compare installer addresses as well as see
// which one ran.
template <int N>
bool Mark(void*, uint32_t, int32_t)
{
    s_Ran.push_back(N);
    return true;
}

std::vector<int32_t> Codes(const KWGeoClassRegistry& r)
{
    std::vector<int32_t> codes;
    for (int32_t i = 0; i < r.Count(); ++i) codes.push_back(r.Entry(i).m_ClassCode);
    return codes;
}

}  // namespace

TEST(KWGeoClassRegistryTest, StaysSortedAndKeepsDuplicatesInOrder)
{
    KWGeoClassRegistry r;
    r.Register(&Mark<1>, 0x201);
    r.Register(&Mark<2>, 0x200);
    r.Register(&Mark<3>, 0x700);
    r.Register(&Mark<4>, 0x000);
    r.Register(&Mark<5>, 0x600);
    r.Register(&Mark<6>, 0x600);
    EXPECT_EQ(Codes(r), (std::vector<int32_t>{0x000, 0x200, 0x201, 0x600, 0x600, 0x700}));
    // Of the two installers under 0x600, the one registered first keeps the lower index.
    EXPECT_EQ(r.Entry(3).m_Installer, &Mark<5>);
    EXPECT_EQ(r.Entry(4).m_Installer, &Mark<6>);
    // Growth past one grow step keeps the order.
    for (int32_t c = 40; c > 0; --c) r.Register(&Mark<7>, 0x1000 + c);
    // The loop ran from 0x1028 down to 0x1001, so each new code belonged before those the loop had
    // already added, the costly direction for a sorted array.
    const std::vector<int32_t> codes = Codes(r);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    // Six registrations above and forty from the loop.
    EXPECT_EQ(r.Count(), 46);

    // A plain word is enough as the object, because the Mark installers do not touch it.
    uint32_t word = 0;
    s_Ran.clear();
    r.Construct(&word, 0x201, 4);
    r.Construct(&word, 0x1234567, 4);  // unknown: the first entry's installer (code 0x000)
    r.Construct(&word, 0x1001, 4);
    EXPECT_EQ(s_Ran, (std::vector<int>{1, 4, 7}));
    r.Free();
    // A second Free on an already emptied registry has to be harmless.
    r.Free();
    EXPECT_EQ(r.Count(), 0);
}

TEST(KWGeoClassRegistryTest, DispatchThroughTheInstalledHandle)
{
    KWGeoClassRegistry r;
    r.Register(&KWGeoCommonObject::Install, KWGeoCommonObject::kClassCode);
    r.Register(&InstallThing, kThingCode);

    // The object as a file stores it: the class code in its first word.
    auto* thing = static_cast<TestGeoThing*>(MemAlloc(sizeof(TestGeoThing)));
    std::memset(thing, 0, sizeof *thing);
    thing->m_Base.m_Class = kThingCode;
    ASSERT_TRUE(r.Construct(thing, kThingCode, sizeof *thing));
    // The thing's code sorts after the common object's, so its installer is told index 1.
    EXPECT_EQ(s_LastIndex, 1);
    // The code is gone from the first word, replaced by the record's 32-bit address; from here on
    // the object can no longer tell its code.
    EXPECT_EQ(thing->m_Base.m_Class, Platform::ToAddr32(&kThingClass));
    EXPECT_EQ(thing->m_Base.GetClass(), &kThingClass);
    EXPECT_EQ(thing->m_Value, 0xABCDu);

    KWGeoCommonObject* obj = &thing->m_Base;
    // Made-up addresses are enough, since ThingLink stores the pointers and ThingUnlink ignores
    // them; neither is dereferenced.
    auto* header = reinterpret_cast<KWGeoFileHeader*>(0x1000);
    auto* entry = reinterpret_cast<KWGeoTableEntry*>(0x2000);
    obj->Link(header, entry);
    EXPECT_EQ(thing->m_Links, 1u);
    EXPECT_EQ(s_LastHeader, header);
    EXPECT_EQ(s_LastEntry, entry);
    obj->Draw(nullptr, 0x55);
    EXPECT_EQ(s_LastDrawFlags, 0x55u);
    EXPECT_EQ(obj->GetData(), reinterpret_cast<uint8_t*>(thing) + 16);
    // The cast to the larger table holds only because kThingClass was installed with kThingOps,
    // whose first member is the common table.
    EXPECT_EQ(reinterpret_cast<const TestGeoThingOps&>(obj->Ops()).GetValue(obj),
              0xABCDu);
    obj->Unlink(header, entry);
    EXPECT_EQ(thing->m_Links, 0u);

    EXPECT_TRUE(obj->IsKindOf(&KWGeoCommonObject::s_Class));
    EXPECT_TRUE(IsKindOf(obj, &kThingClass));
    // Kinship runs upwards only: a thing is a common object but not its own child class. A null
    // object is of no kind.
    EXPECT_FALSE(IsKindOf(obj, &kThingChildClass));
    EXPECT_FALSE(IsKindOf(obj, &kOtherClass));
    EXPECT_FALSE(IsKindOf(static_cast<KWGeoCommonObject*>(nullptr), &kThingClass));
    // The child's record names only kThingClass as its base, so this answer takes two steps along
    // the chain.
    EXPECT_TRUE(kThingChildClass.IsKindOf(&KWGeoCommonObject::s_Class));
    MemFree(thing);
}

TEST(KWGeoClassRegistryTest, AnObjectTooSmallForItsClassIsNotInstalled)
{
    KWGeoClassRegistry r;
    r.Register(&KWGeoCommonObject::Install, KWGeoCommonObject::kClassCode);
    r.Register(&InstallThing, kThingCode);
    alignas(16) uint32_t words[8] = {kThingCode};
    testing::internal::CaptureStderr();
    // One byte short of the 32 the class needs.
    EXPECT_FALSE(r.Construct(words, kThingCode, 31));
    const std::string err = testing::internal::GetCapturedStderr();
    // A refused object keeps its stored code, so the later call with enough space can still
    // install it.
    EXPECT_EQ(words[0], uint32_t(kThingCode));
    EXPECT_NE(err.find("** ENGINE : ERROR : ConstructGeoObject - TestGeoThing needs 32 bytes"), std::string::npos)
        << err;
    // Misaligned objects are refused as well.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.Construct(reinterpret_cast<uint8_t*>(words) + 2, kThingCode, 30));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    // Exactly the instance size fits.
    EXPECT_TRUE(r.Construct(words, kThingCode, 32));
}

TEST(KWGeoClassRegistryTest, UnknownCodesInstallTheCommonBase)
{
    // The program's registry holds the common base from static construction.
    ASSERT_NE(GetGeoClassRegistry(), nullptr);
    EXPECT_EQ(GetGeoClassRegistry()->Entry(0).m_ClassCode, 0x000);
    // No installer has this code, so the first entry, the common base, is used. The words after it
    // show whether anything past the handle gets changed.
    alignas(16) uint32_t words[4] = {0x0BAD0BAD, 1, 2, 3};
    ASSERT_TRUE(ConstructGeoObject(words, int32_t(words[0]), sizeof words));
    auto* obj = reinterpret_cast<KWGeoCommonObject*>(words);
    EXPECT_EQ(obj->GetClass(), &KWGeoCommonObject::s_Class);
    EXPECT_STREQ(obj->GetClass()->m_Name, "KWGeoCommonObject");
    // The common base's operations accept null arguments and leave the word after the handle as it
    // was.
    obj->Link(nullptr, nullptr);
    obj->Draw(nullptr, 0);
    obj->Unlink(nullptr, nullptr);
    EXPECT_EQ(words[1], 1u);
    // The common base answers the one shared empty record.
    alignas(16) uint32_t other[1] = {0};
    ASSERT_TRUE(ConstructGeoObject(other, 0, 4));
    // The second object is only 4 bytes long and has no room for data behind it, so the base
    // cannot answer an address inside the object.
    EXPECT_EQ(obj->GetData(), reinterpret_cast<KWGeoCommonObject*>(other)->GetData());
}

// EXPECT_DEATH runs its statement in a child process, so freeing the program's registry there
// leaves it in place for the other tests. An empty registry has no first entry to fall back on,
// and a missing one stops with a message of its own.
TEST(KWGeoClassRegistryDeathTest, AnEmptyOrMissingRegistryStopsTheProgram)
{
    KWGeoClassRegistry empty;
    uint32_t word = 0;
    EXPECT_DEATH(empty.Construct(&word, 0, 4), "FATAL : ConstructGeoObject - the geometry class registry is empty");
    // Freeing the program's registry twice is safe; installing afterwards stops.
    EXPECT_DEATH(
        {
            FreeGeoClassRegistry();
            FreeGeoClassRegistry();
            ConstructGeoObject(&word, 0, 4);
        },
        "FATAL : ConstructGeoObject - no geometry class is registered");
}

namespace {

// An ordinary engine class: a C++ class with a virtual GetClass and a create function.
struct TestNode : KWObject {
    static const KWClassRecord s_Class;
    // Virtual because the test deletes a TestLeaf through a TestNode pointer.
    virtual ~TestNode() = default;
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    static void* Create() { return new TestNode; }
};
struct TestLeaf : TestNode {
    static const KWClassRecord s_Class;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create() { return new TestLeaf; }
};
// The operation table is null: these classes dispatch through C++ virtual functions.
const KWClassRecord TestNode::s_Class = {nullptr, "TestNode", sizeof(TestNode), &TestNode::Create, nullptr};
const KWClassRecord TestLeaf::s_Class = {&TestNode::s_Class, "TestLeaf", sizeof(TestLeaf), &TestLeaf::Create, nullptr};
// Without a create function the record cannot make an object, and its Create returns null.
const KWClassRecord kAbstract = {nullptr, "TestAbstract", 8, nullptr, nullptr};

}  // namespace

TEST(KWClassRecordTest, CreateAndIsKindOf)
{
    // Create hands back a void*, so the caller has to name the type itself.
    auto* leaf = static_cast<TestNode*>(TestLeaf::s_Class.Create());
    ASSERT_NE(leaf, nullptr);
    // Called through the base pointer, yet it answers the leaf's record, which is what IsKindOf
    // needs to tell the two classes apart.
    EXPECT_EQ(leaf->GetClass(), &TestLeaf::s_Class);
    EXPECT_TRUE(IsKindOf(leaf, &TestNode::s_Class));
    EXPECT_TRUE(IsKindOf(leaf, &TestLeaf::s_Class));
    auto* node = static_cast<TestNode*>(TestNode::s_Class.Create());
    EXPECT_FALSE(IsKindOf(node, &TestLeaf::s_Class));
    EXPECT_FALSE(IsKindOf(static_cast<TestNode*>(nullptr), &TestNode::s_Class));
    EXPECT_EQ(kAbstract.Create(), nullptr);
    delete leaf;
    delete node;
}
